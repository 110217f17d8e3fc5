#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "util/memory_zip.hpp"

// Mods' language files: assets/<namespace>/lang/<code>.json and the older <code>.lang, read
// from the jar's file (its central directory and the wanted entries only, never the whole jar).
namespace quarnel::l10n {

using LangMap = std::map<std::string, std::string>;

// A language entry, a version.json: bigger (declared or inflated) counts as unreadable.
inline constexpr std::uint64_t kLangEntryCap = 16ull * 1024 * 1024;

struct LangEntry {
  std::string namespace_;  // as in the entry name
  std::string code;        // ASCII lower case
  bool legacy = false;     // key=value ".lang"
  std::string entry;       // the whole entry name
  std::uint64_t index = 0;
  friend bool operator==(const LangEntry&, const LangEntry&) = default;
};

std::optional<LangEntry> parse_lang_entry_name(std::string_view name);

// Strict JSON, one object; its string members. None for anything else (a byte-order mark too).
std::optional<LangMap> parse_json_lang(std::string_view bytes);
// key=value lines; never fails.
LangMap parse_legacy_lang(std::string_view bytes);

class JarLangs {
 public:
  // The jar's language entries in archive order. A regular file only, no link followed; Io
  // when it cannot be opened, ModsDecode "local jar" when it is no readable archive.
  static Result<JarLangs> open(const std::filesystem::path& jar);

  const std::vector<LangEntry>& entries() const { return entries_; }
  // The entry's map; none when it cannot be read, is over the cap or does not parse.
  std::optional<LangMap> read(const LangEntry& entry);

 private:
  JarLangs(util::MemoryZip zip, std::vector<LangEntry> entries)
      : zip_(std::move(zip)), entries_(std::move(entries)) {}
  util::MemoryZip zip_;
  std::vector<LangEntry> entries_;
};

// One entry of an archive file read whole under kLangEntryCap; none on any failure.
std::optional<std::string> read_capped_entry(util::MemoryZip& zip, std::uint64_t index);

// How many jars JarLangs::open has opened in this process (tests check a warm call opens none).
std::uint64_t jar_opens();

}  // namespace quarnel::l10n
