#pragma once

#include <cstddef>
#include <functional>

#include "error/error.hpp"

namespace quarnel::versions {

inline constexpr std::size_t kMaxParallelFiles = 8;

// Runs job(0) .. job(count - 1), at most `limit` at once, starting them in order. The first
// error stops new starts; jobs already running finish, and that error is returned.
Result<void> run_bounded(std::size_t count, std::size_t limit,
                         const std::function<Result<void>(std::size_t)>& job);

}  // namespace quarnel::versions
