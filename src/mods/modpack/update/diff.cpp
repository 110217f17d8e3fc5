/*
 * Compares an installed pack's file list with a new version's, and names the updated jars the user
 * had switched off. Both lists are first reduced to maps from a file's key to its last index. The
 * new list is then walked for additions and replacements and the old one for removals, so results
 * follow the lists' order and not the maps'. Everything works on the values passed in.
 */
#include "mods/modpack/update/diff.hpp"

#include <map>

#include "util/ascii.hpp"

namespace quarnel::mods::modpack {

namespace {

// The prefixes keep the two kinds of key apart: a project id that reads like a path can't match
// another file's path.
std::string diff_key(const std::string& project_id, const std::string& install_path) {
  return project_id.empty() ? "path:" + install_path : "project:" + project_id;
}

// Each key's last file, by index into `files`.
template <class File>
std::map<std::string, std::size_t> last_by_key(const std::vector<File>& files) {
  std::map<std::string, std::size_t> out;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (!files[i].url.empty()) out[diff_key(files[i].project_id, files[i].install_path)] = i;
  return out;
}

bool unchanged(const PackOriginFile& old_file, const ModpackFile& new_file) {
  if (new_file.md5) return util::ascii_iequals(*new_file.md5, old_file.version_id);
  return util::ascii_iequals(old_file.sha1, new_file.sha1);
}

}  // namespace

ModpackUpdateDiff compute_update_diff(const ModpackSummary& summary, const PackOrigin& origin,
                                      const std::string& mc_version, instances::LoaderKind loader,
                                      const std::optional<std::string>& loader_version) {
  ModpackUpdateDiff diff;
  const auto olds = last_by_key(origin.files);
  const auto news = last_by_key(summary.files);
  for (std::size_t i = 0; i < summary.files.size(); ++i) {
    const auto& file = summary.files[i];
    // The same filter as in `last_by_key`, so the key is in `news` and `at` can't throw.
    if (file.url.empty()) continue;
    const std::string key = diff_key(file.project_id, file.install_path);
    // With one key at indexes 0 and 2, `news` holds 2, so index 0 is skipped.
    if (news.at(key) != i) continue;
    const auto old = olds.find(key);
    if (old == olds.end()) {
      diff.added.push_back(file);
    } else if (!unchanged(origin.files[old->second], file)) {
      diff.updated.push_back({origin.files[old->second], file});
    }
  }
  for (std::size_t i = 0; i < origin.files.size(); ++i) {
    const auto& file = origin.files[i];
    if (file.url.empty()) continue;
    const std::string key = diff_key(file.project_id, file.install_path);
    if (olds.at(key) == i && !news.contains(key)) diff.removed.push_back(file);
  }
  // An absent loader version differs from a present one, which alone makes a bump.
  if (summary.game_version != mc_version || summary.loader != loader || summary.loader_version != loader_version)
    diff.version_bump = ModpackVersionBump{mc_version, summary.game_version, loader_version, summary.loader_version};
  diff.new_version_number = summary.version;
  return diff;
}

std::vector<std::string> disabled_update_shas(const std::vector<InstalledMod>& rows, const ModpackUpdateDiff& diff) {
  std::vector<std::string> out;
  for (const auto& entry : diff.updated) {
    for (const auto& row : rows) {
      if (!row.enabled && util::ascii_iequals(row.sha1, entry.old_file.sha1)) {
        out.push_back(util::ascii_lower(entry.new_file.sha1));
        // One match is enough: duplicate rows must not list the new SHA-1 twice.
        break;
      }
    }
  }
  return out;
}

}  // namespace quarnel::mods::modpack
