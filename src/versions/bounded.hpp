#pragma once

#include <cstddef>

namespace quarnel::versions {

// Files a version install (and its verify) works on at once.
inline constexpr std::size_t kMaxParallelFiles = 8;

}  // namespace quarnel::versions
