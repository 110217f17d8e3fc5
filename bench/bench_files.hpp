#pragma once

// Test data on disk and the standard tools the benchmarks measure against.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::bench {

// Bytes that differ by `seed` and do not compress to nothing.
inline std::string pattern(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
  return s;
}

// A file holding `s`, its folders made.
inline void write_file(const std::filesystem::path& p, std::string_view s) {
  std::filesystem::create_directories(p.parent_path());
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const bool written = fd >= 0 && ::write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
  if (fd >= 0) ::close(fd);
  if (!written) throw std::runtime_error("cannot write " + p.string());
}

// A file of `n` pattern bytes, its folders made.
inline void write_pattern_file(const std::filesystem::path& p, std::size_t n, int seed) {
  write_file(p, pattern(n, seed));
}

// The middle value; of an even count, the mean of the two middle ones.
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A small deterministic generator (xorshift), so every run measures the same data.
struct Rng {
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  std::int32_t below(std::int32_t n) { return static_cast<std::int32_t>(next() % static_cast<std::uint64_t>(n)); }
};

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The machine's load over the last minute (from /proc/loadavg), printed beside figures that a
// busy machine moves; 0 when it cannot be read.
inline double load_average() {
  std::ifstream in("/proc/loadavg");
  double load = 0;
  in >> load;
  return in ? load : 0;
}

// How long a shell command takes; it must succeed.
inline double seconds_of(const std::string& cmd) {
  const auto start = Clock::now();
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
  return seconds_since(start);
}

// A path quoted for the shell (the benchmarks' own temporary paths hold no quote).
inline std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// `count` fabric jars `mod000.jar`... in `dir`, each the mod "mod<i>" needing Minecraft ~1.20.1
// (and "mod<i-1>" when `chained`), with `payload` random bytes that do not compress.
inline void write_fabric_jars(const std::filesystem::path& dir, int count, std::size_t payload,
                              bool chained) {
  std::filesystem::create_directories(dir);
  const std::string script =
      "import os, sys, zipfile\n"
      "d, n, size, chained = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == '1'\n"
      "for i in range(n):\n"
      "    dep = ',\"mod%d\":\">=1.0\"' % (i - 1) if chained and i else ''\n"
      "    with zipfile.ZipFile(os.path.join(d, 'mod%03d.jar' % i), 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "        z.writestr('fabric.mod.json', '{\"id\":\"mod%d\",\"version\":\"1.%d\",'\n"
      "                   '\"depends\":{\"minecraft\":\"~1.20.1\"%s}}' % (i, i, dep))\n"
      "        z.writestr(zipfile.ZipInfo('data.bin'), os.urandom(size))\n";
  const auto py = dir / ".make-jars.py";
  if (!(std::ofstream(py) << script)) throw std::runtime_error("cannot write " + py.string());
  const std::string cmd = "python3 " + quoted(py) + " " + quoted(dir) + " " +
                          std::to_string(count) + " " + std::to_string(payload) + " " +
                          (chained ? "1" : "0");
  const int status = std::system(cmd.c_str());
  std::filesystem::remove(py);
  if (status != 0) throw std::runtime_error("failed: " + cmd);
}

}  // namespace quarnel::bench
