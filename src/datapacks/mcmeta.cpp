/*
 * Turns the bytes of a pack.mcmeta into a declaration, saves and restores that declaration as
 * JSON, and judges it against a game format. Reading does not stop at a bad field: it records
 * Absent, Invalid or a value, and the judgement weighs them later. verdict() settles the
 * file-level outcomes and the description first, then asks declared_range() for a range or a final
 * answer. Formats are pairs compared by major first and minor second, which the range checks and
 * the final comparison both rely on.
 */
#include "datapacks/mcmeta.hpp"

#include <fmt/format.h>

#include <limits>

#include "util/utf8.hpp"

namespace quarnel::datapacks {

namespace {

using util::Json;
using util::OrderedJson;

// A JSON number that is a whole number from 0 to 2^32 - 1; 48.0 and -1 are not.
std::optional<std::uint32_t> format_number(const Json& value) {
  // The parser stores a non-negative integer as unsigned, 48.0 as a float and -1 as a signed
  // integer, so this one type test turns the last two away.
  if (!value.is_number_unsigned()) return std::nullopt;
  const auto n = value.get<std::uint64_t>();
  // This has to come before the cast, which would wrap 4294967296 round to 0.
  if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

Declared<std::uint32_t> read_pack_format(const Json& pack) {
  auto it = pack.find("pack_format");
  if (it == pack.end()) return Absent{};
  if (auto n = format_number(*it)) return *n;
  return Invalid{};
}

// Accepts three shapes: 48 becomes (48, 48), while [34, 48] and an object with both inclusive keys
// become (34, 48).
Declared<FormatPair> read_supported(const Json& pack) {
  auto it = pack.find("supported_formats");
  if (it == pack.end()) return Absent{};
  const Json& value = *it;
  if (auto n = format_number(value)) return FormatPair{*n, *n};
  std::optional<std::uint32_t> min, max;
  if (value.is_array() && value.size() == 2) {
    min = format_number(value[0]);
    max = format_number(value[1]);
  } else if (value.is_object() && value.contains("min_inclusive") && value.contains("max_inclusive")) {
    // The value is const, and operator[] on a const object must not be given a missing key, so
    // both contains checks have to come first.
    min = format_number(value["min_inclusive"]);
    max = format_number(value["max_inclusive"]);
  }
  // Any other shape leaves both ends empty and is caught here, together with a bad number or a
  // reversed pair such as [48, 34].
  if (!min || !max || *max < *min) return Invalid{};
  return FormatPair{*min, *max};
}

// Both 71 and [71] give a major with no minor, while [88, 0] keeps its 0. The difference matters
// for an upper bound: no minor later means any minor, but 0 stays exactly 0.
Declared<Bound> read_bound(const Json& pack, const char* key) {
  auto it = pack.find(key);
  if (it == pack.end()) return Absent{};
  const Json& value = *it;
  if (auto n = format_number(value)) return Bound{*n, std::nullopt};
  if (value.is_array() && value.size() == 1) {
    if (auto n = format_number(value[0])) return Bound{*n, std::nullopt};
  } else if (value.is_array() && value.size() == 2) {
    auto major = format_number(value[0]);
    auto minor = format_number(value[1]);
    if (major && minor) return Bound{*major, *minor};
  }
  return Invalid{};
}

Declared<DescriptionPresent> read_description(const Json& pack) {
  auto it = pack.find("description");
  // A null description counts as not there, whereas null in one of the format fields is Invalid.
  // This leads to the NoDescription verdict instead of Unknown.
  if (it == pack.end() || it->is_null()) return Absent{};
  // Just the type is tested, so an empty string or an empty object still counts as present.
  if (it->is_string() || it->is_array() || it->is_object()) return DescriptionPresent{};
  return Invalid{};
}

// The persisted form of one declared field.
template <class T, class F>
OrderedJson declared_json(const Declared<T>& field, F&& present) {
  // A value is wrapped in an object, so it cannot be confused with these two bare words when read
  // back.
  if (std::holds_alternative<Absent>(field)) return "absent";
  if (std::holds_alternative<Invalid>(field)) return "invalid";
  return OrderedJson{{"present", present(std::get<T>(field))}};
}

OrderedJson bound_json(const Bound& bound) {
  if (bound.minor) return OrderedJson{{"exact", {bound.major, *bound.minor}}};
  return OrderedJson{{"major", bound.major}};
}

// Reverses declared_json. A missing key is an error and not Absent, because the writer puts down a
// word even for an absent field. A payload that `read` refuses ends in the same error as an
// unknown word.
template <class T, class F>
tl::expected<Declared<T>, std::string> declared_from(const Json& json, const char* key, F&& read) {
  auto it = json.find(key);
  if (it == json.end()) return tl::unexpected(fmt::format("missing field `{}`", key));
  if (it->is_string() && *it == "absent") return Declared<T>{Absent{}};
  if (it->is_string() && *it == "invalid") return Declared<T>{Invalid{}};
  if (it->is_object() && it->size() == 1 && it->contains("present")) {
    if (std::optional<T> value = read((*it)["present"])) return Declared<T>{*value};
  }
  return tl::unexpected(fmt::format("field `{}` is not a declared value", key));
}

// Exactly one key is allowed, so an object holding both "major" and "exact" is refused.
std::optional<Bound> bound_from(const Json& json) {
  if (!json.is_object() || json.size() != 1) return std::nullopt;
  if (auto it = json.find("major"); it != json.end()) {
    if (auto n = format_number(*it)) return Bound{*n, std::nullopt};
  } else if (auto exact = json.find("exact"); exact != json.end() && exact->is_array() &&
                                               exact->size() == 2) {
    auto major = format_number((*exact)[0]);
    auto minor = format_number((*exact)[1]);
    if (major && minor) return Bound{*major, *minor};
  }
  return std::nullopt;
}

std::optional<FormatPair> pair_from(const Json& json) {
  if (!json.is_array() || json.size() != 2) return std::nullopt;
  auto min = format_number(json[0]);
  auto max = format_number(json[1]);
  if (!min || !max) return std::nullopt;
  return FormatPair{*min, *max};
}

PackCompat wont_load(WontLoadReason reason) { return PackCompat{PackCompat::WontLoad{.reason = reason}}; }
PackCompat unknown() { return PackCompat{PackCompat::Unknown{}}; }
PackCompat broken() { return PackCompat{PackCompat::Broken{}}; }

// Covers a whole major: 48 gives 48.0 up to any minor of 48.
FormatRange single(std::uint32_t p) { return {{p, 0}, {p, kAnyMinor}}; }

template <class T>
const T* present(const Declared<T>& field) {
  return std::get_if<T>(&field);
}
template <class T>
bool is_invalid(const Declared<T>& field) {
  return std::holds_alternative<Invalid>(field);
}

// The range the game reads from a declaration in the era of its format `g`, or the verdict
// that ends the judgement first.
std::variant<FormatRange, PackCompat> declared_range(const PackDeclaration& d, std::uint32_t g) {
  // Up to major 81 the min_format and max_format fields are not looked at, so even an Invalid one
  // changes nothing here.
  if (g <= 81) {
    if (std::holds_alternative<Absent>(d.pack_format)) return wont_load(WontLoadReason::NoPackFormat);
    if (is_invalid(d.pack_format)) return unknown();
    const std::uint32_t p = *present(d.pack_format);
    // Up to major 15 supported_formats is ignored too: for game 10, pack_format 6 with [4, 12]
    // still means 6 alone.
    if (g <= 15) return single(p);
    if (is_invalid(d.supported_formats)) return unknown();
    const FormatPair* pair = present(d.supported_formats);
    // The pair counts only if it contains pack_format. With [34, 48], a pack_format of 48 gives 34
    // to 48, but a pack_format of 10 gives just 10.
    if (pair && pair->first <= p && p <= pair->second)
      return FormatRange{{pair->first, 0}, {pair->second, kAnyMinor}};
    return single(p);
  }

  // From major 82 on, one Invalid field among the four makes the result unknown before the
  // combination of fields is judged.
  if (is_invalid(d.pack_format) || is_invalid(d.supported_formats) || is_invalid(d.min_format) ||
      is_invalid(d.max_format))
    return unknown();
  const std::uint32_t* p = present(d.pack_format);
  const FormatPair* pair = present(d.supported_formats);
  const Bound* min = present(d.min_format);
  const Bound* max = present(d.max_format);
  // Without either bound, the declaration can only describe formats below 82: a lone pack_format
  // of 71 gives 71, and one of 82 is broken.
  if (!min && !max) {
    if (!pair) {
      if (p && *p < 82) return single(*p);
      return broken();
    }
    // The pair must end below 82 and contain a pack_format of at least 15. So 48 with [34, 48]
    // passes, while 10 with [4, 12] is broken.
    if (p && pair->second < 82 && *p >= 15 && pair->first <= *p && *p <= pair->second)
      return FormatRange{{pair->first, 0}, {pair->second, kAnyMinor}};
    return broken();
  }
  // One bound without the other is broken; no default is filled in.
  if (!min || !max) return broken();
  // A missing minor widens the range at both ends: 82 to 94 runs from 82.0 to any minor of 94.
  const FormatPair low{min->major, min->minor.value_or(0)};
  const FormatPair high{max->major, max->minor.value_or(kAnyMinor)};
  // The minors take part in this test, so [90, 1] to [90, 0] is broken.
  if (low > high) return broken();
  // A range that starts at 82 or later must not carry supported_formats. Here pack_format is
  // optional, but if given its major must lie between the two bounds.
  if (low.first >= 82) {
    if (pair) return broken();
    if (p && (*p < low.first || *p > high.first)) return broken();
  } else {
    // A range that starts below 82 must also carry the older fields, and they must agree with it.
    // For 71 to 88, supported_formats may be [71, 88] or [71, 81], while [70, 81] is broken
    // because its start differs.
    if (!pair || pair->first != low.first || (pair->second != high.first && pair->second != 81))
      return broken();
    if (!p || *p < 15 || *p < low.first || *p > high.first) return broken();
  }
  return FormatRange{low, high};
}

}  // namespace

// Appends to `out` without clearing it, so nested parts join up in reading order:
// {"text":"A","extra":["B",2]} gives "AB2".
void flatten_text_component(const Json& value, std::string& out) {
  switch (value.type()) {
    case Json::value_t::null: return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::string: out += value.get_ref<const std::string&>(); return;
    case Json::value_t::array:
      for (const auto& item : value) flatten_text_component(item, out);
      return;
    case Json::value_t::object:
      // When an object has both "text" and "translate", the text wins and the fallback is not
      // used.
      if (auto text = value.find("text"); text != value.end()) {
        flatten_text_component(*text, out);
      } else if (value.contains("translate")) {
        // The translation key itself is never shown; only a fallback is.
        if (auto fallback = value.find("fallback"); fallback != value.end())
          flatten_text_component(*fallback, out);
      }
      // Stands outside the branches above, so the extra parts follow even when the object had no
      // text of its own to show.
      if (auto extra = value.find("extra"); extra != value.end()) flatten_text_component(*extra, out);
      return;
    default: out += value.dump(); return;  // a number, as JSON writes it
  }
}

// Works in two passes, and their order matters. Removing a formatting code can bring two spaces
// together, as when one stands on either side of it, and the second pass then folds them into one.
std::string pack_description_text(const Json& value) {
  std::string flat;
  flatten_text_component(value, flat);
  // Formatting codes: a section sign and the character after it.
  std::string plain;
  for (std::size_t i = 0; i < flat.size();) {
    std::size_t length = util::utf8_sequence_length(flat, i);
    // With a length of 0 the loop would not move on, so such a byte is copied by itself.
    if (length == 0) length = 1;
    if (flat.compare(i, 2, "\xC2\xA7") == 0) {
      i += 2;
      // A section sign at the very end has nothing after it, so just the sign is dropped.
      if (i < flat.size()) {
        // Skips the whole following character, since dropping one byte of a longer sequence would
        // leave a broken remainder.
        std::size_t next = util::utf8_sequence_length(flat, i);
        i += next == 0 ? 1 : next;
      }
      continue;
    }
    plain.append(flat, i, length);
    i += length;
  }
  // White space of any kind folded to single spaces, none at the ends.
  std::string out;
  bool pending_space = false;
  for (std::size_t i = 0; i < plain.size();) {
    const std::size_t length = util::utf8_sequence_length(plain, i);
    if (length > 0 && util::is_white_space(util::utf8_code_point(plain, i, length))) {
      // The space is written when the next visible character arrives, so white space at the end
      // adds nothing, and the test for an empty `out` does the same at the start.
      pending_space = !out.empty();
      i += length;
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    const std::size_t take = length == 0 ? 1 : length;
    out.append(plain, i, take);
    i += take;
  }
  return out;
}

McmetaReading read_pack_mcmeta(std::string_view bytes) {
  // Starts as Unreadable, so the early returns below need to set nothing.
  McmetaReading out{.description = std::nullopt, .mcmeta = {PackMcmeta::Unreadable{}}};
  if (bytes.starts_with("\xEF\xBB\xBF")) return out;  // a byte-order mark is not JSON
  Json root;
  try {
    root = util::parse_json(bytes);
  } catch (const std::exception&) {
    return out;
  }
  const Json* pack = nullptr;
  if (root.is_object())
    if (auto it = root.find("pack"); it != root.end()) pack = &*it;
  if (pack && pack->is_object()) {
    if (auto it = pack->find("description"); it != pack->end()) {
      // The display text is taken whatever the type: a description of 5 shows as "5" although
      // read_description calls it Invalid.
      std::string text = pack_description_text(*it);
      if (!text.empty()) out.description = std::move(text);
    }
  }
  if (!pack || !pack->is_object()) {
    out.mcmeta.value = PackMcmeta::NoPackSection{};
    return out;
  }
  out.mcmeta.value = PackDeclaration{
      .description = read_description(*pack),
      .pack_format = read_pack_format(*pack),
      .supported_formats = read_supported(*pack),
      .min_format = read_bound(*pack, "min_format"),
      .max_format = read_bound(*pack, "max_format"),
  };
  return out;
}

// The ordered JSON type keeps keys in the order they are added, which gives the saved text a
// stable form.
OrderedJson mcmeta_to_json(const PackMcmeta& mcmeta) {
  OrderedJson out = OrderedJson::object();
  if (std::holds_alternative<PackMcmeta::Missing>(mcmeta.value)) {
    out["kind"] = "missing";
  } else if (std::holds_alternative<PackMcmeta::Unreadable>(mcmeta.value)) {
    out["kind"] = "unreadable";
  } else if (std::holds_alternative<PackMcmeta::NoPackSection>(mcmeta.value)) {
    out["kind"] = "no_pack_section";
  } else {
    const auto& d = std::get<PackDeclaration>(mcmeta.value);
    out["kind"] = "read";
    // The description's content is not part of the declaration, so null stands in as the payload
    // and mcmeta_from_json accepts nothing else there.
    out["description"] = declared_json(d.description, [](DescriptionPresent) { return OrderedJson(); });
    out["pack_format"] = declared_json(d.pack_format, [](std::uint32_t n) { return OrderedJson(n); });
    out["supported_formats"] = declared_json(
        d.supported_formats, [](const FormatPair& p) { return OrderedJson{p.first, p.second}; });
    out["min_format"] = declared_json(d.min_format, bound_json);
    out["max_format"] = declared_json(d.max_format, bound_json);
  }
  return out;
}

tl::expected<PackMcmeta, std::string> mcmeta_from_json(const Json& json) {
  if (!json.is_object()) return tl::unexpected(std::string("the declaration is not an object"));
  auto kind = json.find("kind");
  if (kind == json.end() || !kind->is_string())
    return tl::unexpected(std::string("missing field `kind`"));
  const auto& name = kind->get_ref<const std::string&>();
  if (name == "missing") return PackMcmeta{PackMcmeta::Missing{}};
  if (name == "unreadable") return PackMcmeta{PackMcmeta::Unreadable{}};
  if (name == "no_pack_section") return PackMcmeta{PackMcmeta::NoPackSection{}};
  if (name != "read") return tl::unexpected(fmt::format("unknown variant `{}`", name));

  auto description = declared_from<DescriptionPresent>(json, "description", [](const Json& v) {
    return v.is_null() ? std::optional<DescriptionPresent>(DescriptionPresent{}) : std::nullopt;
  });
  auto pack_format = declared_from<std::uint32_t>(json, "pack_format", format_number);
  auto supported = declared_from<FormatPair>(json, "supported_formats", pair_from);
  auto min = declared_from<Bound>(json, "min_format", bound_from);
  auto max = declared_from<Bound>(json, "max_format", bound_from);
  // Reports the first failure in field order. It must run before the values are used below,
  // because dereferencing an expected that holds an error is undefined.
  for (const std::string* failure :
       {description ? nullptr : &description.error(), pack_format ? nullptr : &pack_format.error(),
        supported ? nullptr : &supported.error(), min ? nullptr : &min.error(),
        max ? nullptr : &max.error()})
    if (failure) return tl::unexpected(*failure);
  return PackMcmeta{PackDeclaration{.description = *description,
                                    .pack_format = *pack_format,
                                    .supported_formats = *supported,
                                    .min_format = *min,
                                    .max_format = *max}};
}

// A zero minor is left out: (88, 0) reads "88" and (107, 1) reads "107.1".
std::string format_label(std::uint32_t major, std::uint32_t minor) {
  return minor == 0 ? std::to_string(major) : fmt::format("{}.{}", major, minor);
}

std::string range_label(const FormatRange& range) {
  if (range.low == range.high) return format_label(range.low.first, range.low.second);
  const std::string low = format_label(range.low.first, range.low.second);
  // The upper end does show a zero minor, since a bare major there stands for any minor: 94.1 up
  // to 95.0 must not read as 94.1–95.
  const std::string high = range.high.second == kAnyMinor
                               ? std::to_string(range.high.first)
                               : fmt::format("{}.{}", range.high.first, range.high.second);
  // A whole major such as 48.0 up to any minor of 48 has the same text at both ends and shrinks to
  // "48".
  return low == high ? low : low + "\xE2\x80\x93" + high;
}

PackCompat verdict(const std::optional<PackMcmeta>& mcmeta, std::optional<GameFormat> game) {
  // Without a declaration or a game format there is nothing to compare, so the answer is unknown
  // and not a failure.
  if (!mcmeta || !game) return unknown();
  if (std::holds_alternative<PackMcmeta::Missing>(mcmeta->value))
    return wont_load(WontLoadReason::NoPackMcmeta);
  if (std::holds_alternative<PackMcmeta::Unreadable>(mcmeta->value)) return unknown();
  if (std::holds_alternative<PackMcmeta::NoPackSection>(mcmeta->value))
    return wont_load(WontLoadReason::NoPackSection);
  const auto& declaration = std::get<PackDeclaration>(mcmeta->value);
  // The description is judged before the formats, so a pack that lacks both a description and a
  // pack_format reports the description.
  if (is_invalid(declaration.description)) return unknown();
  if (std::holds_alternative<Absent>(declaration.description))
    return wont_load(WontLoadReason::NoDescription);

  auto range = declared_range(declaration, game->major);
  if (auto* decided = std::get_if<PackCompat>(&range)) return *decided;
  const auto& r = std::get<FormatRange>(range);
  const FormatPair at{game->major, game->minor};
  // TooOld and TooNew describe the pack, not the game: game 107.1 is above a range of 94, so the
  // pack is too old, and game 20 is below 34–48, so it is too new.
  if (at > r.high)
    return PackCompat{PackCompat::TooOld{{.made_for = range_label(r), .game = format_label(game->major, game->minor)}}};
  if (at < r.low)
    return PackCompat{PackCompat::TooNew{{.made_for = range_label(r), .game = format_label(game->major, game->minor)}}};
  return PackCompat{PackCompat::Compatible{}};
}

}  // namespace quarnel::datapacks
