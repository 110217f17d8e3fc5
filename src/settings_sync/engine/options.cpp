/*
 * Converts options between the lines of one game version's file and version-neutral values. The
 * catalog turns a file key and a version number into a row that gives the neutral name and the
 * value form; read_form and write_option_value switch on that form in opposite directions. The
 * join and merge functions work on neutral maps alone, so they need no version. Shared values
 * travel as tagged JSON or as NBT. The catalog and the key-name sets are built on first use as
 * function-local statics and only read afterwards.
 */
#include "settings_sync/engine/options.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "settings_sync/file_ops.hpp"
#include "util/json.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"
#include "util/utf8.hpp"

namespace quarnel::settings_sync {

namespace {

#include "settings_sync/engine/key_names.inc"

using worlds::FloatText;
using worlds::KeyBinding;
using worlds::KeyModifier;
using instances::options_key_name;

// Where an option changed its key or form, its rows cover adjoining version ranges, so at most one
// row matches a key at a given version. The neutral name graphics, for example, is read from
// fancyGraphics at 2565, from graphicsMode at 2566 and from graphicsPreset at 4671. A new row must
// keep the ranges from overlapping, because catalog_lookup takes the first match.
std::vector<CatalogRow> build_table() {
  std::vector<CatalogRow> rows;
  // For options whose key and form stay the same from their first version on: the file key doubles
  // as the neutral name and the range has no end.
  const auto same = [&](ValueForm form, std::int32_t from, std::initializer_list<const char*> names) {
    for (const char* name : names) rows.push_back({name, name, from, std::nullopt, form});
  };
  using F = ValueForm;
  rows.push_back({"graphics", "fancyGraphics", 1519, 2566, F::FancyGraphics});
  rows.push_back({"graphics", "graphicsMode", 2566, 4671, F::GraphicsMode});
  rows.push_back({"graphics", "graphicsPreset", 4671, std::nullopt, F::Token});
  // Both ao rows yield a neutral bool, which lets a level from a file before 3218 be shared with a
  // later true/false file.
  rows.push_back({"ao", "ao", 1519, 3218, F::AoLevel});
  rows.push_back({"ao", "ao", 3218, std::nullopt, F::Bool});
  // Both blur rows yield an integer counted in tenths: 0.5 in a file before 3953 and 5 in a later
  // one are the same neutral 5.
  rows.push_back({"menuBackgroundBlurriness", "menuBackgroundBlurriness", 3837, 3953, F::BlurTenths});
  rows.push_back({"menuBackgroundBlurriness", "menuBackgroundBlurriness", 3953, std::nullopt, F::Int});
  rows.push_back({"musicToast", "showNowPlayingToast", 4435, 4671, F::NowPlayingToast});
  rows.push_back({"musicToast", "musicToast", 4671, std::nullopt, F::Token});
  // These need rows of their own: the key_key. family in catalog_lookup uses the file key as the
  // neutral name, which would make swapHands and swapOffhand two unrelated options.
  rows.push_back({"key_key.swapOffhand", "key_key.swapHands", 1519, 2566, F::KeyBinding});
  rows.push_back({"key_key.swapOffhand", "key_key.swapOffhand", 2566, std::nullopt, F::KeyBinding});
  same(F::Bool, 1519, {"invertYMouse", "autoJump", "bobView", "entityShadows", "reducedDebugInfo",
                       "autoSuggestions", "chatColors", "chatLinks", "chatLinksPrompt", "showSubtitles",
                       "forceUnicodeFont", "advancedItemTooltips"});
  same(F::Bool, 1952, {"discrete_mouse_scroll", "backgroundForChatOnly"});
  same(F::Bool, 2225, {"toggleCrouch", "toggleSprint"});
  same(F::Bool, 2584, {"hideMatchedNames"});
  same(F::Bool, 2724, {"darkMojangStudiosBackground"});
  same(F::Bool, 2860, {"showAutosaveIndicator", "hideLightningFlashes"});
  same(F::Bool, 3105, {"directionalAudio", "onlyShowSecureChat"});
  same(F::Bool, 3218, {"operatorItemsTab"});
  same(F::Bool, 3337, {"highContrast"});
  same(F::Bool, 3578, {"narratorHotkey"});
  same(F::Bool, 3698, {"hideSplashTexts"});
  same(F::Bool, 3837, {"japaneseGlyphVariants"});
  same(F::Bool, 4080, {"rotateWithMinecart", "highContrastBlockOutline"});
  same(F::Bool, 4554, {"invertXMouse", "allowCursorChanges", "saveChatDrafts", "toggleAttack", "toggleUse"});
  same(F::Bool, 4671, {"cutoutLeaves", "vignette", "improvedTransparency"});
  same(F::Int, 1519, {"attackIndicator", "particles", "chatVisibility", "narrator", "guiScale"});
  same(F::Int, 4554, {"sprintWindow"});
  same(F::Float, 1519, {"fov", "gamma", "mouseSensitivity", "chatOpacity", "chatScale", "chatWidth",
                        "chatHeightFocused", "chatHeightUnfocused", "mouseWheelSensitivity"});
  same(F::Float, 1952, {"textBackgroundOpacity"});
  same(F::Float, 2566, {"chatLineSpacing", "chatDelay"});
  same(F::Float, 2578, {"fovEffectScale", "screenEffectScale"});
  same(F::Float, 3105, {"darknessEffectScale"});
  same(F::Float, 3218, {"panoramaScrollSpeed"});
  same(F::Float, 3337, {"glintSpeed", "glintStrength", "damageTiltStrength", "notificationDisplayTime"});
  same(F::Token, 1519, {"renderClouds", "mainHand"});
  same(F::Token, 4435, {"musicFrequency"});
  same(F::Text, 1519, {"lang"});
  return rows;
}

const std::vector<CatalogRow>& table() {
  static const std::vector<CatalogRow> rows = build_table();
  return rows;
}

// Holds neutral names and file keys from the whole table, whatever their version range.
// catalog_lookup uses it to tell a key that belongs to another version from one the table does not
// cover.
const std::unordered_set<std::string>& known_names() {
  static const std::unordered_set<std::string> names = [] {
    std::unordered_set<std::string> out;
    for (const auto& row : table()) {
      out.insert(row.neutral);
      out.insert(row.file_key);
    }
    return out;
  }();
  return names;
}

std::unordered_set<std::string> load_names(std::string_view json) {
  std::unordered_set<std::string> out;
  for (const auto& name : util::Json::parse(json)) out.insert(name.get<std::string>());
  return out;
}

const std::unordered_set<std::string>& classic_keys() {
  static const auto names = load_names(kClassicKeyNames);
  return names;
}

const std::unordered_set<std::string>& extended_keys() {
  static const auto names = load_names(kExtendedKeyNames);
  return names;
}

// The range includes from and excludes until, so a row from 1519 until 2566 applies at 2565 and no
// longer at 2566, where its successor starts.
bool applies(const CatalogRow& row, std::int32_t d) {
  return row.from <= d && (!row.until || d < *row.until);
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Accepts text only if strtod consumes it to the end, so 1.5x is refused. The isfinite test is
// needed because strtod also accepts inf and nan and turns an overflow such as 1e999 into
// infinity.
std::optional<double> finite_number(std::string_view text) {
  const std::string trimmed(util::trim_white_space(text));
  if (trimmed.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(trimmed.c_str(), &end);
  if (end != trimmed.c_str() + trimmed.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Takes decimal digits after an optional sign; an empty text or a lone sign gives nullopt.
std::optional<std::int64_t> integer(std::string_view text) {
  // from_chars does not accept a leading plus, so it is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || (text.front() == '-' && text.size() == 1)) return std::nullopt;
  for (std::size_t i = text.front() == '-' ? 1 : 0; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  std::int64_t value = 0;
  // Digits alone do not guarantee a fit: 9223372036854775808 passes the loop above and is refused
  // here as out of range.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Points into value, so the result must not outlive it; null when value holds another type.
const std::string* text_of(const Neutral& value) { return std::get_if<std::string>(&value); }

std::string_view modifier_name(KeyModifier m) {
  switch (m) {
    case KeyModifier::Shift: return "SHIFT";
    case KeyModifier::Control: return "CONTROL";
    case KeyModifier::Alt: return "ALT";
  }
  return "SHIFT";
}

// The match is exact and upper case. NONE gives nullopt here like an unknown word, so
// parse_key_binding has to deal with it before calling.
std::optional<KeyModifier> modifier_named(std::string_view name) {
  if (name == "SHIFT") return KeyModifier::Shift;
  if (name == "CONTROL") return KeyModifier::Control;
  if (name == "ALT") return KeyModifier::Alt;
  return std::nullopt;
}

// The category ui is left out because it counts only from 4435; catalog_lookup tests it
// separately.
constexpr std::string_view kSoundCategories[] = {"master", "music", "record", "weather", "block", "hostile",
                                                 "neutral", "player", "ambient", "voice"};
constexpr std::string_view kSkinParts[] = {"hat", "cape", "jacket", "left_sleeve", "right_sleeve",
                                           "left_pants_leg", "right_pants_leg"};

}  // namespace

namespace {
// Declared ahead so that read_option_value, which stands before the definition, can call it. The
// reopened unnamed namespace is the same one throughout this source file.
std::optional<Neutral> read_form(const CatalogRow& row, std::int32_t d, std::string_view raw);
}  // namespace

std::size_t catalog_table_size() { return table().size(); }

// Tries the table first and the three prefix families after it. A nullopt means the key is not
// shared at this version, and callers then leave its line alone.
std::optional<CatalogRow> catalog_lookup(std::int32_t d, std::string_view key) {
  for (const auto& row : table())
    if (row.file_key == key && applies(row, d)) return row;
  // Must come before the families: key_key.swapHands at 2566 has no matching row, yet it would
  // pass the key_key. prefix test below and be shared under its old name.
  if (known_names().contains(std::string(key))) return std::nullopt;
  // Family rows are made on the spot, with the file key as the neutral name and no end version.
  const auto family = [&](ValueForm form, std::int32_t from) {
    return CatalogRow{std::string(key), std::string(key), from, std::nullopt, form};
  };
  constexpr std::string_view kSound = "soundCategory_", kSkin = "modelPart_", kKey = "key_key.";
  if (key.size() >= 14 && key.starts_with(kSound)) {
    const auto rest = key.substr(kSound.size());
    for (auto category : kSoundCategories)
      if (rest == category) return family(ValueForm::Float, 1519);
    // Before 4435 this test fails and soundCategory_ui ends at the nullopt below like an unknown
    // category.
    if (rest == "ui" && d >= 4435) return family(ValueForm::Float, 4435);
    return std::nullopt;
  }
  if (key.size() >= 10 && key.starts_with(kSkin)) {
    const auto rest = key.substr(kSkin.size());
    for (auto part : kSkinParts)
      if (rest == part) return family(ValueForm::Bool, 1519);
    return std::nullopt;
  }
  // The prefix has eight characters, so at least one more must follow. Unlike the other two
  // families, the rest of the name is not checked against a list.
  if (key.size() > 8 && key.starts_with(kKey)) return family(ValueForm::KeyBinding, 1519);
  return std::nullopt;
}

// Splits at the last colon: key.keyboard.a:SHIFT gives the token key.keyboard.a with Shift, and
// key.keyboard.a:NONE gives the same token without a modifier. Text without a colon is all token.
std::optional<ParsedBinding> parse_key_binding(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return ParsedBinding{std::string(text), std::nullopt};
  const auto after = text.substr(colon + 1);
  ParsedBinding out{std::string(text.substr(0, colon)), std::nullopt};
  if (after == "NONE") return out;
  out.modifier = modifier_named(after);
  // An unknown suffix refuses the whole binding; keeping just the token would turn it into a
  // different binding.
  if (!out.modifier) return std::nullopt;
  return out;
}

// From 5023 on only the extended set counts. Earlier versions accept the classic set and also
// scancode. followed by digits, so scancode.38 passes while scancode. and scancode.3a do not.
bool key_name_known(std::string_view token, std::int32_t d) {
  const std::string name(token);
  if (d >= 5023) return extended_keys().contains(name);
  if (classic_keys().contains(name)) return true;
  constexpr std::string_view kScancode = "scancode.";
  if (!token.starts_with(kScancode) || token.size() == kScancode.size()) return false;
  for (char c : token.substr(kScancode.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

// Gives nullopt when version d does not know the key name, or when a modifier is present but not
// allowed. The modifier is not dropped silently, since the bare key would be another binding. A
// binding without a modifier gets no suffix, so one read as key.keyboard.a:NONE is formatted as
// key.keyboard.a.
std::optional<std::string> format_key_binding(std::string_view token, std::optional<KeyModifier> modifier,
                                              std::int32_t d, bool modifiers_allowed) {
  if (!key_name_known(token, d)) return std::nullopt;
  if (!modifier) return std::string(token);
  if (!modifiers_allowed) return std::nullopt;
  return fmt::format("{}:{}", token, modifier_name(*modifier));
}

bool fits_one_line(const Neutral& value) { return worlds::value_fits_one_line(value); }

// Floats are equal when their numbers are, so 0.5 equals 0.50. The text comparison comes first so
// that two identical texts that are no finite numbers, which shared JSON can contain, still count
// as equal. Values of different types are unequal: the integer 1 is not the float 1.
bool neutral_equal(const Neutral& a, const Neutral& b) {
  const auto* fa = std::get_if<FloatText>(&a);
  const auto* fb = std::get_if<FloatText>(&b);
  if (fa && fb) {
    if (fa->text == fb->text) return true;
    const auto x = finite_number(fa->text), y = finite_number(fb->text);
    return x && y && *x == *y;
  }
  return a == b;
}

std::optional<Neutral> read_option_value(const CatalogRow& row, std::int32_t d, std::string_view raw) {
  // A value no line can hold (a carriage return inside the line) is never shared.
  auto value = read_form(row, d, raw);
  // Checked after the conversion so that the rule covers every form, including Text, whose raw
  // value is not trimmed.
  if (value && !fits_one_line(*value)) return std::nullopt;
  return value;
}

namespace {

// A nullopt means the text is not valid for the form at this version; values_from_lines then has
// no value for the option.
std::optional<Neutral> read_form(const CatalogRow& row, std::int32_t d, std::string_view raw) {
  // White space around a Text value is part of it; the other forms ignore it.
  const std::string_view text = row.form == ValueForm::Text ? raw : util::trim_white_space(raw);
  switch (row.form) {
    case ValueForm::Bool:
      if (text == "true") return Neutral{true};
      if (text == "false") return Neutral{false};
      return std::nullopt;
    case ValueForm::Int:
      if (auto n = integer(text)) return Neutral{*n};
      return std::nullopt;
    case ValueForm::Float:
      // The number is only validated here and its text is kept, so 0.10 is written back as 0.10
      // and not as a reformatted double.
      if (finite_number(text)) return Neutral{FloatText{std::string(text)}};
      return std::nullopt;
    case ValueForm::Token: {
      // Up to 3104 a token stands bare in the file; from 3105 it is a quoted JSON string.
      // write_option_value switches at the same version, and the two must stay in step.
      if (d <= 3104) return Neutral{std::string(text)};
      // With the last argument false, bad JSON yields a discarded value instead of an exception.
      const auto json = util::Json::parse(text, nullptr, false);
      if (json.is_discarded() || !json.is_string() || !text.starts_with('"')) return std::nullopt;
      auto decoded = json.get<std::string>();
      // Tested after decoding, because an escaped line break looks harmless in the file text and
      // becomes a real one only here.
      if (has_line_break(decoded)) return std::nullopt;
      return Neutral{std::move(decoded)};
    }
    case ValueForm::Text:
      return Neutral{std::string(text)};
    // Uses the same words as GraphicsMode, so the value can move between files on either side of
    // 2566.
    case ValueForm::FancyGraphics:
      if (text == "true") return Neutral{std::string("fancy")};
      if (text == "false") return Neutral{std::string("fast")};
      return std::nullopt;
    case ValueForm::GraphicsMode:
      if (text == "0") return Neutral{std::string("fast")};
      if (text == "1") return Neutral{std::string("fancy")};
      if (text == "2") return Neutral{std::string("fabulous")};
      return std::nullopt;
    case ValueForm::AoLevel:
      if (text == "0") return Neutral{false};
      // Levels 1 and 2 fall together, so the neutral value cannot tell which one the file had.
      if (text == "1" || text == "2") return Neutral{true};
      return std::nullopt;
    case ValueForm::BlurTenths:
      if (auto x = finite_number(text)) {
        // Rounds to the nearest tenth: 0.52 gives 5.2 and becomes 5.
        const double tenths = std::round(*x * 10.0);
        // Converting a double outside the 64-bit range to an integer is undefined behaviour. The
        // bound lies a little under 2^63, about 9.223e18, so whatever passes fits.
        if (tenths < -9.2e18 || tenths > 9.2e18) return std::nullopt;
        return Neutral{static_cast<std::int64_t>(tenths)};
      }
      return std::nullopt;
    case ValueForm::NowPlayingToast:
      if (text == "true") return Neutral{std::string("pause_and_toast")};
      if (text == "false") return Neutral{std::string("never")};
      return std::nullopt;
    case ValueForm::KeyBinding: {
      auto binding = parse_key_binding(text);
      if (!binding || !key_name_known(binding->token, d)) return std::nullopt;
      return Neutral{KeyBinding{std::move(binding->token), binding->modifier}};
    }
  }
  return std::nullopt;
}

}  // namespace

// The reverse of read_form. It gives nullopt when value holds another type than the form needs or
// has no spelling in this form, and update_document_values then keeps the old line. The
// modifiers_allowed flag matters only for key bindings.
std::optional<std::string> write_option_value(const CatalogRow& row, std::int32_t d, const Neutral& value,
                                              bool modifiers_allowed) {
  if (!fits_one_line(value)) return std::nullopt;
  const std::string* text = text_of(value);
  switch (row.form) {
    case ValueForm::Bool:
      if (const auto* b = std::get_if<bool>(&value)) return std::string(*b ? "true" : "false");
      return std::nullopt;
    case ValueForm::Int:
      if (const auto* n = std::get_if<std::int64_t>(&value)) return std::to_string(*n);
      return std::nullopt;
    case ValueForm::Float:
      if (const auto* f = std::get_if<FloatText>(&value)) return f->text;
      return std::nullopt;
    case ValueForm::Token:
      if (!text) return std::nullopt;
      // From 3105 on the token is written as JSON text, which is what read_form parses for these
      // versions.
      if (d >= 3105) return util::dump_compact(util::Json(*text));
      return *text;
    case ValueForm::Text:
      if (text) return *text;
      return std::nullopt;
    case ValueForm::FancyGraphics:
      // A true/false file has no place for fabulous, so it becomes true and reads back as fancy.
      if (text && (*text == "fancy" || *text == "fabulous")) return std::string("true");
      if (text && *text == "fast") return std::string("false");
      return std::nullopt;
    case ValueForm::GraphicsMode:
      if (text && *text == "fast") return std::string("0");
      if (text && *text == "fancy") return std::string("1");
      if (text && *text == "fabulous") return std::string("2");
      return std::nullopt;
    case ValueForm::AoLevel:
      // True is written as level 2. A file that already has level 1 keeps it, since
      // update_document_values skips values that are equal in neutral form.
      if (const auto* b = std::get_if<bool>(&value)) return std::string(*b ? "2" : "0");
      return std::nullopt;
    case ValueForm::BlurTenths:
      // Only 0 to 10 tenths can be written; a larger or negative number from a newer file gives
      // nullopt.
      if (const auto* n = std::get_if<std::int64_t>(&value); n && *n >= 0 && *n <= 10) {
        if (*n == 0) return std::string("0");
        // Ten needs its own case: the format below would make it 0.10, which reads back as 1
        // tenth. A value of 3 becomes 0.3.
        if (*n == 10) return std::string("1");
        return fmt::format("0.{}", *n);
      }
      return std::nullopt;
    case ValueForm::NowPlayingToast:
      if (text && *text == "pause_and_toast") return std::string("true");
      if (text && *text == "never") return std::string("false");
      return std::nullopt;
    case ValueForm::KeyBinding:
      if (const auto* key = std::get_if<KeyBinding>(&value))
        return format_key_binding(key->token, key->modifier, d, modifiers_allowed);
      return std::nullopt;
  }
  return std::nullopt;
}

// The last version line decides. If that one is not a 32-bit integer the result is nullopt, even
// when an earlier line was good.
std::optional<std::int32_t> options_version_line(const instances::OptionsLines& lines) {
  const std::string* last = nullptr;
  for (const auto& line : lines.lines)
    if (line.key && options_key_name(*line.key) == "version") last = &line.value;
  if (!last) return std::nullopt;
  auto n = integer(util::trim_white_space(*last));
  if (!n || *n < INT32_MIN || *n > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*n);
}

// The last line for a neutral name decides, readable or not: a good fov line followed by one with
// the value abc leaves no fov at all, because the failed read erases the earlier value.
OptionValues values_from_lines(const instances::OptionsLines& lines, std::int32_t d) {
  OptionValues out;
  for (const auto& line : lines.lines) {
    if (!line.key) continue;
    // Bytes that are not text are no option to share; the line itself stays as it is.
    if (!util::valid_utf8(*line.key)) continue;
    const auto row = catalog_lookup(d, options_key_name(*line.key));
    if (!row) continue;
    if (!util::valid_utf8(line.value)) {
      out.erase(row->neutral);
      continue;
    }
    if (auto value = read_option_value(*row, d, line.value))
      out.insert_or_assign(row->neutral, std::move(*value));
    else
      out.erase(row->neutral);
  }
  return out;
}

OptionsRead options_document_of(std::string_view text, std::int32_t d) {
  auto lines = instances::OptionsLines::parse(text);
  const auto version = options_version_line(lines);
  // An empty optional is unequal to any number, so a missing or malformed version line also ends
  // here, with nothing in the reported version.
  if (version != d) return OptionsWaiting{WaitReason::GameSave, version};
  OptionsDocument doc;
  // Has to run before lines is moved into the document on the next step.
  doc.values = values_from_lines(lines, d);
  doc.lines = std::move(lines);
  doc.version = d;
  return doc;
}

// Three outcomes are kept apart: a failed read or invalid UTF-8 is an error, an absent file is a
// wait for the first launch, and anything else goes to options_document_of, which may still answer
// with a wait.
Result<OptionsRead> read_options_document(SyncFile role, std::optional<Kind> kind,
                                          const std::filesystem::path& path, std::int32_t d) {
  auto bytes = read_file_if_exists(role, kind, path);
  if (!bytes) return error::fail(std::move(bytes.error()));
  // The outer result tells whether reading failed; the optional inside it is empty when there was
  // no file to read.
  if (!*bytes) return OptionsRead{OptionsWaiting{WaitReason::FirstLaunch, std::nullopt}};
  if (!util::valid_utf8(**bytes))
    return error::fail(sync_parse_error(role, kind, path, "not UTF-8: an invalid byte sequence"));
  return options_document_of(**bytes, d);
}

// Walks the lines of the original document and edits those of the copy, so set_value cannot
// disturb the loop. Values in fresh without a matching line are not added.
OptionsDocument update_document_values(const OptionsDocument& document, const OptionValues& fresh,
                                       bool modifiers_allowed) {
  OptionsDocument out = document;
  const std::int32_t d = document.version;
  std::unordered_set<std::string> seen;
  for (const auto& line : document.lines.lines) {
    if (!line.key) continue;
    const std::string key(options_key_name(*line.key));
    // A repeated key is handled once, since set_value is given the key and not a particular line.
    if (!seen.insert(key).second) continue;
    const auto row = catalog_lookup(d, key);
    if (!row) continue;
    const auto value = fresh.find(row->neutral);
    if (value == fresh.end()) continue;
    // An equal value keeps the file's own spelling: a line with 0.50 stays as it is when the fresh
    // value is 0.5.
    if (const auto old = document.values.find(row->neutral);
        old != document.values.end() && neutral_equal(old->second, value->second))
      continue;
    auto text = write_option_value(*row, d, value->second, modifiers_allowed);
    if (!text) continue;
    out.lines.set_value(key, *text);
  }
  // Read back from the edited lines instead of copied from fresh, so values shows what the file
  // now says. A fabulous written as true appears as fancy, and a refused value appears as the old
  // one.
  out.values = values_from_lines(out.lines, d);
  return out;
}

// With make_shared, own replaces shared values of the same name; without it, own only fills in
// names that shared lacks.
OptionValues join_option_values(const OptionValues& shared, const OptionValues& own, bool make_shared) {
  OptionValues out = shared;
  for (const auto& [name, value] : own)
    if (make_shared || !out.contains(name)) out.insert_or_assign(name, value);
  return out;
}

// A three-way merge in which own wins where it differs from baseline or baseline lacks the name.
// With gamma 0.5 in baseline and own and 0.8 in shared, the result is 0.8; had own moved to 0.7,
// it would be 0.7. An option missing from own is not removed, so its shared value stays.
OptionValues merge_option_values(const OptionValues& baseline, const OptionValues& own,
                                 const OptionValues& shared) {
  OptionValues out = shared;
  for (const auto& [name, value] : own) {
    const auto before = baseline.find(name);
    if (before != baseline.end() && neutral_equal(before->second, value)) continue;
    out.insert_or_assign(name, value);
  }
  return out;
}

namespace {

// A value is an object with exactly one member, whose name is the type tag. The tag is needed
// because floats and texts are both stored as JSON strings.
tl::expected<Neutral, std::string> neutral_from_json(const std::string& name, const util::Json& value) {
  const auto unknown = [&] { return tl::unexpected(name + ": an unknown value"); };
  if (!value.is_object() || value.size() != 1) return unknown();
  const auto first = value.begin();
  const std::string& tag = first.key();
  const util::Json& inner = first.value();
  if (tag == "bool" && inner.is_boolean()) return Neutral{inner.get<bool>()};
  // A number above INT64_MAX is held as unsigned and would change its value when read as signed,
  // so 9223372036854775808 is refused.
  if (tag == "int" && inner.is_number_integer() &&
      (!inner.is_number_unsigned() || inner.get<std::uint64_t>() <= INT64_MAX))
    return Neutral{inner.get<std::int64_t>()};
  if (tag == "float" && inner.is_string()) return Neutral{FloatText{inner.get<std::string>()}};
  if (tag == "text" && inner.is_string()) return Neutral{inner.get<std::string>()};
  if (tag == "key" && inner.is_object()) {
    const auto token = inner.find("token");
    if (token == inner.end() || !token->is_string()) return unknown();
    KeyBinding key{token->get<std::string>(), std::nullopt};
    // A missing modifier means none; one that is present must be a known name, and NONE is refused
    // here.
    if (const auto m = inner.find("modifier"); m != inner.end()) {
      if (!m->is_string()) return unknown();
      key.modifier = modifier_named(m->get<std::string_view>());
      if (!key.modifier) return unknown();
    }
    return Neutral{std::move(key)};
  }
  return unknown();
}

util::OrderedJson neutral_to_json(const Neutral& value) {
  util::OrderedJson out = util::OrderedJson::object();
  if (const auto* b = std::get_if<bool>(&value)) out["bool"] = *b;
  else if (const auto* n = std::get_if<std::int64_t>(&value)) out["int"] = *n;
  else if (const auto* f = std::get_if<FloatText>(&value)) out["float"] = f->text;
  else if (const auto* t = std::get_if<std::string>(&value)) out["text"] = *t;
  else if (const auto* k = std::get_if<KeyBinding>(&value)) {
    util::OrderedJson key = util::OrderedJson::object();
    key["token"] = k->token;
    if (k->modifier) key["modifier"] = modifier_name(*k->modifier);
    out["key"] = std::move(key);
  }
  return out;
}

// One bad value refuses the whole set, with its name in the message, whereas values_from_lines
// drops just the option concerned.
tl::expected<OptionValues, std::string> check_lines(OptionValues values) {
  for (const auto& [name, value] : values)
    if (!fits_one_line(value)) return tl::unexpected(name + ": a value no line can hold");
  return values;
}

}  // namespace

// All or nothing: the first problem found is returned as the error and no partial map comes out.
tl::expected<OptionValues, std::string> read_shared_options(std::string_view bytes) {
  auto doc = util::parse_record_text(bytes, util::RepeatedKeys::KeepLast);
  if (!doc) return tl::unexpected(doc.error());
  const util::Json& root = doc->root();
  if (!root.is_object()) return tl::unexpected(std::string("the shared options are not an object"));
  // Only a repeated values member is refused at the root; repeats of other root members are let
  // through. Inside values, any repeated option name fails, as keeping the last would silently
  // discard a setting.
  for (const auto& repeat : doc->repeated_keys(root))
    if (repeat.key == "values") return tl::unexpected(repeat.failure);
  const auto values = root.find("values");
  if (values == root.end()) return tl::unexpected(std::string("missing field `values`"));
  if (!values->is_object()) return tl::unexpected(std::string("`values` is not an object"));
  if (auto repeat = doc->repeated_key(*values)) return tl::unexpected(repeat->failure);
  OptionValues out;
  for (const auto& [name, value] : values->items()) {
    auto neutral = neutral_from_json(name, value);
    if (!neutral) return tl::unexpected(neutral.error());
    out.insert_or_assign(name, std::move(*neutral));
  }
  return check_lines(std::move(out));
}

std::string write_shared_options(const OptionValues& values) {
  util::OrderedJson inner = util::OrderedJson::object();
  for (const auto& [name, value] : values) inner[name] = neutral_to_json(value);
  util::OrderedJson root = util::OrderedJson::object();
  root["values"] = std::move(inner);
  auto text = util::record_text(root);
  // A successful result ends in a newline and so is never empty; an empty string tells the caller
  // that the record text could not be made.
  return text ? *text + "\n" : std::string();
}

// A bool becomes a byte of 0 or 1, an integer a 64-bit number and a text a plain string.
nbt::Tag values_to_nbt(const OptionValues& values) {
  nbt::Compound out;
  for (const auto& [name, value] : values) {
    nbt::Tag tag;
    if (const auto* b = std::get_if<bool>(&value)) tag.value = static_cast<std::int8_t>(*b ? 1 : 0);
    else if (const auto* n = std::get_if<std::int64_t>(&value)) tag.value = *n;
    else if (const auto* f = std::get_if<FloatText>(&value)) {
      // The wrapping compound keeps a float's text apart from a plain text value, which is also
      // stored as a string.
      nbt::Compound c;
      c.entries.push_back({"float", nbt::Tag{f->text}});
      tag.value = std::move(c);
    } else if (const auto* t = std::get_if<std::string>(&value)) tag.value = *t;
    else if (const auto* k = std::get_if<KeyBinding>(&value)) {
      nbt::Compound c;
      c.entries.push_back({"token", nbt::Tag{k->token}});
      if (k->modifier) c.entries.push_back({"modifier", nbt::Tag{std::string(modifier_name(*k->modifier))}});
      tag.value = std::move(c);
    }
    out.entries.push_back({name, std::move(tag)});
  }
  return nbt::Tag{std::move(out)};
}

tl::expected<OptionValues, std::string> values_from_nbt(const nbt::Tag& value) {
  return worlds::options_section_from_nbt(value);
}

}  // namespace quarnel::settings_sync
