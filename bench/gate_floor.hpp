#pragma once

// The least time a catalogue's request gate allows: work paced by the gate is judged against
// its unpaced reference plus the wait the gate forces, with the gate's own numbers.
#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string_view>
#include <thread>

#include "network/throttle.hpp"

namespace quarnel::bench {

// Seconds the gate of `host` holds back `requests` that start on a full bucket: those past its
// capacity go at its refill rate.
inline double gate_wait_s(std::string_view host, double requests) {
  const auto gate = network::gate_numbers_for(host);
  return std::max(0.0, requests - gate.capacity) / gate.refill_per_sec;
}

// Waits until the gates of `hosts` are full again, however empty they were.
inline void let_gates_refill(std::initializer_list<std::string_view> hosts) {
  double longest = 0;
  for (const auto host : hosts) {
    const auto gate = network::gate_numbers_for(host);
    longest = std::max(longest, gate.capacity / gate.refill_per_sec);
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(longest));
}

}  // namespace quarnel::bench
