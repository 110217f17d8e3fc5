/*
 * Checks the temporary folders and file helpers against the real file system and the process
 * environment. The environment test changes variables that the whole process shares, so it takes
 * one snapshot to compare with and another to put things back at the end.
 */
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace quarnel::testing {
namespace {

namespace fs = std::filesystem;

const char* const kRedirectedVars[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                       "XDG_STATE_HOME", "XDG_CACHE_HOME"};

std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void put_env(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

// Keeps unset variables as nullopt, so comparing two snapshots also tells unset from empty.
std::map<std::string, std::optional<std::string>> snapshot() {
  std::map<std::string, std::optional<std::string>> vars;
  for (const char* name : kRedirectedVars) vars[name] = get_env(name);
  return vars;
}

bool is_inside(const fs::path& child, const fs::path& parent) {
  // The added slash stops a sibling with the same beginning from matching: /tmp/ab is not inside
  // /tmp/a.
  return child.string().starts_with(parent.string() + "/");
}

TEST(TempDir, EachIsFreshAndGoesAwayWithItsContents) {
  fs::path gone;
  {
    TempDir a;
    TempDir b;
    EXPECT_NE(a.path(), b.path());
    EXPECT_TRUE(fs::is_directory(a.path()));
    EXPECT_TRUE(fs::is_empty(a.path()));
    write_file(a.path() / "deep" / "er" / "file.txt", "x");
    // Copied out, because `a` and its path are gone when the check below runs.
    gone = a.path();
  }
  EXPECT_FALSE(fs::exists(gone));
}

TEST(TempDataRoot, RedirectsHomeAndXdgFoldersThenRestoresThem) {
  const auto original = snapshot();
  // Variables set and one unset, so both ways back are exercised; a cache folder of the
  // user's own (as CI's compiler cache sets) must not take a test's thumbnails.
  put_env("XDG_DATA_HOME", "/before/data");
  put_env("XDG_CACHE_HOME", "/before/cache");
  put_env("XDG_STATE_HOME", std::nullopt);
  // Taken after the changes above, so it holds the state that the destructor must bring back;
  // `original` is for the clean-up alone.
  const auto before = snapshot();

  fs::path root;
  {
    TempDataRoot data;
    root = data.path();
    const std::pair<const char*, fs::path> expected[] = {
        {"HOME", data.home()},
        {"XDG_DATA_HOME", data.data_home()},
        {"XDG_CONFIG_HOME", data.config_home()},
        {"XDG_STATE_HOME", data.state_home()},
        {"XDG_CACHE_HOME", data.cache_home()},
    };
    for (const auto& [name, dir] : expected) {
      SCOPED_TRACE(name);
      EXPECT_EQ(get_env(name), dir.string());
      EXPECT_TRUE(is_inside(dir, root));
      EXPECT_TRUE(fs::is_directory(dir));
    }
    EXPECT_EQ(data.default_data_root(), data.data_home() / "com.quarnel.app");
    // Puts a nested file in the folder, so the removal check covers a tree with contents.
    write_file(data.default_data_root() / "instances" / "a" / "instance.json", "{}");
  }

  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(fs::exists(root));
  for (const auto& [name, value] : original) put_env(name.c_str(), value);
}

TEST(FileHelpers, WriteCreatesParentsAndReadReturnsTheExactBytes) {
  TempDir dir;
  const fs::path file = dir.path() / "a" / "b" / "level.dat";
  // The explicit length keeps the bytes after the embedded zero, and the \r\n would reveal any
  // text-mode translation.
  const std::string bytes("\x1f\x8b\0\r\n\xff", 6);

  // Longer than the second content, so a write that failed to truncate would leave a tail behind.
  write_file(file, "a longer first version that must not survive");
  write_file(file, bytes);
  EXPECT_EQ(read_file(file), bytes);
  EXPECT_THROW(read_file(dir.path() / "missing"), std::runtime_error);
}

}  // namespace
}  // namespace quarnel::testing
