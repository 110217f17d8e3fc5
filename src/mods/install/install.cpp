#include "mods/install/install.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include "diag/diag.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/installed/installed_hashes.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/store.hpp"
#include "network/jar_cache.hpp"
#include "util/ascii.hpp"
#include "util/safe_id.hpp"

namespace quarnel::mods {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\n\r\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The entry is about to be shared by a hard link: it must still be what its name says, and
// nobody writing through an instance's copy may change the cache's bytes.
Result<void> seal_cache_entry(const fs::path& data_root, std::string_view sha1,
                              const fs::path& entry) {
  auto intact = network::verify_cached(data_root, sha1);
  if (!intact) return error::fail(std::move(intact.error()));
  if (!*intact)
    return error::fail(v::ModsCacheIo{.details = entry.string() + " changed after it was fetched"});
  ::chmod(entry.c_str(), 0444);
  return {};
}

// The SHA-1 of a file already at `dest`, read in a stream.
Result<std::string> existing_sha1(const fs::path& dest) {
  auto sha = sha1_file(dest);
  if (!sha) return error::fail(instance_path_error(dest, sha.error().message()));
  if (!*sha) return error::fail(instance_path_error(dest, "vanished while it was read"));
  return std::move(**sha);
}

Result<std::optional<Placement>> place_unless_identical(const fs::path& entry, const fs::path& dest,
                                                        std::string_view filename,
                                                        const std::string& sha1) {
  // The link itself tells whether the name is taken.
  auto placed = materialize_new(entry, dest);
  if (!placed)
    return error::fail(instance_path_error(placed.error().path, placed.error().details()));
  if (*placed) return std::optional<Placement>(**placed);
  auto found = existing_sha1(dest);
  if (!found) return error::fail(std::move(found.error()));
  if (util::ascii_iequals(*found, sha1)) return std::optional<Placement>();
  return error::fail(v::ModsFilenameConflict{
      .filename = std::string(filename), .existing_sha = *found, .incoming_sha = sha1});
}

void remove_placed(const fs::path& dest) {
  std::error_code ec = injected_fault("remove", dest);
  if (!ec) fs::remove(dest, ec);
  if (ec)
    diag::write(fmt::format("install_one: could not clean up {} after registry failure: {}",
                            dest.string(), ec.message()));
}

// A relative path under the game folder, "/"-separated, of plain names only.
bool plain_install_path(std::string_view p) {
  if (p.empty() || p.find('\\') != std::string_view::npos || p.front() == '/') return false;
  if (p.size() > 1 && p[1] == ':') return false;
  bool first = true;
  std::size_t start = 0;
  while (start <= p.size()) {
    const auto end = std::min(p.find('/', start), p.size());
    const auto part = p.substr(start, end - start);
    if (part == "..") return false;
    if (part == "." && first) return false;
    if (!part.empty() && part != "." && !util::is_safe_folder_name(part)) return false;
    first = false;
    start = end + 1;
  }
  return true;
}

}  // namespace

network::CacheProgress cache_ticks(const InstallProgressSink& progress) {
  return [&progress](network::CacheTick tick, std::uint64_t current,
                     std::optional<std::uint64_t> total) {
    if (!progress) return;
    progress(tick == network::CacheTick::Downloading ? ProgressPhase::Downloading
                                                     : ProgressPhase::Verifying,
             current, total);
  };
}

Result<std::string> vet_primary_file(const ModVersion& build) {
  const auto& file = build.primary_file;
  // Exactly one plain name: "x/" would make the folder itself the target.
  if (!util::is_safe_folder_name(file.filename))
    return error::fail(v::ModsUnsafeFilename{.filename = file.filename});
  if (!file.distribution_allowed)
    return error::fail(v::ModsDistributionDisabled{.platform = std::string(source_word(build.source)),
                                                   .project_id = build.project_id});
  const std::string_view sha = file.sha1 ? trim(*file.sha1) : std::string_view();
  if (sha.empty()) return error::fail(v::ModsSha1Unavailable{});
  return util::ascii_lower(sha);
}

