/*
 * Describes the translation editor's data once in C++ and gives the ipc layer what it needs to
 * carry and document it. An enum comes with a names table, a docs table and small constexpr
 * functions found by overload on the enum type. A record keeps its data in plain members and lists
 * them again in kFields, beside a kSpec that names it. The records nest: a SearchResult holds
 * SearchHits, which hold KeyRows, and an InstanceCoverage holds NamespaceCoverage rows. search.cpp
 * fills SearchResult, and share.cpp stores an Origin with the entries it imports.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

// The translation editor's wire types: override origins, key rows, coverage, search hits and the
// pack's states.
namespace quarnel::l10n {

// Where a translation came from.
enum class Origin { Manual, Machine };
// A row ties an enumerator to its lower-case token and its identifier spelling. share.cpp writes
// "manual" and "machine" as literals of its own, so a token added or renamed here has to be
// carried over there by hand.
inline constexpr util::EnumName<Origin> origin_names[] = {
    {Origin::Manual, "manual", "Manual"},
    {Origin::Machine, "machine", "Machine"},
};
// These texts name no enumerator, so position alone links them to the variants: keep the order of
// the enum and of origin_names when adding one.
inline constexpr std::string_view origin_docs[] = {
    " Typed by the user (or imported from a bundle as such).",
    " Written by the AI pre-fill.",
};
// The argument's value is ignored; its type picks the overload, so generic code can reach the
// right table from an enum type alone.
constexpr std::span<const util::EnumName<Origin>> enum_names(Origin) { return origin_names; }
constexpr std::span<const std::string_view> variant_docs(Origin) { return origin_docs; }
// Path and name are literals that do not follow the C++ namespace or identifier, so renaming the
// enum here leaves the described type unchanged.
constexpr ipc::TypeMeta type_meta(Origin) {
  return {"quarnel_lib::l10n::store", "Origin",
          " Where a translation came from; a machine translation only adds a value, never a\n"
          " schema change."};
}
QUARNEL_TOKEN_ENUM_JSON(Origin)

// What the editor shows for one key.
enum class KeyState { FromMod, Ok, Stale, Orphan, Missing };
// FromMod and Missing are the two states without an override; the other three all presuppose one,
// so a new state should make clear on which side it falls.
inline constexpr util::EnumName<KeyState> key_state_names[] = {
    {KeyState::FromMod, "from_mod", "FromMod"}, {KeyState::Ok, "ok", "Ok"},
    {KeyState::Stale, "stale", "Stale"},        {KeyState::Orphan, "orphan", "Orphan"},
    {KeyState::Missing, "missing", "Missing"},
};
// Listed in enumerator order, one text per state; a "\n" inside a literal continues the same text,
// it does not start the next element.
inline constexpr std::string_view key_state_docs[] = {
    " No override; the mod's own target-language file already has this key.",
    " Override present and still matches the mod's current English string.",
    " Override present but the mod's English string has changed since it was written; needs\n"
    " review.",
    " Override present but the key no longer exists in the mod's English file at all.",
    " No override, and the mod does not translate this key either.",
};
constexpr std::span<const util::EnumName<KeyState>> enum_names(KeyState) { return key_state_names; }
constexpr std::span<const std::string_view> variant_docs(KeyState) { return key_state_docs; }
constexpr ipc::TypeMeta type_meta(KeyState) {
  return {"quarnel_lib::l10n::store", "KeyState",
          " One key's state, combining the user's override with what the mod ships."};
}
QUARNEL_TOKEN_ENUM_JSON(KeyState)

struct KeyRow {
  std::string key;
  std::string source_en;
  // An absent optional is not the same as an empty string: the search skips an absent value but
  // hands a present one, even an empty one, to the matcher.
  std::optional<std::string> mod_value;
  std::optional<std::string> override_value;
  // Missing agrees with the two empty optionals above, so a default-constructed row is consistent
  // in itself.
  KeyState state = KeyState::Missing;
  // Kept apart from `state` because the two vary independently: a machine-written override can be
  // up to date or stale just like a manual one.
  std::optional<Origin> origin;

  // The defaulted comparison covers every member, so a field added to the struct takes part in
  // equality without further work, unlike in kFields.
  friend bool operator==(const KeyRow&, const KeyRow&) = default;

  using R = KeyRow;
  // Camel applies to the names given in kFields, which stay in snake case there: "source_en"
  // becomes "sourceEn" and "mod_value" becomes "modValue", while "key" is unchanged.
  static constexpr ipc::RecordSpec kSpec{.module_path = "quarnel_lib::l10n::store",
                                         .name = "KeyRow",
                                         .documentation = " One key's row in the editor's key table.",
                                         .rename_all = ipc::Case::Camel};
  // A tuple is used because the member pointers differ in type. Nothing ties this list to the
  // struct, so a new member missing here still compiles but is not described to the ipc layer.
  static constexpr auto kFields = std::tuple(
      ipc::field("key", &R::key).doc(" The language key."),
      ipc::field("source_en", &R::source_en)
          .doc(" The mod's current English string; for an orphan, the English recorded in the\n"
               " override."),
      ipc::field("mod_value", &R::mod_value).doc(" The mod's own translation into the target language."),
      ipc::field("override_value", &R::override_value).doc(" The user's override."),
      ipc::field("state", &R::state).doc(" Combined state."),
      ipc::field("origin", &R::origin)
          .doc(" Where the override came from; null without an override. Drives the editor's\n"
               " manual/machine filter and the bulk machine revert."));
};

// Whether the editor's Apply can work for an instance, and why not.
enum class ApplyGate { Ready, UnknownFormat, TooOld };
// Ready is the one value that lets Apply go ahead; the other two give the reason it cannot.
inline constexpr util::EnumName<ApplyGate> apply_gate_names[] = {
    {ApplyGate::Ready, "ready", "Ready"},
    {ApplyGate::UnknownFormat, "unknown_format", "UnknownFormat"},
    {ApplyGate::TooOld, "too_old", "TooOld"},
};
// The second text covers several causes under one value, so code that receives UnknownFormat
// cannot tell a missing jar from an unreadable one.
inline constexpr std::string_view apply_gate_docs[] = {
    " A translation pack can be built and applied.",
    " The client jar is missing or unreadable, or its `version.json` has a shape not\n"
    " recognised; most often the instance was never launched.",
    " The format is below resource format 4 (Minecraft 1.13): this version cannot load\n"
    " resource-pack overrides of mod language files.",
};
constexpr std::span<const util::EnumName<ApplyGate>> enum_names(ApplyGate) { return apply_gate_names; }
constexpr std::span<const std::string_view> variant_docs(ApplyGate) { return apply_gate_docs; }
constexpr ipc::TypeMeta type_meta(ApplyGate) {
  return {"quarnel_lib::l10n::pack_format", "ApplyGate",
          " Whether the editor's Apply action is available for an instance and, if not, why."};
}
QUARNEL_TOKEN_ENUM_JSON(ApplyGate)

// The generated pack of one language in one instance.
enum class PackState { NotApplied, PresentNotEnabled, PresentAwaitingLaunch, Enabled };
// The names separate two questions, whether the pack file exists and what `options.txt` says of
// it; the second matters only once the first is answered with yes.
inline constexpr util::EnumName<PackState> pack_state_names[] = {
    {PackState::NotApplied, "not_applied", "NotApplied"},
    {PackState::PresentNotEnabled, "present_not_enabled", "PresentNotEnabled"},
    {PackState::PresentAwaitingLaunch, "present_awaiting_launch", "PresentAwaitingLaunch"},
    {PackState::Enabled, "enabled", "Enabled"},
};
// An `options.txt` that does not exist and one that does not list the pack are separate cases,
// because the first needs no action from the user before the next start.
inline constexpr std::string_view pack_state_docs[] = {
    " No generated pack file in the instance.",
    " The pack file is there but `options.txt` does not list it (a modpack update may have\n"
    " dropped it).",
    " The pack file is there and `options.txt` does not exist yet: the game enables it at its\n"
    " first start.",
    " The pack file is there and `options.txt` lists it.",
};
constexpr std::span<const util::EnumName<PackState>> enum_names(PackState) { return pack_state_names; }
constexpr std::span<const std::string_view> variant_docs(PackState) { return pack_state_docs; }
constexpr ipc::TypeMeta type_meta(PackState) {
  return {"quarnel_lib::l10n::apply", "PackState",
          " Whether a language's generated pack is on disk and whether `options.txt` lists it."};
}
QUARNEL_TOKEN_ENUM_JSON(PackState)

struct NamespaceCoverage {
  // The trailing underscore is there because `namespace` is a C++ keyword; kFields gives the plain
  // word as the wire name.
  std::string namespace_;
  // Both counts below are parts of this one and do not overlap, so their sum cannot exceed it.
  // With 3 keys, 1 from the mod and 1 overridden, 2 are covered.
  std::uint32_t total_keys = 0;
  std::uint32_t from_mod = 0;
  std::uint32_t overridden = 0;

  // Lets two coverage rows be compared whole; InstanceCoverage's own defaulted comparison depends
  // on it for its vector of rows.
  friend bool operator==(const NamespaceCoverage&, const NamespaceCoverage&) = default;

  using R = NamespaceCoverage;
  static constexpr ipc::RecordSpec kSpec{.module_path = "quarnel_lib::l10n::coverage",
                                         .name = "NamespaceCoverage",
                                         .documentation = " Translation coverage of one resource namespace.",
                                         .rename_all = ipc::Case::Camel};
  static constexpr auto kFields = std::tuple(
      ipc::field("namespace", &R::namespace_).doc(" The resource namespace."),
      ipc::field("total_keys", &R::total_keys).doc(" Keys in the namespace's en_us file: the denominator."),
      ipc::field("from_mod", &R::from_mod)
          .doc(" English keys the mod itself translates into the target language."),
      ipc::field("overridden", &R::overridden)
          .doc(" Distinct overridden English keys the mod does not already translate; disjoint\n"
               " from `fromMod`, so the covered count is the plain sum."));
};

struct InstanceCoverage {
  std::string lang;
  // Rounding down keeps 100 for complete coverage: 2 of 3 keys give 66, and 199 of 200 give 99
  // rather than 100.
  std::uint32_t percent = 0;
  std::vector<NamespaceCoverage> namespaces;
  // Wider than `namespaces` suggests: codes that occur in overrides alone belong here too, so a
  // language no mod ships can still be picked.
  std::vector<std::string> available_codes;
  // The default is a refusal, so a record whose gate was not filled in does not offer Apply.
  ApplyGate apply_gate = ApplyGate::UnknownFormat;
  // Like the gate, this starts at the value that claims least: no pack in the instance.
  PackState pack_state = PackState::NotApplied;

  friend bool operator==(const InstanceCoverage&, const InstanceCoverage&) = default;

  using R = InstanceCoverage;
  static constexpr ipc::RecordSpec kSpec{
      .module_path = "quarnel_lib::l10n::coverage",
      .name = "InstanceCoverage",
      .documentation = " Coverage of one instance, per namespace, with the languages its mods ship.",
      .rename_all = ipc::Case::Camel};
  static constexpr auto kFields = std::tuple(
      ipc::field("lang", &R::lang).doc(" The target language code the coverage is for."),
      ipc::field("percent", &R::percent)
          .doc(" Whole percent covered over all namespaces, rounded down; 100 without English keys."),
      ipc::field("namespaces", &R::namespaces).doc(" One row per namespace, ascending."),
      ipc::field("available_codes", &R::available_codes)
          .doc(" Every language code of the installed mods and of the overrides, sorted; always\n"
               " holds `lang`, so the picker can show the current selection."),
      ipc::field("apply_gate", &R::apply_gate)
          .doc(" Whether Apply is available and why not, from the same client jar Apply reads."),
      ipc::field("pack_state", &R::pack_state)
          .doc(" Whether the language's pack is on disk and listed in `options.txt`."));
};

// Pairs a row with its namespace because KeyRow does not carry one, and the same language key may
// occur in several namespaces of an instance.
struct SearchHit {
  std::string namespace_;
  KeyRow row;

  friend bool operator==(const SearchHit&, const SearchHit&) = default;

  // Built by position and without rename_all, unlike the other records; both wire names are single
  // lower-case words, which camel case would leave as they are.
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::l10n::search", "SearchHit",
      " One hit: the row the editor renders, with the namespace it came from."};
  static constexpr auto kFields =
      std::tuple(ipc::field("namespace", &SearchHit::namespace_), ipc::field("row", &SearchHit::row));
};

struct SearchResult {
  // Filled by search_instance after sorting and cutting, so the order is part of the result and
  // should not be rebuilt from the keys.
  std::vector<SearchHit> hits;
  // Set even when the query is blank and nothing is searched, so the editor can show the number
  // before the user types.
  std::uint32_t disabled_mods = 0;
  // True when more than 200 rows matched; exactly 200 matches are complete and leave it false.
  bool truncated = false;

  friend bool operator==(const SearchResult&, const SearchResult&) = default;

  using R = SearchResult;
  static constexpr ipc::RecordSpec kSpec{.module_path = "quarnel_lib::l10n::search",
                                         .name = "SearchResult",
                                         .documentation = " What an instance-wide search found, and what it could not see.",
                                         .rename_all = ipc::Case::Camel};
  static constexpr auto kFields = std::tuple(
      ipc::field("hits", &R::hits).doc(" Best matches first; at most 200."),
      ipc::field("disabled_mods", &R::disabled_mods)
          .doc(" Mods present but switched off: their strings were not searched."),
      ipc::field("truncated", &R::truncated).doc(" The hits were cut at 200."));
};

}  // namespace quarnel::l10n
