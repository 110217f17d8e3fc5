#pragma once

// A slow disk's flushes for the benchmarks that flush what they write: every fsync and
// fdatasync of the process (this program's own code calls them through these definitions)
// waits `set_flush_delay` longer before it flushes, and is counted.
#include <chrono>
#include <cstdint>

namespace quarnel::bench {

void set_flush_delay(std::chrono::microseconds delay);
std::uint64_t flush_count();

}  // namespace quarnel::bench
