#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

// The tiny game in tests/support/tiny_game, for tests that need a real game process.
namespace quarnel::testing {

constexpr const char* kTinyGameJava = "/usr/lib/jvm/java-17-openjdk-amd64/bin/java";

// Its jars, compiled once for all test processes.
struct TinyGameJars {
  std::string client, library, natives;
};
const TinyGameJars& tiny_game_jars();

// Starts the game with --waitForever in `dir` (its jars written there) and returns once it runs
// its main; the caller kills and reaps the child.
pid_t spawn_tiny_game(const std::filesystem::path& dir);

}  // namespace quarnel::testing
