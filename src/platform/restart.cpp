/*
 * Keeps the command line and a replaceable function that restarts the program, by default by
 * executing the running binary again in place. The arguments must be remembered first, or only a
 * fallback program name is passed.
 */
#include "platform/restart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace quarnel::platform {

namespace {

std::mutex& restart_mutex() {
  static std::mutex m;
  return m;
}

std::vector<std::string>& saved_args() {
  static std::vector<std::string> args;
  return args;
}

std::string exec_self() {
  std::vector<std::string> args = saved_args();
  if (args.empty()) args.push_back("quarnel");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A successful exec discards unwritten stdio buffers, so they are flushed first.
  std::fflush(nullptr);
  ::execv("/proc/self/exe", argv.data());
  return std::strerror(errno);
}

Restarter& slot() {
  static Restarter r = exec_self;
  return r;
}

}  // namespace

void remember_command_line(int argc, char** argv) {
  std::lock_guard lock(restart_mutex());
  saved_args().assign(argv, argv + argc);
}

std::string restart_process() {
  Restarter r;
  {
    // Only the copy is made under the lock, so the restarter may itself call `set_restarter`
    // without deadlock.
    std::lock_guard lock(restart_mutex());
    r = slot();
  }
  return r();
}

Restarter set_restarter(Restarter restarter) {
  std::lock_guard lock(restart_mutex());
  std::swap(slot(), restarter);
  return restarter;
}

}  // namespace quarnel::platform
