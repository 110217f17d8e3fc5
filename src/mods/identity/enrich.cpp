/*
 * Looks up the catalogue project behind installed jars by their content and writes the answer into
 * the instance's registry. enrich_instance picks the pack's unidentified rows and hands them to
 * identify_by_hash, which fingerprints the jars, queries the catalogues, merges the replies and
 * updates the rows. The registry lock is not held during hashing and network calls, so the
 * registry is loaded again before the update. Results are therefore tied to rows by lower-case
 * SHA-1 and not by position.
 */
#include "mods/identity/enrich.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "diag/diag.hpp"
#include "instances/instance_file.hpp"
#include "mods/identity/fingerprint.hpp"
#include "mods/identity/hash_lookup.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/installed/installed_rows.hpp"
#include "util/ascii.hpp"

namespace quarnel::mods {

namespace fs = std::filesystem;

namespace {

// An empty version_id means that the project is known but the matched build was not confirmed for
// this instance. CurseForge's numeric ids are kept as decimal text.
struct FoundIdentity {
  std::string project_id;
  std::optional<std::string> version_id;
  ModSource source;
};

std::string loader_catalogue_name(instances::LoaderKind loader) {
  switch (loader) {
    case instances::LoaderKind::Vanilla: return "minecraft";
    case instances::LoaderKind::Fabric: return "fabric";
    case instances::LoaderKind::Quilt: return "quilt";
    case instances::LoaderKind::Forge: return "forge";
    case instances::LoaderKind::NeoForge: return "neoforge";
  }
  // Reached only for a value not listed above; it is treated like Vanilla.
  return "minecraft";
}

bool holds_ignoring_case(const std::vector<std::string>& list, const std::string& value) {
  for (const auto& item : list)
    if (util::ascii_lower(item) == util::ascii_lower(value)) return true;
  return false;
}

// The sha1s of the pack origin's files under "mods/".
std::pair<ModSource, std::set<std::string>> pack_mod_hashes(const PackOrigin& origin) {
  // Lower-cased because enrich_instance looks up lower-cased row hashes. Only the path prefix
  // counts, so a file in a subfolder such as mods/extra/a.jar is taken too.
  std::set<std::string> hashes;
  for (const auto& f : origin.files)
    if (f.install_path.size() >= 5 && f.install_path.starts_with("mods/"))
      hashes.insert(util::ascii_lower(f.sha1));
  return {origin.source, std::move(hashes)};
}

// The reply read by `read` when the lookup answered in full; each failure logged as `what`.
template <class Read>
auto answered(const Result<network::GatedResponse>& response, std::string_view what, Read read)
    -> std::optional<typename decltype(read(std::string()))::value_type> {
  // An empty result means that the catalogue gave no usable answer, which differs from an answer
  // without matches. identify_by_hash relies on this to decide whether rows may be marked as
  // attempted.
  if (!response) {
    diag::write(fmt::format("[enrich] {} query failed: {}", what, response.error().message()));
    return std::nullopt;
  }
  // Checked before decoding, so an error page is logged by its status and not as a decode failure.
  if (response->status < 200 || response->status > 299) {
    diag::write(fmt::format("[enrich] {} HTTP {}", what, response->status));
    return std::nullopt;
  }
  auto value = read(response->body);
  if (!value) {
    diag::write(fmt::format("[enrich] {} decode failed: {}", what, value.error()));
    return std::nullopt;
  }
  return std::move(*value);
}

}  // namespace

std::optional<InstancePlatform> read_instance_platform(const fs::path& instance_dir) {
  auto file = instances::read_instance_json(instance_dir / "instance.json");
  if (!file) return std::nullopt;
  return InstancePlatform{file->loader, file->mc_version};
}

Result<std::uint32_t> identify_by_hash(const std::optional<InstancePlatform>& platform,
                                       const fs::path& instance_dir,
                                       const std::vector<InstalledMod>& candidates,
                                       const std::string& modrinth_base,
                                       const std::string& curseforge_base,
                                       const std::optional<std::string>& curseforge_key,
                                       ModSource preferred) {
  // With no candidates neither the network nor the registry is touched.
  if (candidates.empty()) return 0u;
  std::vector<std::string> hashes;
  std::vector<std::pair<std::uint32_t, std::string>> prints;
  for (const auto& row : candidates) {
    const auto sha1 = util::ascii_lower(row.sha1);
    // Added before the jar is opened, so a jar that cannot be fingerprinted can still be found on
    // Modrinth by its recorded SHA-1.
    hashes.push_back(sha1);
    const auto path = row_jar_path(instance_dir, row);
    if (!path) {
      diag::write(fmt::format("[enrich] cannot read {} for fingerprinting: not a plain file name", row.filename));
      continue;
    }
    auto fp = curseforge_fingerprint_file(*path);
    if (!fp) {
      diag::write(fmt::format("[enrich] cannot read {} for fingerprinting: {}", path->string(), fp.error()));
      continue;
    }
    prints.emplace_back(*fp, sha1);
  }

  auto mr_reply = answered(post_version_files(modrinth_base, hashes), "modrinth version_files",
                           read_version_files_enrich);
  const bool modrinth_answered = mr_reply.has_value();
  std::map<std::string, MrVersionLite> modrinth = mr_reply ? std::move(*mr_reply) : decltype(modrinth){};

  // Without a key CurseForge is not asked and counts as answered, so Modrinth's reply alone can
  // complete the attempt.
  bool curseforge_answered = !curseforge_key;
  std::map<std::string, FoundIdentity> curseforge;
  if (curseforge_key) {
    if (prints.empty()) {
      // There is nothing to ask when no jar could be fingerprinted, so this counts as answered as
      // well.
      curseforge_answered = true;
    } else {
      // The reply names files by fingerprint while rows are matched by SHA-1; this map leads from
      // one to the other. Matches for a fingerprint that was not sent are ignored.
      std::map<std::uint32_t, std::string> by_print;
      std::vector<std::uint32_t> values;
      for (const auto& [fp, sha1] : prints) {
        by_print[fp] = sha1;
        values.push_back(fp);
      }
      if (auto read = answered(post_fingerprints(curseforge_base, *curseforge_key, values),
                               "curseforge fingerprints", read_fingerprints_enrich)) {
        for (const auto& m : *read)
          if (const auto it = by_print.find(m.fingerprint); it != by_print.end())
            curseforge.insert_or_assign(it->second, FoundIdentity{std::to_string(m.mod_id),
                                                                  std::to_string(m.file_id),
                                                                  ModSource::Curseforge});
        curseforge_answered = true;
      }
    }
  }

  std::map<std::string, FoundIdentity> identities;
  for (const auto& sha1 : hashes) {
    const auto mr_it = modrinth.find(sha1);
    const auto cf_it = curseforge.find(sha1);
    const bool in_mr = mr_it != modrinth.end();
    const bool in_cf = cf_it != curseforge.end();
    if (!in_mr && !in_cf) continue;
    // CurseForge is taken when it alone knows the jar, or when both do and it is preferred. A jar
    // known to both with Modrinth preferred falls through to the Modrinth branch.
    const bool take_cf = in_cf && (!in_mr || preferred == ModSource::Curseforge);
    if (take_cf) {
      identities.insert_or_assign(sha1, cf_it->second);
      continue;
    }
    const auto& build = mr_it->second;
    // The build id is kept only if the build lists the instance's loader, in any letter case, and
    // exactly its game version. For a Fabric 1.20.1 instance, a build listing fabric and only 1.20
    // keeps its project but loses the version. With no platform known the id stays.
    std::optional<std::string> version = build.id;
    if (platform && (!holds_ignoring_case(build.loaders, loader_catalogue_name(platform->first)) ||
                     std::find(build.game_versions.begin(), build.game_versions.end(),
                               platform->second) == build.game_versions.end()))
      version.reset();
    identities.insert_or_assign(sha1, FoundIdentity{build.project_id, version, ModSource::Modrinth});
  }

  // Rows are marked only if both catalogues answered. After a failed query the set is empty, so
  // unidentified rows are tried again next time, while identities already found are still written.
  const bool complete = modrinth_answered && curseforge_answered;
  const std::set<std::string> mark = complete ? std::set<std::string>(hashes.begin(), hashes.end())
                                              : std::set<std::string>{};
  const auto file = registry_file_path(instance_dir);
  // Held until the function returns, so loading, changing and saving form one step for others that
  // take this lock.
  auto guard = lock_registry(file);
  auto record = load_installed_registry(file);
  if (!record) return error::fail(std::move(record.error()));
  // Every row with a matching hash is updated, including a second row for the same bytes that was
  // not a candidate.
  for (auto& row : record->mods) {
    const auto sha1 = util::ascii_lower(row.sha1);
    if (mark.contains(sha1)) row.enrich_attempted = true;
    if (const auto it = identities.find(sha1); it != identities.end()) {
      row.source = it->second.source;
      row.project_id = it->second.project_id;
      row.version_id = it->second.version_id;
    }
  }
  if (auto saved = save_installed_registry(file, *record); !saved) return error::fail(std::move(saved.error()));
  // Counts distinct hashes: two candidates with the same SHA-1 count once.
  return static_cast<std::uint32_t>(identities.size());
}

Result<std::uint32_t> enrich_instance(const fs::path& instance_dir, const std::string& modrinth_base,
                                      const std::string& curseforge_base,
                                      const std::optional<std::string>& curseforge_key) {
  auto rows = list_installed(instance_dir);
  if (!rows) return error::fail(std::move(rows.error()));
  std::optional<std::pair<ModSource, std::set<std::string>>> pack;
  {
    // The lock ends with this scope, before identify_by_hash starts its network calls and takes
    // the lock itself.
    const auto file = registry_file_path(instance_dir);
    auto guard = lock_registry(file);
    auto record = load_installed_registry(file);
    if (!record) return error::fail(std::move(record.error()));
    // An instance without a pack origin has no pack jars to identify, which is a success with 0.
    if (!record->pack_origin) return 0u;
    pack = pack_mod_hashes(*record->pack_origin);
  }
  if (!pack) return 0u;
  // Rows that have a source, were attempted before or are not among the pack's files are left
  // alone, so a jar the user added is not looked up here.
  std::vector<InstalledMod> candidates;
  for (const auto& row : *rows)
    if (!row.source && !row.enrich_attempted && pack->second.contains(util::ascii_lower(row.sha1)))
      candidates.push_back(row);
  // The pack's own catalogue is preferred when both know a jar.
  return identify_by_hash(read_instance_platform(instance_dir), instance_dir, candidates, modrinth_base,
                          curseforge_base, curseforge_key, pack->first);
}

}  // namespace quarnel::mods