namespace {

InstalledMod row_of(const ModVersion& build, const std::string& sha1, const std::string& display) {
  InstalledMod row;
  row.filename = build.primary_file.filename;
  row.sha1 = sha1;
  row.source = build.source;
  row.project_id = build.project_id;
  row.version_id = build.version_id;
  row.name = display;
  row.version_number = build.version_number;
  row.installed_at = rfc3339_now();
  return row;
}

}  // namespace

Result<PlacedMod> place_mod(const fs::path& data_root, const fs::path& instance_dir, ModVersion build,
                            std::optional<std::string> name, const InstallProgressSink& progress) {
  auto sha1 = vet_primary_file(build);
  if (!sha1) return error::fail(std::move(sha1.error()));
  std::string display = name ? std::move(*name) : build.name;
  const auto& file = build.primary_file;

  network::JarCacheHold hold;  // the entry stays until it is linked
  auto cached = network::fetch_to_cache(data_root, file.url, *sha1, "mods", file.size,
                                        cache_ticks(progress));
  if (!cached) return error::fail(std::move(cached.error()));
  if (progress) progress(ProgressPhase::Copying, 0, std::nullopt);

  const fs::path dir = mods_dir(instance_dir);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return error::fail(instance_path_error(dir, ec.message()));
  const fs::path dest = dir / file.filename;
  if (auto sealed = seal_cache_entry(data_root, *sha1, cached->path); !sealed)
    return error::fail(std::move(sealed.error()));
  auto placement = place_unless_identical(cached->path, dest, file.filename, *sha1);
  if (!placement) return error::fail(std::move(placement.error()));
  remember_jar_sha1(dest, *sha1);

  InstalledMod row = row_of(build, *sha1, display);
  return PlacedMod{.file = InstalledFile{*sha1, file.filename, std::move(display), cached->fetched, *placement,
                                         build.source},
                   .row = std::move(row),
                   .dest = dest};
}

Result<InstalledMod> mod_row(const ModVersion& build, std::optional<std::string> name) {
  auto sha1 = vet_primary_file(build);
  if (!sha1) return error::fail(std::move(sha1.error()));
  return row_of(build, *sha1, name ? *name : build.name);
}

void take_back(const PlacedMod& placed) {
  if (placed.file.placement) remove_placed(placed.dest);
}

Result<InstalledFile> install_one(const fs::path& data_root, const fs::path& instance_dir,
                                  ModVersion build, std::optional<std::string> name,
                                  const InstallProgressSink& progress) {
  auto placed = place_mod(data_root, instance_dir, std::move(build), std::move(name), progress);
  if (!placed) return error::fail(std::move(placed.error()));
  if (auto recorded = upsert_installed(instance_dir, placed->row); !recorded) {
    take_back(*placed);
    return error::fail(std::move(recorded.error()));
  }
  return std::move(placed->file);
}

Result<void> set_mod_enabled(const fs::path& instance_dir, std::string_view sha1, bool enabled) {
  auto rows = list_installed(instance_dir);
  if (!rows) return error::fail(std::move(rows.error()));
  const InstalledMod* row = nullptr;
  for (const auto& r : *rows) {
    if (util::ascii_iequals(r.sha1, sha1)) {
      row = &r;
      break;
    }
  }
  if (!row) return error::fail(v::ModsNotFound{.platform = "installed"});
  const fs::path dir = mods_dir(instance_dir);
  if (!util::is_safe_folder_name(row->filename))
    return error::fail(v::ModsUnsafeFilename{.filename = row->filename});
  const std::string from = row->enabled ? row->filename : row->filename + ".disabled";
  const std::string to = enabled ? row->filename : row->filename + ".disabled";
  if (from != to) {
    std::error_code ec = injected_fault("rename", dir / from);
    if (!ec && ::renameat2(AT_FDCWD, (dir / from).c_str(), AT_FDCWD, (dir / to).c_str(),
                           RENAME_NOREPLACE) != 0)
      ec = std::error_code(errno, std::generic_category());
    if (ec == std::errc::file_exists) {
      // Both names are taken: neither file may be lost.
      auto other = existing_sha1(dir / to);
      return error::fail(v::ModsFilenameConflict{
          .filename = to, .existing_sha = other ? *other : std::string(),
          .incoming_sha = util::ascii_lower(row->sha1)});
    }
    if (ec) return error::fail(instance_path_error(dir / from, ec.message()));
  }
  const fs::path file = registry_file_path(instance_dir);
  const auto guard = lock_registry(file);
  auto record = load_installed_registry(file);
  if (!record) return error::fail(std::move(record.error()));
  for (auto& r : record->mods) {
    if (util::ascii_iequals(r.sha1, sha1)) {
      r.enabled = enabled;
      break;
    }
  }
  return save_installed_registry(file, *record);
}

