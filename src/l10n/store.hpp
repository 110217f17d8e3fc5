#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "error/error.hpp"
#include "l10n/records.hpp"

// The global override store: one JSON file per (language, namespace) under the l10n folder,
// read leniently and written whole.
namespace quarnel::l10n {

// "." or "..", a slash or backslash, or a control character: a name that could leave its folder.
bool is_traversal_unsafe(std::string_view segment);

// L10nNamespaceInvalid, then L10nLangInvalid.
Result<void> validate_override_identifiers(std::string_view namespace_, std::string_view lang);

// The game's language code: ASCII lower case, "-" as "_"; "en" en_us, "ru" ru_ru, "" en_us, any
// other code without "_" doubled (de de_de).
std::string normalize_lang_code(std::string_view code);

struct Entry {
  std::string value;
  std::string source_en;
  Origin origin = Origin::Manual;
  double updated_at = 0;
  friend bool operator==(const Entry&, const Entry&) = default;
};

struct NamespaceStore {
  std::uint32_t version = 1;
  std::string namespace_;
  std::string lang;
  std::map<std::string, Entry> entries;
  friend bool operator==(const NamespaceStore&, const NamespaceStore&) = default;
};

namespace store {

// Keeps a-z, 0-9, "-", "." and "_"; every other byte as "%XX".
std::string encode_segment(std::string_view text);

// <base>/<encoded lang>/<encoded namespace>.json.
std::filesystem::path store_path(const std::filesystem::path& base, std::string_view lang,
                                 std::string_view namespace_);

// A store file's text, or none when it is not a valid store (object or array form).
std::optional<NamespaceStore> parse(std::string_view text);
std::string serialize(const NamespaceStore& store);

// The stored overrides; an absent, unreadable or malformed file is the new empty store.
NamespaceStore load(const std::filesystem::path& l10n_dir, std::string_view lang, std::string_view namespace_);

// Writes the store whole through a flushed sibling "<stem>.tmp.<pid>.<n>". A file already there
// that does not parse is kept aside as "<name>.damaged-<ms>" first, so its overrides are not lost
// to the write; one that cannot be read at all refuses the write.
std::error_code save(const std::filesystem::path& l10n_dir, const NamespaceStore& store);

// Namespaces holding at least one override for `lang`, from the files' own `namespace`.
std::vector<std::string> overridden_namespaces(const std::filesystem::path& l10n_dir, std::string_view lang);
// Languages holding at least one override.
std::vector<std::string> overridden_langs(const std::filesystem::path& l10n_dir);

// The process-wide counter of temporary names, shared by the store and the answer cache.
std::uint64_t next_temp_number();

// Milliseconds since the epoch now, whole; 0 before it.
double now_millis();

}  // namespace store

KeyState key_state(const NamespaceStore& store, const std::string& key,
                   const std::map<std::string, std::string>& english,
                   const std::map<std::string, std::string>& target);
std::vector<KeyRow> namespace_key_rows(const NamespaceStore& store,
                                       const std::map<std::string, std::string>& english,
                                       const std::map<std::string, std::string>& target);

}  // namespace quarnel::l10n
