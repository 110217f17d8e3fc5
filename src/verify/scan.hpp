#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "verify/install_profile.hpp"
#include "verify/records.hpp"
#include "verify/verify_progress.hpp"

namespace quarnel::verify {

// One file the scan expects.
struct PlannedArtifact {
  std::string rel_path;
  std::string expected_sha;
  std::optional<std::string> url;
  VerifyCategory category = VerifyCategory::Client;
  bool forge_built = false;
  std::filesystem::path path;
};

// Whether the instance's launch version's files are present and intact, by category. Only the
// version JSON acquisition it calls may write (a missing version JSON is fetched).
Result<VerifyReport> verify_scan(core::App& app, const std::string& instance_id,
                                 const std::string& launch_version_id);

// Lower-case hex SHA-1 of a file (network::file_sha1); none on any open or read error.
std::optional<std::string> hash_file_sha1(const std::filesystem::path& path);

// The processor outputs (and the patched jar) an installer profile says its processors make.
tl::expected<std::vector<PlannedArtifact>, std::string> forge_output_artifacts(
    const InstallProfile& profile);

// Sends "verify-progress" with bytes 0 and no category; a failed send is ignored.
void send_verify_progress(core::App& app, const std::string& instance_id, VerifyPhase phase,
                          std::uint32_t done, std::uint32_t total);

}  // namespace quarnel::verify
