#pragma once

// Test data on disk and the standard tools the benchmarks measure against.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace quarnel::bench {

// Bytes that differ by `seed` and do not compress to nothing.
inline std::string pattern(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
  return s;
}

// A file of `n` pattern bytes, its folders made.
inline void write_pattern_file(const std::filesystem::path& p, std::size_t n, int seed) {
  std::filesystem::create_directories(p.parent_path());
  const std::string s = pattern(n, seed);
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const bool written = fd >= 0 && ::write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
  if (fd >= 0) ::close(fd);
  if (!written) throw std::runtime_error("cannot write " + p.string());
}

// How long a shell command takes; it must succeed.
inline double seconds_of(const std::string& cmd) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A path quoted for the shell (the benchmarks' own temporary paths hold no quote).
inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

}  // namespace quarnel::bench
