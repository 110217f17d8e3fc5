// The client jar step: reuse by exact digest, otherwise one fetch over the old file.
#include "versions/client_jar.hpp"

#include <gtest/gtest.h>

#include "versions/test_harness.hpp"

namespace quarnel::versions {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::read_file;
using testing::write_file;

class ClientJar : public ::testing::Test, protected test::InstallHarness {};

TEST_F(ClientJar, IsFetchedUnlessTheJarOnDiskHasExactlyTheDeclaredDigest) {
  const std::string jar = "client jar bytes";
  const json served = m.serve_file("/client/t-client.jar", jar);
  const std::string sha = served["sha1"];
  std::string upper = sha;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string one_byte_changed = jar;
  one_byte_changed[0] = 'C';
  // Each row gives the jar's state before the call, the declared digest, and whether a fetch is
  // expected.
  struct Row {
    const char* name;
    std::optional<std::string> on_disk;  // none: not even its folder
    std::string sha1;
    bool downloaded;
  } rows[] = {
      {"right digest", jar, sha, false},
      {"one byte changed", one_byte_changed, sha, true},
      {"missing with its folder", std::nullopt, sha, true},
      {"upper-case digest", jar, upper, true},
      {"no digest", jar, "", true},
  };
  const fs::path folder = dir.path() / "versions/9.9";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts without the folder, so a row with no file also shows that the download
    // creates it.
    fs::remove_all(folder);
    if (row.on_disk) write_file(folder / "9.9.jar", *row.on_disk);
    Downloads downloads;
    downloads.client = {served["url"], row.sha1, jar.size()};
    clear();
    auto got = install_client_jar(app, "9.9", downloads);
    ASSERT_TRUE(got) << got.error().debug();
    EXPECT_EQ(*got, row.downloaded);
    EXPECT_EQ(read_file(folder / "9.9.jar"), jar);
    EXPECT_EQ(payloads("download-progress").empty(), !row.downloaded);
  }
  Downloads downloads;
  downloads.client = {served["url"], sha, jar.size()};
  // These ids step out of the versions folder or name a nested one; they fail while the path is
  // built, before the digest or the network is used.
  for (const std::string id : {"..", "../9.9", "a/b"})
    EXPECT_FALSE(install_client_jar(app, id, downloads)) << id;
}

}  // namespace
}  // namespace quarnel::versions
