#pragma once

#include <thread>
#include <utility>

namespace quarnel::util {

// Frees `values` on a thread of its own. For large plans and records (tens of thousands of
// strings) whose freeing would otherwise hold up a reply by a millisecond. Nothing that holds a
// lock or names a live resource may go this way: only memory.
template <class... T>
void free_in_background(T&&... values) {
  std::thread([... held = std::forward<T>(values)]() mutable { ((void)held, ...); }).detach();
}

}  // namespace quarnel::util