Result<std::pair<instances::Fetched, Placement>> place_version_file(
    const fs::path& data_root, const fs::path& instance_dir, std::string_view url,
    std::string_view sha1, std::string_view install_path, double size,
    const InstallProgressSink& progress) {
  const std::string key = util::ascii_lower(trim(sha1));
  if (key.empty()) return error::fail(v::ModsSha1Unavailable{});
  if (!plain_install_path(install_path))
    return error::fail(v::ModpackOverridesPathEscape{.entry = std::string(install_path)});
  network::JarCacheHold hold;
  auto cached = network::fetch_to_cache(data_root, url, key, "modpacks", size, cache_ticks(progress));
  if (!cached) return error::fail(std::move(cached.error()));
  if (progress) progress(ProgressPhase::Copying, 0, std::nullopt);

  const fs::path game = instance_dir / ".minecraft";
  const fs::path dest = (game / fs::path(std::string(install_path))).lexically_normal();
  const fs::path parent = dest.parent_path();
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return error::fail(instance_path_error(parent, ec.message()));
  const auto real_game = fs::canonical(game, ec);
  if (ec) return error::fail(instance_path_error(game, ec.message()));
  const auto real_parent = fs::canonical(parent, ec);
  if (ec) return error::fail(instance_path_error(parent, ec.message()));
  auto rel = real_parent.lexically_relative(real_game);
  if (rel.empty() || *rel.begin() == "..")
    return error::fail(v::ModpackOverridesPathEscape{.entry = std::string(install_path)});
  auto placed = materialize(cached->path, dest, true);
  if (!placed)
    return error::fail(instance_path_error(placed.error().path, placed.error().details()));
  return std::pair{cached->fetched, *placed};
}

Result<void> remove_installed_jar(const fs::path& instance_dir, std::string_view sha1) {
  auto rows = list_installed(instance_dir);
  if (!rows) return error::fail(std::move(rows.error()));
  for (const auto& r : *rows) {
    if (!util::ascii_iequals(r.sha1, sha1)) continue;
    if (!util::is_safe_folder_name(r.filename)) break;
    const fs::path dir = mods_dir(instance_dir);
    for (const fs::path& candidate : {dir / r.filename, dir / (r.filename + ".disabled")}) {
      std::error_code ec;
      const auto status = fs::symlink_status(candidate, ec);
      if (ec && ec != std::errc::no_such_file_or_directory)
        return error::fail(instance_path_error(candidate, ec.message()));
      if (ec || !fs::exists(status)) continue;
      ec = injected_fault("remove", candidate);
      if (!ec) fs::remove(candidate, ec);
      if (ec) return error::fail(instance_path_error(candidate, ec.message()));
      break;
    }
    break;
  }
  return remove_installed(instance_dir, sha1);
}

InstallProgressSink channel_sink(ipc::Channel<ProgressTick> channel) {
  return [channel = std::move(channel)](ProgressPhase phase, std::uint64_t current,
                                        std::optional<std::uint64_t> total) {
    ProgressTick tick{phase, static_cast<double>(current),
                      total ? std::optional<double>(static_cast<double>(*total)) : std::nullopt};
    try {
      channel.send(tick);
    } catch (...) {
      // progress never fails an install
    }
  };
}

}  // namespace quarnel::mods
