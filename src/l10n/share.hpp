/*
 * Declares the exchange of translations as one zip file, with its limits and the records that
 * reach the user interface. Going out, build_share_bundle turns stores into bytes. Coming in,
 * validate_share_bundle turns bytes into a ParsedBundle, and both summarize_bundle and
 * import_bundle take that value, so validation has to run first. The summary is for asking the
 * user; the import then applies the ConflictPolicy that was chosen. Single bad entries do not fail
 * a bundle: they are dropped, and their count travels in `invalid` through all three records.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <tl/expected.hpp>

#include "ipc/codec.hpp"
#include "l10n/store.hpp"
#include "model/l10n_bundle_error.hpp"
#include "util/token_enum.hpp"
#include "worlds/client_version.hpp"

// Share bundles: a working translation pack plus "quarnel-l10n.json" with every override's English
// source and origin. They come from strangers, so each file is checked whole before use.
namespace quarnel::l10n {

// Matters just for keys whose stored and bundled texts differ; a key the store lacks is added
// under either policy.
enum class ConflictPolicy { KeepMine, TakeFile };
inline constexpr util::EnumName<ConflictPolicy> conflict_policy_names[] = {
    {ConflictPolicy::KeepMine, "keep_mine", "KeepMine"},
    {ConflictPolicy::TakeFile, "take_file", "TakeFile"},
};
// Holds no enumerators of its own, so each text belongs to a policy by position: keep the order of
// conflict_policy_names.
inline constexpr std::string_view conflict_policy_docs[] = {
    " The stored translation stays.",
    " The bundle's translation replaces it.",
};
// The unnamed parameter exists to select the overload by type; its value is not read. The spans
// point at the namespace-level arrays above and so stay valid.
constexpr std::span<const util::EnumName<ConflictPolicy>> enum_names(ConflictPolicy) { return conflict_policy_names; }
constexpr std::span<const std::string_view> variant_docs(ConflictPolicy) { return conflict_policy_docs; }
constexpr ipc::TypeMeta type_meta(ConflictPolicy) {
  return {"quarnel_lib::l10n::share", "ConflictPolicy",
          " What an import does with a key both the store and the bundle hold with different texts."};
}
QUARNEL_TOKEN_ENUM_JSON(ConflictPolicy)

struct BundleSummary {
  std::string lang;
  std::string note;
  // A key whose text is the same on both sides counts neither here nor as a conflict.
  std::uint32_t new_entries = 0;
  std::uint32_t conflicts = 0;
  std::uint32_t invalid = 0;
  std::vector<std::string> namespaces;
  friend bool operator==(const BundleSummary&, const BundleSummary&) = default;

  using R = BundleSummary;
  // Camel case changes the outside name of new_entries to newEntries; the other names are single
  // words.
  static constexpr ipc::RecordSpec kSpec{.module_path = "quarnel_lib::l10n::share",
                                         .name = "BundleSummary",
                                         .documentation = " What an import would do, for the confirmation dialog.",
                                         .rename_all = ipc::Case::Camel};
  static constexpr auto kFields = std::tuple(
      ipc::field("lang", &R::lang).doc(" The bundle's language."),
      ipc::field("note", &R::note)
          .doc(" The sender's note: its first 300 characters without control characters."),
      ipc::field("new_entries", &R::new_entries).doc(" Bundle keys the store lacks."),
      ipc::field("conflicts", &R::conflicts).doc(" Keys held by both with different texts."),
      ipc::field("invalid", &R::invalid).doc(" Entries the validation dropped."),
      ipc::field("namespaces", &R::namespaces).doc(" The bundle's namespaces, ascending."));
};

// The counts need not add up to the bundle's size: importing the same bundle twice under TakeFile
// gives zeros the second time, as equal texts count nowhere.
struct ImportResult {
  std::uint32_t added = 0;
  std::uint32_t replaced = 0;
  std::uint32_t kept = 0;
  std::uint32_t invalid = 0;
  std::string lang;
  friend bool operator==(const ImportResult&, const ImportResult&) = default;

  using R = ImportResult;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::l10n::share", "ImportResult", " What an import did."};
  static constexpr auto kFields = std::tuple(
      ipc::field("added", &R::added).doc(" Keys inserted."),
      ipc::field("replaced", &R::replaced).doc(" Conflicting keys that took the bundle's text."),
      ipc::field("kept", &R::kept).doc(" Conflicting keys that kept the stored text."),
      ipc::field("invalid", &R::invalid).doc(" Entries the validation dropped."),
      ipc::field("lang", &R::lang).doc(" The bundle's language."));
};

inline constexpr std::string_view kBundleMetadata = "quarnel-l10n.json";
// 8,388,608 bytes, inclusive: metadata of just that size is still read, one byte more is refused.
inline constexpr std::uint64_t kBundleMetadataCap = 8ull * 1024 * 1024;
// A bundle file is refused past this: its metadata is capped above and its language files are
// the same texts again, compressed.
inline constexpr std::uint64_t kBundleFileCap = 64ull * 1024 * 1024;
inline constexpr std::size_t kBundleNamespaceLimit = 500;
// Counts the entries of all namespaces together. Like the namespace limit it refuses the whole
// bundle when passed.
inline constexpr std::size_t kBundleEntryLimit = 100000;
// This limit and the next cost the bundle one entry, not the whole file. The text limit applies to
// the value and the English source separately.
inline constexpr std::size_t kBundleKeyChars = 512;
inline constexpr std::size_t kBundleTextBytes = 32768;

// Has no time of its own, unlike the store's Entry.
struct BundleEntry {
  std::string value;
  std::string source_en;
  Origin origin = Origin::Manual;
  friend bool operator==(const BundleEntry&, const BundleEntry&) = default;
};

struct ParsedBundle {
  // In normalized form: "RU_ru" in the metadata becomes "ru_ru" here.
  std::string lang;
  std::string note;  // at most 1000 characters
  // A namespace left with no valid entry is absent. The map's order is what makes lists taken from
  // it ascending.
  std::map<std::string, std::map<std::string, BundleEntry>> namespaces;
  // Counts entries, not namespaces: a refused namespace name adds as many as it held.
  std::uint32_t invalid = 0;
  friend bool operator==(const ParsedBundle&, const ParsedBundle&) = default;
};

// None when the pack would be empty.
std::optional<std::string> build_share_bundle(const std::vector<NamespaceStore>& stores, std::string_view code,
                                              worlds::PackVersion format, std::string_view note);
tl::expected<ParsedBundle, BundleError> validate_share_bundle(std::string_view bytes);
BundleSummary summarize_bundle(const std::filesystem::path& l10n_dir, const ParsedBundle& bundle);
// Never fails as a whole: a namespace that cannot be saved is logged and skipped.
ImportResult import_bundle(const std::filesystem::path& l10n_dir, const ParsedBundle& bundle, ConflictPolicy policy,
                           double now_ms);

}  // namespace quarnel::l10n
