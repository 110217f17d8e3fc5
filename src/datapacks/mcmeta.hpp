#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <tl/expected.hpp>

#include "datapacks/records.hpp"
#include "util/json.hpp"

// What a pack's pack.mcmeta declares, field by field, and the game's verdict on it for the
// instance's game version, following the game's own validation in its three eras.
namespace quarnel::datapacks {

// One declared field: not there, there with a value of the wrong shape, or there with a value.
struct Absent {
  friend bool operator==(Absent, Absent) = default;
};
struct Invalid {
  friend bool operator==(Invalid, Invalid) = default;
};
template <class T>
using Declared = std::variant<Absent, Invalid, T>;

struct DescriptionPresent {
  friend bool operator==(DescriptionPresent, DescriptionPresent) = default;
};
using FormatPair = std::pair<std::uint32_t, std::uint32_t>;
// A format bound: a major alone, or exactly a major and a minor.
struct Bound {
  std::uint32_t major = 0;
  std::optional<std::uint32_t> minor;  // none: given as a major alone
  friend bool operator==(const Bound&, const Bound&) = default;
};

struct PackDeclaration {
  Declared<DescriptionPresent> description;
  Declared<std::uint32_t> pack_format;
  Declared<FormatPair> supported_formats;  // (min, max)
  Declared<Bound> min_format;
  Declared<Bound> max_format;
  friend bool operator==(const PackDeclaration&, const PackDeclaration&) = default;
};

struct PackMcmeta {
  struct Missing {
    friend bool operator==(Missing, Missing) = default;
  };
  struct Unreadable {
    friend bool operator==(Unreadable, Unreadable) = default;
  };
  struct NoPackSection {
    friend bool operator==(NoPackSection, NoPackSection) = default;
  };
  std::variant<Missing, Unreadable, NoPackSection, PackDeclaration> value;
  friend bool operator==(const PackMcmeta&, const PackMcmeta&) = default;
};

struct McmetaReading {
  std::optional<std::string> description;  // display text; none when empty
  PackMcmeta mcmeta;
};

// Never fails: every problem is one of the outcomes.
McmetaReading read_pack_mcmeta(std::string_view bytes);
// Rich text flattened to plain words: formatting codes dropped, white space folded.
std::string pack_description_text(const util::Json& value);
void flatten_text_component(const util::Json& value, std::string& out);

// The form the registry keeps with each row, and reading it back (the reason on failure).
util::OrderedJson mcmeta_to_json(const PackMcmeta& mcmeta);
tl::expected<PackMcmeta, std::string> mcmeta_from_json(const util::Json& json);

// The data-pack format of the instance's game version; single-number formats have minor 0.
struct GameFormat {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
};

inline constexpr std::uint32_t kAnyMinor = 0xFFFF'FFFF;
struct FormatRange {
  FormatPair low;
  FormatPair high;  // a minor of kAnyMinor stands for any minor of that major
};

PackCompat verdict(const std::optional<PackMcmeta>& mcmeta, std::optional<GameFormat> game);
std::string format_label(std::uint32_t major, std::uint32_t minor);
std::string range_label(const FormatRange& range);

}  // namespace quarnel::datapacks
