/*
 * Builds the jars of a small Java game and starts it as a real child process. The jars are
 * compiled on first use and kept in memory; each spawn writes the client and library jars to the
 * given folder and blocks until the game's output shows that it runs.
 */
#include "support/tiny_game.hpp"

#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "support/build_cache.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace quarnel::testing {

namespace fs = std::filesystem;

const TinyGameJars& tiny_game_jars() {
  static std::once_flag once;
  static TinyGameJars jars;
  // If the build throws, the flag stays unset and the next call tries again.
  std::call_once(once, [] {
    auto files = files_under(fs::path(std::getenv("QUARNEL_SOURCE_DIR")) / "tests/support/tiny_game");
    files["nat/libtestgame.so"] = "not really a library";
    files["nat/META-INF/MANIFEST.MF"] = "Manifest-Version: 1.0\n";
    // The library is compiled first because the game compiles against its classes. The M in cfM
    // stops jar from adding a manifest of its own.
    const fs::path d = built_folder(
        files,
        "javac -d libc quarnel/testlib/Marker.java && jar cf lib.jar -C libc . && "
        "javac -cp libc -d gamec game/Main.java && jar cf client.jar -C gamec . && "
        "cd nat && jar cfM ../natives.jar libtestgame.so META-INF/MANIFEST.MF");
    jars = {read_file(d / "client.jar"), read_file(d / "lib.jar"), read_file(d / "natives.jar")};
  });
  return jars;
}

pid_t spawn_tiny_game(const fs::path& dir) {
  const auto& jars = tiny_game_jars();
  write_file(dir / "client.jar", jars.client);
  write_file(dir / "lib.jar", jars.library);
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The class path below is relative, so the child must start in `dir`.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string java = kTinyGameJava, cp = "-cp", path = "client.jar:lib.jar", main = "game.Main",
              forever = "--waitForever";
  char* argv[] = {java.data(), cp.data(), path.data(), main.data(), forever.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so `rc` is tested instead of errno.
  const int rc = ::posix_spawn(&pid, java.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("spawn java");
  }
  // The line from the library jar comes once the game's main runs.
  FILE* lines = ::fdopen(out[0], "r");
  // With the parent's write end closed, a child that dies early ends the reading loop instead of
  // blocking it.
  char line[4096];
  bool started = false;
  while (!started && std::fgets(line, sizeof line, lines)) started = std::string(line).starts_with("lib=");
  std::fclose(lines);
  if (!started) throw std::runtime_error("the tiny game did not start");
  return pid;
}

}  // namespace quarnel::testing
