#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "network/request.hpp"

// The two catalogue lookups by file content: Modrinth's version files by SHA-1 and CurseForge's
// fingerprints, and the parts of their replies the callers read.
namespace quarnel::mods {

// POST <base>/v2/version_files {"algorithm":"sha1","hashes":[...]}.
Result<network::GatedResponse> post_version_files(const std::string& modrinth_base,
                                                  std::span<const std::string> hashes);
// POST <base>/v1/fingerprints {"fingerprints":[...]} with the user's key; no user agent.
Result<network::GatedResponse> post_fingerprints(const std::string& curseforge_base,
                                                 const std::string& key,
                                                 std::span<const std::uint32_t> fingerprints);

std::string version_files_body(std::span<const std::string> hashes);
std::string fingerprints_body(std::span<const std::uint32_t> fingerprints);

// A Modrinth build as the enrichment reads it.
struct MrVersionLite {
  std::string id;
  std::string project_id;
  std::vector<std::string> loaders;
  std::vector<std::string> game_versions;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::enrich", "MrVersionLite"};
  static constexpr auto kFields =
      std::tuple(ipc::field("id", &MrVersionLite::id),
                 ipc::field("project_id", &MrVersionLite::project_id),
                 ipc::field("loaders", &MrVersionLite::loaders).defaulted(),
                 ipc::field("game_versions", &MrVersionLite::game_versions).defaulted());
};

// A Modrinth build as the learning pass reads it.
struct VersionLite {
  std::string project_id;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::cross_ids", "VersionLite"};
  static constexpr auto kFields = std::tuple(ipc::field("project_id", &VersionLite::project_id));
};

// Keys lower-cased; the reader's failure text when the reply cannot be read.
tl::expected<std::map<std::string, MrVersionLite>, std::string> read_version_files_enrich(
    const std::string& body);
tl::expected<std::map<std::string, VersionLite>, std::string> read_version_files_learn(
    const std::string& body);

// A CurseForge fingerprint match as the enrichment reads it.
struct CfEnrichMatch {
  std::uint32_t file_id = 0;
  std::uint32_t mod_id = 0;
  std::uint32_t fingerprint = 0;
};
tl::expected<std::vector<CfEnrichMatch>, std::string> read_fingerprints_enrich(
    const std::string& body);

// A CurseForge fingerprint match as the learning pass reads it.
struct CfLearnHash {
  std::string value;
  std::uint32_t algo = 0;
};
struct CfLearnMatch {
  std::uint32_t mod_id = 0;
  std::uint32_t fingerprint = 0;
  std::vector<CfLearnHash> hashes;
};
tl::expected<std::vector<CfLearnMatch>, std::string> read_fingerprints_learn(
    const std::string& body);

}  // namespace quarnel::mods
