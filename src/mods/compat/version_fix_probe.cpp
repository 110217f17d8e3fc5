/*
 * Supplies the builds a conflict fix may try and the facts of their jars. Vetting runs twice: as a
 * filter when builds are listed, and again in the probe, which needs the SHA-1 it yields for the
 * fetch. The fetched file is read into memory and scanned; separately, a mod's version can be cut
 * out of a catalogue number with no download at all.
 */
#include "mods/compat/version_fix_probe.hpp"

#include <fmt/format.h>

#include <exception>

#include "diag/diag.hpp"
#include "mods/compat/preflight_facts.hpp"
#include "mods/install/install.hpp"
#include "network/jar_cache.hpp"
#include "util/record_reader.hpp"

namespace quarnel::mods::compat {

namespace {

bool vetted(const ModVersion& build) { return vet_primary_file(build).has_value(); }

// The pre-flight's single-jar scan; a scan that throws is an unreadable jar, as a dead task.
std::optional<JarDescriptorFacts> scan_candidate(std::string_view bytes, bool modern) {
  try {
    return read_jar_for_preflight(bytes, !modern);
  } catch (const std::exception& e) {
    diag::write(std::string("[mods] pre-flight jar scan task failed: ") + e.what());
  }
  return std::nullopt;
}

}  // namespace

std::vector<ModVersion> all_fix_candidates(const std::vector<ModVersion>& builds) {
  // Passing the list's size as the cut keeps the whole list open.
  return newer_fix_candidates(builds, builds.size());
}

std::vector<ModVersion> newer_fix_candidates(const std::vector<ModVersion>& builds,
                                             std::size_t installed_at) {
  std::vector<ModVersion> out;
  for (std::size_t i = 0; i < installed_at && i < builds.size(); ++i)
    if (vetted(builds[i])) out.push_back(builds[i]);
  return out;
}

Result<std::optional<PreflightJar>> version_fix_probe_candidates(
    const std::filesystem::path& data_root, const ModVersion& build, bool modern) {
  auto sha1 = vet_primary_file(build);
  if (!sha1) return error::fail(std::move(sha1.error()));
  const ModFile& file = build.primary_file;
  network::JarCacheHold hold;  // the entry stays until it is read
  auto entry = network::fetch_to_cache(data_root, file.url, *sha1, "mods", file.size, {});
  if (!entry) return error::fail(std::move(entry.error()));
  std::string bytes;
  if (const auto ec = util::read_file_bytes(entry->path, bytes))
    return error::fail(error::io_error(file.filename, ec));
  auto facts = scan_candidate(bytes, modern);
  if (!facts) {
    diag::write(fmt::format("[mods] version-fix candidate {} ({}) would not open as a jar",
                            build.version_id, file.filename));
    // Reported as an empty success, so the planner moves on to its next build instead of failing
    // as it does on a download error.
    return std::optional<PreflightJar>{};
  }
  return std::optional<PreflightJar>{jar_lists_from(std::move(*facts))};
}

std::optional<std::string> mod_version_from_version_number(
    std::string_view candidate_number, const std::optional<std::string>& installed_number,
    std::string_view installed_version) {
  const std::string_view v = trim_white_space(installed_version);
  if (v.empty() || !installed_number) return std::nullopt;
  const std::string_view t = *installed_number;
  const std::size_t at = t.find(v);
  if (at == std::string_view::npos) return std::nullopt;
  auto glued = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
  const std::size_t end = at + v.size();
  // Only the first occurrence is tried, and it must not be part of a longer number: "0.5" in
  // "mc1.20.1-0.5.3" is followed by a dot, so it gives nothing.
  if ((at > 0 && glued(t[at - 1])) || (end < t.size() && glued(t[end]))) return std::nullopt;
  const std::string_view prefix = t.substr(0, at);
  const std::string_view suffix = t.substr(end);
  const std::string_view c = candidate_number;
  // The size test keeps prefix and suffix from overlapping and leaves at least one character
  // between them: a 9-character prefix and no suffix cut 5 characters out of a 14-character
  // number.
  if (c.size() <= prefix.size() + suffix.size() || !c.starts_with(prefix) || !c.ends_with(suffix))
    return std::nullopt;
  return std::string(c.substr(prefix.size(), c.size() - prefix.size() - suffix.size()));
}

}  // namespace quarnel::mods::compat
