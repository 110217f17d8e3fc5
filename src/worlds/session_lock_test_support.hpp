#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/build_cache.hpp"

extern char** environ;

// A Java process holding a world's session.lock the way the game does (a FileChannel lock),
// for as long as the holder lives.
namespace quarnel::worlds::test {

class HeldSessionLock {
 public:
  // Holds world/session.lock (created when missing); `ready` is a file the process creates once
  // it holds the lock, outside the world.
  HeldSessionLock(const std::filesystem::path& world, const std::filesystem::path& ready) {
    const std::filesystem::path classes = testing::built_folder(
        {{"HoldLock.java",
          "import java.nio.channels.FileChannel;\n"
          "import java.nio.file.*;\n"
          "public class HoldLock {\n"
          "  public static void main(String[] a) throws Exception {\n"
          "    FileChannel c = FileChannel.open(Paths.get(a[0]), StandardOpenOption.CREATE,\n"
          "        StandardOpenOption.WRITE);\n"
          "    c.lock();\n"
          "    Files.createFile(Paths.get(a[1]));\n"
          "    Thread.sleep(120000);\n"
          "  }\n"
          "}\n"}},
        "javac -d classes HoldLock.java");
    const std::string cp = (classes / "classes").string();
    const std::string lock = (world / "session.lock").string();
    const std::string ready_text = ready.string();
    const char* argv[] = {"java", "-cp", cp.c_str(), "HoldLock", lock.c_str(), ready_text.c_str(), nullptr};
    if (posix_spawnp(&pid_, "java", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      throw std::runtime_error("cannot start java");
    for (int i = 0; i < 600 && !std::filesystem::exists(ready); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!std::filesystem::exists(ready)) {
      release();
      throw std::runtime_error("java never took the lock");
    }
  }
  HeldSessionLock(const HeldSessionLock&) = delete;
  HeldSessionLock& operator=(const HeldSessionLock&) = delete;
  ~HeldSessionLock() { release(); }

  void release() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

}  // namespace quarnel::worlds::test
