#pragma once

#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

// What the benchmarks that start a program read of it: its first line and its /proc status.
namespace quarnel::bench {

// Up to the first newline of `fd`; false when it closes or `limit` passes first.
inline bool read_line(int fd, std::string& line, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char c;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    if (::read(fd, &c, 1) != 1) return false;
    if (c == '\n') return true;
    line += c;
  }
  return false;
}

// /proc/<pid>/status led by a newline, so every field reads "\n<Name>:".
inline std::string process_status(pid_t pid) {
  std::ifstream in("/proc/" + (pid > 0 ? std::to_string(pid) : std::string("self")) + "/status");
  return "\n" + std::string(std::istreambuf_iterator<char>(in), {});
}

// A field's number ("Threads:  12"), or -1 when the status has no such field.
inline double status_number(const std::string& status, std::string_view name) {
  const auto at = status.find("\n" + std::string(name) + ":");
  if (at == std::string::npos) return -1;
  return std::strtod(status.c_str() + at + name.size() + 2, nullptr);
}

// A "Name:   123 kB" field in MiB, or -1 when missing.
inline double status_mib(const std::string& status, std::string_view name) {
  const double kb = status_number(status, name);
  return kb < 0 ? -1 : kb / 1024.0;
}

}  // namespace quarnel::bench
