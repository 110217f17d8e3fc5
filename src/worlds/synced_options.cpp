/*
 * Turns NBT tags into typed option values and refuses those that a single line of text cannot
 * hold. A section's members are converted one by one, nested compounds becoming a number kept as
 * text or a key binding, and the finished section is then checked value by value. The first
 * failure ends the work with a text naming the member.
 */
#include "worlds/synced_options.hpp"

#include <cmath>
#include <cstdlib>

#include "util/utf8.hpp"

namespace quarnel::worlds {

namespace {

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool finite_number(std::string_view text) {
  const std::string trimmed(util::trim_white_space(text));
  // Without this, blank text would pass: strtod leaves `end` at the start, which is also the end
  // of an empty string, and returns 0.
  if (trimmed.empty()) return false;
  char* end = nullptr;
  const double value = std::strtod(trimmed.c_str(), &end);
  // "1.5x" fails because parsing stops before the x; "nan", "inf" and an overflowing "1e999" fail
  // as not finite.
  return end == trimmed.c_str() + trimmed.size() && std::isfinite(value);
}

std::optional<KeyModifier> modifier_named(std::string_view name) {
  if (name == "SHIFT") return KeyModifier::Shift;
  if (name == "CONTROL") return KeyModifier::Control;
  if (name == "ALT") return KeyModifier::Alt;
  return std::nullopt;
}

std::optional<Neutral> neutral_from_compound(const nbt::Compound& c) {
  if (c.entries.empty()) return std::nullopt;
  if (const nbt::Tag* number = c.find("float")) {
    const auto* text = std::get_if<std::string>(&number->value);
    if (c.entries.size() != 1 || !text) return std::nullopt;
    return Neutral{FloatText{*text}};
  }
  const nbt::Tag* token = c.find("token");
  const auto* token_text = token ? std::get_if<std::string>(&token->value) : nullptr;
  if (!token_text) return std::nullopt;
  KeyBinding key{*token_text, std::nullopt};
  if (const nbt::Tag* modifier = c.find("modifier")) {
    const auto* name = std::get_if<std::string>(&modifier->value);
    // A modifier that is no String or has an unknown name refuses the whole binding instead of
    // quietly dropping to the bare key.
    key.modifier = name ? modifier_named(*name) : std::nullopt;
    if (!key.modifier) return std::nullopt;
  }
  return Neutral{std::move(key)};
}

}  // namespace

bool value_fits_one_line(const Neutral& value) {
  if (const auto* number = std::get_if<FloatText>(&value))
    return !has_line_break(number->text) && finite_number(number->text);
  if (const auto* text = std::get_if<std::string>(&value)) return !has_line_break(*text);
  if (const auto* key = std::get_if<KeyBinding>(&value))
    return !key->token.empty() && key->token.find_first_of("\r\n:") == std::string::npos;
  return true;
}

std::optional<Neutral> neutral_from_nbt(const nbt::Tag& value) {
  if (const auto* b = std::get_if<std::int8_t>(&value.value)) return Neutral{*b != 0};
  if (const auto* l = std::get_if<std::int64_t>(&value.value)) return Neutral{*l};
  if (const auto* s = std::get_if<std::string>(&value.value)) return Neutral{*s};
  if (const auto* c = std::get_if<nbt::Compound>(&value.value)) return neutral_from_compound(*c);
  return std::nullopt;
}

tl::expected<OptionsSection, std::string> options_section_from_nbt(const nbt::Tag& value) {
  const auto* c = std::get_if<nbt::Compound>(&value.value);
  if (!c) return tl::unexpected(std::string("the options are not a compound"));
  OptionsSection section;
  for (const auto& member : c->entries) {
    auto neutral = neutral_from_nbt(member.tag);
    if (!neutral) return tl::unexpected(member.name + ": an unknown value");
    // When a name occurs twice the last value wins, and only that one reaches the line check
    // below.
    section.insert_or_assign(member.name, std::move(*neutral));
  }
  for (const auto& [name, neutral] : section)
    if (!value_fits_one_line(neutral)) return tl::unexpected(name + ": a value no line can hold");
  return section;
}

}  // namespace quarnel::worlds
