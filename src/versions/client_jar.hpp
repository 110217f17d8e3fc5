#pragma once

#include <string>

#include "core/app.hpp"
#include "error/error.hpp"
#include "versions/version_json.hpp"

namespace quarnel::versions {

// <versions>/<id>/<id>.jar present with the client's SHA-1; true when fetched now.
Result<bool> install_client_jar(core::App& app, const std::string& version_id,
                                const Downloads& downloads);

}  // namespace quarnel::versions
