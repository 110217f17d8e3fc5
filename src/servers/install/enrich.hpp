#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "ipc/dispatcher.hpp"
#include "model/mod_source.hpp"

// Identities for the jars of a server's mods or plugins folder that came without one, asked of
// the catalogues by their hashes: Modrinth by SHA-1, CurseForge by fingerprint (mods, with a
// stored key). A row counts as tried only when every lookup that was due succeeded.
namespace quarnel::servers::enrich {

struct VersionLite {
  std::string id;
  std::string project_id;
  std::string version_number;
  std::string name;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::enrich", "VersionLite"};
  static constexpr auto kFields =
      std::tuple(ipc::field("id", &VersionLite::id), ipc::field("project_id", &VersionLite::project_id),
                 ipc::field("version_number", &VersionLite::version_number), ipc::field("name", &VersionLite::name));
};

struct CfFingerprintFile {
  std::uint32_t id = 0;
  std::uint32_t mod_id = 0;
  std::uint32_t file_fingerprint = 0;
  std::string display_name;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::servers_runtime::enrich", "CfFingerprintFile"};
  static constexpr auto kFields = std::tuple(
      ipc::field("id", &CfFingerprintFile::id), ipc::field("modId", &CfFingerprintFile::mod_id),
      ipc::field("fileFingerprint", &CfFingerprintFile::file_fingerprint),
      ipc::field("displayName", &CfFingerprintFile::display_name).defaulted());
};

struct EnrichUpdate {
  std::string project_id;
  std::string version_id;
  std::optional<std::string> name;
  std::optional<std::string> version_number;
  mods::ModSource source = mods::ModSource::Modrinth;
  bool operator==(const EnrichUpdate&) const = default;
};

struct CfHit {
  std::string project_id;
  std::string file_id;
  std::optional<std::string> display_name;
};

struct EnrichPlan {
  std::map<std::string, EnrichUpdate> updates;  // lower-case SHA-1 → identity
  std::set<std::string> attempted;
};

struct Candidates {
  std::vector<std::string> hashes;                                   // lower case, one per candidate
  std::vector<std::pair<std::uint32_t, std::string>> fingerprints;  // with the candidate's SHA-1
};

Result<Candidates> scan_enrich_candidates(const std::filesystem::path& folder, bool use_curseforge);
// Lower-case SHA-1 → the build; chunks of 100 in list order, the first failure failing it all.
Result<std::map<std::string, VersionLite>> modrinth_versions_by_sha1(const std::vector<std::string>& hashes,
                                                                     const std::string& modrinth_base);
// One request for every fingerprint; a 401 or 403 clears the stored key.
Result<std::map<std::string, CfHit>> curseforge_fingerprint_matches(
    const std::optional<std::string>& key, const std::vector<std::pair<std::uint32_t, std::string>>& fingerprints,
    const std::string& curseforge_base);
// The files of a CurseForge fingerprint answer, its status judged.
Result<std::vector<CfFingerprintFile>> read_cf_fingerprint_matches(std::uint16_t status, std::string_view body,
                                                                   const std::string& url);
EnrichPlan plan_enrichment(const std::vector<std::string>& hashes, const std::map<std::string, VersionLite>& modrinth,
                           bool modrinth_ok, const std::map<std::string, CfHit>& curseforge, bool curseforge_ok,
                           bool curseforge_due);
Result<void> apply_enrichment(const std::filesystem::path& folder, const EnrichPlan& plan);
// How many distinct SHA-1 values the run identified.
Result<std::uint32_t> enrich_server_folder(const std::filesystem::path& folder, bool use_curseforge);

// server_enrich_mods, then server_enrich_plugins.
void register_server_enrich_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::servers::enrich
