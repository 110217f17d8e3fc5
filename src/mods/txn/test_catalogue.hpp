#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "mods/catalogues/mod_version.hpp"
#include "mods/installed/installed_registry.hpp"
#include "network/digest.hpp"
#include "support/temp_dir.hpp"

// Builds and jars served under a catalogue's download host, and an instance holding a few
// recorded mods: what the update and migration tests start from.
namespace quarnel::mods::txn::test {

inline std::string sha(std::string_view bytes) {
  return network::hex_digest(network::DigestKind::Sha1, bytes);
}

// A build whose jar is `bytes`, downloaded from https://cdn.modrinth.com/data/<filename>.
inline ModVersion build_of(const std::string& project, const std::string& filename,
                           const std::string& bytes, const std::string& version = "2.0") {
  ModVersion b;
  b.source = ModSource::Modrinth;
  b.project_id = project;
  b.version_id = project + "-" + version;
  b.name = project + " " + version;
  b.version_number = version;
  b.primary_file.filename = filename;
  b.primary_file.url = "https://cdn.modrinth.com/data/" + filename;
  b.primary_file.sha1 = sha(bytes);
  b.primary_file.size = static_cast<double>(bytes.size());
  b.primary_file.distribution_allowed = true;
  return b;
}

// Puts the jar in the mods folder (as "<filename>.disabled" when off) and records its row.
inline InstalledMod add_mod(const std::filesystem::path& instance, const std::string& project,
                            const std::string& filename, const std::string& bytes,
                            bool enabled = true) {
  InstalledMod row;
  row.filename = filename;
  row.sha1 = sha(bytes);
  row.source = ModSource::Modrinth;
  row.project_id = project;
  row.name = project;
  row.version_number = "1.0";
  row.installed_at = "2026-01-01T00:00:00Z";
  row.enabled = enabled;
  testing::write_file(instance / ".minecraft" / "mods" / (enabled ? filename : filename + ".disabled"),
                      bytes);
  (void)upsert_installed(instance, row);
  return row;
}

// The mods folder as name -> bytes.
inline std::map<std::string, std::string> mods_folder(const std::filesystem::path& instance) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(instance / ".minecraft" / "mods", ec)) {
    out[e.path().filename().string()] = testing::read_file(e.path());
  }
  return out;
}

}  // namespace quarnel::mods::txn::test
