/*
 * Defines fsync and fdatasync in the program itself, so its calls land here. Each call is counted,
 * sleeps for the configured delay, then goes on to the next definition that dlsym finds.
 */
#include "flush_delay.hpp"

#include <dlfcn.h>
#include <time.h>

#include <atomic>

namespace {

std::atomic<long> delay_ns{0};
std::atomic<std::uint64_t> flushes{0};

void wait_flush() {
  flushes.fetch_add(1, std::memory_order_relaxed);
  const long ns = delay_ns.load(std::memory_order_relaxed);
  if (ns <= 0) return;
  timespec t{ns / 1'000'000'000, ns % 1'000'000'000};
  // A signal cuts the sleep short and leaves the remainder in t, so the retry sleeps just that.
  while (::nanosleep(&t, &t) != 0) {
  }
}

template <class F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace quarnel::bench {

void set_flush_delay(std::chrono::microseconds delay) {
  delay_ns.store(static_cast<long>(delay.count()) * 1000);
}
std::uint64_t flush_count() { return flushes.load(); }

}  // namespace quarnel::bench

extern "C" int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  wait_flush();
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static const auto real = next<int (*)(int)>("fdatasync");
  wait_flush();
  return real(fd);
}
