#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include <tl/expected.hpp>

#include "worlds/nbt.hpp"

// Game option values as settings sync keeps them in its NBT records, read back into typed values.
namespace quarnel::worlds {

struct FloatText {
  std::string text;  // as options.txt spells it
  bool operator==(const FloatText&) const = default;
};

enum class KeyModifier { Shift, Control, Alt };

struct KeyBinding {
  std::string token;
  std::optional<KeyModifier> modifier;
  bool operator==(const KeyBinding&) const = default;
};

// bool (a byte), int (a long), float (a compound {float: text}), text (a string), key (a compound
// with a string token and maybe a modifier).
using Neutral = std::variant<bool, std::int64_t, FloatText, std::string, KeyBinding>;
// By option name, in byte order.
using OptionsSection = std::map<std::string, Neutral>;

// Whether one line of options.txt can hold the value.
bool value_fits_one_line(const Neutral& value);

// None when the value has no option form.
std::optional<Neutral> neutral_from_nbt(const nbt::Tag& value);
// A compound of option values that each fit one line; the failure text otherwise.
tl::expected<OptionsSection, std::string> options_section_from_nbt(const nbt::Tag& value);

}  // namespace quarnel::worlds
