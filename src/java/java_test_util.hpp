#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "support/temp_dir.hpp"

namespace quarnel::java::test {

// An executable shell script at `path` (folders made as needed).
inline void write_script(const std::filesystem::path& path, std::string_view body) {
  testing::write_file(path, "#!/bin/sh\n" + std::string(body));
  ::chmod(path.c_str(), 0755);
}

// A Java home at `home`: lib/, bin/java answering the probe with `properties` on standard
// error (as a real JVM does), and a release file when one is given.
inline std::filesystem::path fake_java_home(const std::filesystem::path& home,
                                            std::string_view properties,
                                            std::string_view release = {}) {
  std::filesystem::create_directories(home / "lib");
  write_script(home / "bin" / "java",
               "cat >&2 <<'EOF'\nProperty settings:\n" + std::string(properties) + "EOF\n");
  if (!release.empty()) testing::write_file(home / "release", release);
  return home / "bin" / "java";
}

// The installed JVM's real executable (Java 17 on the build machines).
inline std::filesystem::path real_java() {
  return std::filesystem::canonical("/usr/lib/jvm/java-17-openjdk-amd64/bin/java");
}

}  // namespace quarnel::java::test
