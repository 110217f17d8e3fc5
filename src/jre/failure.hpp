#pragma once

#include <cstdint>
#include <string_view>

#include "data_root/data_root.hpp"
#include "error/error.hpp"

namespace quarnel::jre {

// What a caller that needs the managed runtime returns when its install failed: JreUnavailable
// when the catalogue has no runtime for the platform or component, or when a download-class
// failure left no runtime on disk; otherwise the install's error unchanged.
Error classify_runtime_failure(Error error, std::string_view component, std::uint32_t major,
                               error::JreStage stage, const data_root::DataRoot& root);

}  // namespace quarnel::jre
