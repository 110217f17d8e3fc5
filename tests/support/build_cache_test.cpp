#include "support/build_cache.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "support/temp_dir.hpp"

namespace quarnel::testing {
namespace {

namespace fs = std::filesystem;

TEST(BuildCache, BuildsOnceForTheSameFilesAndScriptAndLeavesNothingOfAFailure) {
  // A fresh key, so an earlier run's folder cannot stand in for this one's build.
  const std::string nonce = std::to_string(std::random_device{}());
  const std::string script = "cat in.txt >> runs.txt";
  const fs::path first = built_folder({{"in.txt", "a" + nonce + "\n"}}, script);
  const fs::path again = built_folder({{"in.txt", "a" + nonce + "\n"}}, script);
  EXPECT_EQ(first, again);
  EXPECT_EQ(read_file(again / "runs.txt"), "a" + nonce + "\n");  // the script ran once

  const fs::path other = built_folder({{"in.txt", "b" + nonce + "\n"}}, script);
  EXPECT_NE(other, first);
  EXPECT_EQ(read_file(other / "runs.txt"), "b" + nonce + "\n");
  const fs::path other_script = built_folder({{"in.txt", "a" + nonce + "\n"}}, script + " ");
  EXPECT_NE(other_script, first);

  EXPECT_THROW(built_folder({{"in.txt", nonce}}, "exit 3"), std::runtime_error);
  // (other test processes may be building beside this one)
  const std::string ours = "building-" + std::to_string(::getpid()) + "-";
  for (const auto& entry : fs::directory_iterator(first.parent_path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(ours)) << entry.path();
  for (const auto& dir : {first, other, other_script}) fs::remove_all(dir);
}

}  // namespace
}  // namespace quarnel::testing
