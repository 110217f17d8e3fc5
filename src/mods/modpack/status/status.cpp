/*
 * Compares the files a pack was imported with against the mod rows and file paths that exist now.
 * compute_status drives it: is_direct_mod_jar decides whether an origin file is matched by SHA-1
 * or by path, and missing_mod_state then classifies each of the origin's missing mods. That
 * function goes from the strongest evidence to the weakest, ending with the name stems that
 * jar_name_stem cuts out.
 */
#include "mods/modpack/status/status.hpp"

#include <algorithm>

#include "util/ascii.hpp"

namespace quarnel::mods::modpack {

bool is_direct_mod_jar(std::string_view install_path) {
  if (!install_path.starts_with("mods/")) return false;
  const std::string_view name = install_path.substr(5);
  // The suffix test is case-sensitive, so "mods/a.JAR" and "mods/a.jar.disabled" give false, and
  // compute_status judges such files by path.
  return name.size() >= 4 && name.find('/') == std::string_view::npos && name.ends_with(".jar");
}

std::optional<std::string> jar_name_stem(std::string_view filename) {
  std::string_view rest = filename;
  // ".disabled" goes first because it hides ".jar"; in the other order "a.jar.disabled" would keep
  // its ".jar".
  if (rest.ends_with(".disabled")) rest.remove_suffix(9);
  if (rest.ends_with(".jar")) rest.remove_suffix(4);
  std::string stem;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find_first_of("_-", start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view piece = rest.substr(start, end - start);
    if (!piece.empty()) {
      // Words after the version are dropped too: "foo-2-bar.jar" gives "foo". A piece such as "v2"
      // starts with a letter and stays.
      if (piece.front() >= '0' && piece.front() <= '9') break;
      if (!stem.empty()) stem += '-';
      stem += piece;
    }
    start = end + 1;
  }
  if (stem.empty()) return std::nullopt;
  return util::ascii_lower(stem);
}

MissingModState missing_mod_state(const ModpackUnresolvable& entry, const std::vector<InstalledMod>& rows,
                                  const std::vector<ResolvedMissing>& resolved) {
  auto installed_sha = [&](std::string_view sha1) {
    return std::any_of(rows.begin(), rows.end(), [&](const InstalledMod& r) { return util::ascii_iequals(r.sha1, sha1); });
  };
  for (const auto& record : resolved) {
    if (util::ascii_iequals(record.filename, entry.filename) && record.mod_name == entry.mod_name &&
        installed_sha(record.sha1))
      return MissingModState::Substituted;
  }
  if (rows.empty()) return MissingModState::Missing;
  for (const auto& row : rows) {
    if (util::ascii_iequals(row.filename, entry.filename)) return MissingModState::Installed;
    if (entry.sha1 && util::ascii_iequals(row.sha1, *entry.sha1)) return MissingModState::Installed;
  }
  // Weaker evidence waits until every row has failed the exact tests, so a later row holding the
  // very file wins over an earlier one of the same project.
  const auto stem = jar_name_stem(entry.filename);
  for (const auto& row : rows) {
    if (entry.project_id && row.project_id && *entry.project_id == *row.project_id)
      return MissingModState::DifferentVersion;
    if (util::ascii_iequals(row.name, entry.mod_name)) return MissingModState::DifferentVersion;
    // Without the test on stem, two names that both have none would compare equal, and
    // "1.20-a.jar" would match "2.0-b.jar".
    if (stem && jar_name_stem(row.filename) == stem) return MissingModState::DifferentVersion;
  }
  return MissingModState::Missing;
}

ModpackStatus compute_status(const PackOrigin& origin, const std::vector<InstalledMod>& rows,
                             const std::set<std::string>& present) {
  ModpackStatus status;
  status.origin = origin;
  std::set<std::string> installed;
  for (const auto& row : rows) {
    status.installed_shas.push_back(util::ascii_lower(row.sha1));
    installed.insert(status.installed_shas.back());
  }
  std::set<std::string> origin_jars;
  for (const auto& file : origin.files) {
    if (is_direct_mod_jar(file.install_path)) {
      origin_jars.insert(util::ascii_lower(file.sha1));
      if (!installed.contains(util::ascii_lower(file.sha1))) status.removed_files.push_back(file);
    } else if (!present.contains(file.install_path)) {
      status.removed_files.push_back(file);
    }
  }
  // Counts rows, not distinct hashes: two rows with the same foreign SHA-1 add 2.
  status.added_count = static_cast<std::uint32_t>(std::count_if(
      status.installed_shas.begin(), status.installed_shas.end(),
      [&](const std::string& sha) { return !origin_jars.contains(sha); }));
  status.is_modified = status.added_count > 0 || !status.removed_files.empty();
  for (const auto& entry : origin.missing_mods)
    status.missing_mods.push_back({entry, missing_mod_state(entry, rows, origin.resolved_missing)});
  return status;
}

}  // namespace quarnel::mods::modpack
