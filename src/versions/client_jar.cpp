#include "versions/client_jar.hpp"

#include "network/digest.hpp"
#include "network/download.hpp"
#include "versions/ids.hpp"

namespace quarnel::versions {

Result<bool> install_client_jar(core::App& app, const std::string& version_id,
                                const Downloads& downloads) {
  auto target = version_jar_file(app, version_id);
  if (!target) return error::fail(std::move(target.error()));
  // Remembered: an install checks the jar when it resolves a loader and again when it places the
  // game's files.
  auto digest = network::remembered_file_sha1(*target);
  if (digest && *digest == downloads.client.sha1) return false;
  if (auto r = network::download_with_progress(app.events(), downloads.client.url, *target,
                                               downloads.client.sha1, "client");
      !r)
    return error::fail(std::move(r.error()));
  return true;
}

}  // namespace quarnel::versions
