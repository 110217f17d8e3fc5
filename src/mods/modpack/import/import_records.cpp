/*
 * Converts pack data into the values an import passes on: instance names, a download list,
 * ModVersion records, a PackOrigin and TaskDetail rows. Every function builds a fresh result from
 * its arguments and keeps no state between calls, so they can be called in any order. Hashes are
 * trimmed where a blank one has to count as missing, while the pack origin keeps them exactly as
 * the pack gave them. Only naming an instance can report an error, when no free name is left.
 */
#include "mods/modpack/import/import_records.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "network/allowlist.hpp"
#include "util/ascii.hpp"
#include "util/utf8.hpp"

namespace quarnel::mods::modpack {

namespace v = error::variants;

namespace {

// Narrows a view from both ends and copies only what is left, so blank text comes back as an empty
// string, which callers read as "no hash". The casts keep bytes above 127 from turning negative
// where char is signed.
std::string ascii_trimmed(std::string_view text) {
  while (!text.empty() && util::is_white_space(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && util::is_white_space(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return std::string(text);
}

std::string after_last_slash(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The order of the loops decides the result, since the ".jar" loop is not run again after
// ".disabled" is gone: "a.jar.jar" becomes "a", but "old.jar.disabled" becomes "old.jar".
std::string without_suffixes(std::string name) {
  while (name.ends_with(".jar")) name.resize(name.size() - 4);
  while (name.ends_with(".disabled")) name.resize(name.size() - 9);
  return name;
}

std::uint64_t whole_bytes(double size) {
  // The negated comparison also catches NaN, along with zero and negative sizes.
  if (!(size > 0)) return 0;
  // The constant is 2^64, the first double too large for the result type. Casting it or anything
  // above it would be undefined behaviour, so such sizes are capped; below it the cast drops the
  // fraction, and 12.7 gives 12.
  if (size >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(size);
}


}  // namespace

ModSource pack_source(ModpackFormat format) {
  switch (format) {
    case ModpackFormat::Modrinth: return ModSource::Modrinth;
    case ModpackFormat::Curseforge: return ModSource::Curseforge;
    case ModpackFormat::Ftb: return ModSource::Ftb;
    case ModpackFormat::Atlauncher: return ModSource::Atlauncher;
  }
  // Reached only by a value that is none of the enumerators handled above.
  return ModSource::Modrinth;
}

std::string preferred_name(const std::optional<std::string>& preferred, const std::string& fallback) {
  if (!preferred) return fallback;
  const auto trimmed = util::trim_white_space(*preferred);
  return trimmed.empty() ? fallback : std::string(trimmed);
}

Result<std::string> unique_instance_name(const std::string& base, std::span<const std::string> taken) {
  const std::set<std::string> names(taken.begin(), taken.end());
  if (!names.contains(base)) return base;
  // The lowest free number wins: with "Pack" and "Pack (2)" taken, "Pack" gives "Pack (3)". A base
  // that already ends in a number is not parsed, so "Pack (2)" becomes "Pack (2) (2)".
  for (int n = 2; n <= 999; ++n)
    if (auto candidate = fmt::format("{} ({})", base, n); !names.contains(candidate)) return candidate;
  return error::fail(v::ModpackInstanceCreationFailed{
      .details = fmt::format("name collision: 999 suffix attempts exhausted for '{}'", base)});
}

PackOrigin build_pack_origin(const ModpackSummary& summary, std::span<const ModpackFile> selected,
                             std::optional<std::string> project_id, std::string project_name) {
  PackOrigin origin;
  origin.project_id = std::move(project_id);
  origin.source = pack_source(summary.format);
  origin.project_name = std::move(project_name);
  origin.version = summary.version;
  // Files keep the order of `selected`. The hash is copied without trimming or lower-casing, so
  // compare it with a download item's key only after normalising it.
  for (const auto& f : selected)
    origin.files.push_back(PackOriginFile{.sha1 = f.sha1, .name = f.name, .filename = f.filename,
                                          .install_path = f.install_path, .url = f.url, .size = f.size,
                                          .project_id = f.project_id, .version_id = f.version_id,
                                          .env_client = f.env_client, .source = f.source});
  origin.missing_mods = summary.unresolvable;
  return origin;
}

std::vector<PackDownloadItem> sha1_download_list(std::span<const ModpackFile> selected) {
  std::vector<PackDownloadItem> items;
  std::set<std::string> seen;
  for (const auto& f : selected) {
    // An MD5 rules the file out even when it has a SHA-1 as well.
    if (f.md5) continue;
    std::string key = util::ascii_lower(ascii_trimmed(f.sha1));
    // The blank test comes first so that files without a hash are not taken for duplicates of one
    // another. The set stores its own copy of the key, which leaves `key` free to be moved into
    // the item below.
    if (key.empty() || !seen.insert(key).second) continue;
    items.push_back({f.url, std::move(key), whole_bytes(f.size)});
  }
  return items;
}

ModVersion pack_file_to_mod_version(const ModpackFile& file, const std::string& mc_version,
                                    instances::LoaderKind loader) {
  // Trimmed but not lower-cased, unlike the keys of sha1_download_list; a blank hash becomes
  // nullopt below rather than an empty string.
  const std::string sha1 = ascii_trimmed(file.sha1);
  return ModVersion{
      .source = file.source,
      .project_id = file.project_id,
      .version_id = file.version_id,
      .name = file.name,
      .version_number = "",
      .mc_versions = {mc_version},
      .loaders = {loader},
      .primary_file = ModFile{.filename = file.filename, .url = file.url,
                              .sha1 = sha1.empty() ? std::nullopt : std::optional(sha1), .size = file.size,
                              .distribution_allowed = true, .sha256 = std::nullopt},
      .deps = {},
      .published_at = std::nullopt,
  };
}

instances::TaskDetail file_detail_row(const ModpackFile& file, const std::optional<std::string>& sha1,
                                      instances::DetailOutcome outcome) {
  std::optional<std::string> trimmed;
  // The row reports the hash passed in, not file.sha1, and a blank one counts as none.
  if (sha1 && !ascii_trimmed(*sha1).empty()) trimmed = ascii_trimmed(*sha1);
  return {.name = file.name, .install_path = file.install_path,
          .origin = instances::task_origin_from(file.source), .host = network::url_host(file.url),
          .bytes = file.size, .sha1 = std::move(trimmed), .outcome = std::move(outcome)};
}

// Overrides come out of the archive itself, so there is no host, and the outcome is the same for
// every record. The size is exact as a double up to 2^53 bytes.
instances::TaskDetail override_content_detail_row(const OverrideContentRecord& record) {
  return {.name = without_suffixes(record.file_name), .install_path = record.rel_path,
          .origin = instances::TaskOrigin::Archive, .host = std::nullopt,
          .bytes = static_cast<double>(record.size), .sha1 = record.sha1,
          .outcome = {instances::DetailOutcome::Installed{network::Fetched::Downloaded, Placement::Copied}}};
}

instances::TaskDetail skipped_override_detail_row(const SkippedOverride& skipped) {
  // Any reason other than Size gets the shared-file text, so a new SkipReason needs its own branch
  // here.
  const char* reason = skipped.reason == SkipReason::Size
                           ? "exceeds the per-file size cap"
                           : "this instance shares the file with other instances";
  return {.name = after_last_slash(skipped.path), .install_path = skipped.path,
          .origin = instances::TaskOrigin::Archive, .host = std::nullopt, .bytes = skipped.size,
          .sha1 = std::nullopt, .outcome = {instances::DetailOutcome::Skipped{reason}}};
}

}  // namespace quarnel::mods::modpack
