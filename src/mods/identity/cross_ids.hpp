#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "model/installed_mod.hpp"
#include "model/mod_source.hpp"
#include "mods/identity/mod_identity.hpp"
#include "tl/expected.hpp"

// <instance>/quarnel/cross-ids.json: which installed project is known by which id on the other
// catalogue, and what the learning pass knows per jar. From it and the installed rows comes the
// instance's alias map.
namespace quarnel::mods {

struct Probe {
  bool found = false;
  std::int64_t at = 0;  // seconds since the Unix epoch
  bool operator==(const Probe&) const = default;
};

struct CheckedEntry {
  std::optional<std::uint32_t> fingerprint;
  std::optional<Probe> modrinth;
  std::optional<Probe> curseforge;
  bool operator==(const CheckedEntry&) const = default;
};

struct CrossIdsFile {
  std::uint32_t version = 0;
  std::map<std::string, std::map<std::string, std::string>> aliases;  // own key -> catalogue -> id
  std::map<std::string, CheckedEntry> checked;                        // lower-case SHA-1
  bool operator==(const CrossIdsFile&) const = default;
};

using Identity = std::pair<ModSource, std::string>;
// An identity on the other catalogue -> the installed project's own identity.
using AliasMap = std::map<Identity, Identity>;

std::filesystem::path cross_ids_path(const std::filesystem::path& instance_dir);
// "modrinth", "curseforge", ..., "vanillatweaks".
std::string_view cross_id_name(ModSource source);
std::string cross_id_key(ModSource source, std::string_view project_id);

// The reader's failure text when the text is not a cross-ids record.
tl::expected<CrossIdsFile, std::string> parse_cross_ids(std::string_view text);
std::string cross_ids_text(const CrossIdsFile& file);

// Never fails: missing, unreadable (logged) or unparsable (logged) reads as empty.
CrossIdsFile read_cross_ids(const std::filesystem::path& instance_dir);
// As read_cross_ids, but a file that exists and cannot be read is the error.
tl::expected<CrossIdsFile, std::error_code> read_cross_ids_strict(
    const std::filesystem::path& instance_dir);

// The one lock of every read-merge-write of any instance's sidecar.
std::mutex& cross_ids_write_lock();
// Written whole through the record writer; an unparsable file already there is kept aside once
// as cross-ids.json.bad. Failures are logged and answer false. Hold cross_ids_write_lock.
bool write_cross_ids(const std::filesystem::path& instance_dir, const CrossIdsFile& file);

AliasMap alias_map(const CrossIdsFile& file, const std::vector<InstalledMod>& rows);
// Never fails; takes no lock.
AliasMap load_aliases(const std::filesystem::path& instance_dir,
                      const std::vector<InstalledMod>& rows);

// The body of mods_cross_aliases for a resolved instance folder.
Result<std::vector<CrossAlias>> cross_aliases(const std::filesystem::path& instance_dir);

// What the duplicate refusal of a batch install knows of the two jars.
struct SameModJar {
  std::string name;
  std::optional<ModSource> source;
  std::optional<std::string> project_id;
  std::set<std::string> mod_ids;
};
// Remembers that the installed project is known on the other catalogue by the planned one's id
// when both jars declare exactly the same mod ids. 1 when a link was written, else 0. The caller
// holds neither the registry lock nor the cross-ids lock.
std::uint32_t remember_same_mod_alias(const std::filesystem::path& instance_dir,
                                      const SameModJar& installed, ModSource planned_source,
                                      const std::string& planned_project_id,
                                      const std::set<std::string>& planned_mod_ids);

// A learned alias (its catalogue and the id text) turned into a catalogue id: Modrinth ids as
// text, CurseForge ids as numbers (a CurseForge alias that is not a number is logged and skipped).
struct AliasId {
  ModSource source = ModSource::Modrinth;
  std::string text;                    // Modrinth
  std::optional<std::uint32_t> number;  // CurseForge
  bool operator==(const AliasId&) const = default;
};
void collect_alias_ids(const std::set<Identity>& learned, const std::set<Identity>& wanted,
                       std::vector<AliasId>& out);
// A CurseForge id: decimal, one leading "+" allowed, within 32 bits.
tl::expected<std::uint32_t, std::string> parse_curseforge_id(std::string_view text);

}  // namespace quarnel::mods
