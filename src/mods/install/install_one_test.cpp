// Installing one build through the jar cache, switching mods on and off, and the store's
// placement under it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diag/log_capture.hpp"
#include "mods/install/install.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/mods_test_support.hpp"
#include "mods/store.hpp"
#include "network/client.hpp"
#include "network/digest.hpp"
#include "network/jar_cache.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods {
namespace {

namespace v = error::variants;
namespace fs = std::filesystem;
using network::test::ScopedEnv;

// Expected digests are computed from the bytes, so a test's content can change without a digest to
// update.
std::string sha(std::string_view bytes) { return network::hex_digest(network::DigestKind::Sha1, bytes); }

// Serves one jar from a local HTTP server, with the catalogue's download host mapped to it. Data
// root and instance share one temp folder by default, which is what lets the cache and the mods
// folder be joined by a hard link.
class InstallOne : public ::testing::Test {
 protected:
  InstallOne()
      : map_(network::kTestHostMapVar, "cdn.modrinth.com=" + server_.base_url()),
        no_seam_("QUARNEL_TEST_FORCE_LINK_FAILURE", std::nullopt) {
    // This path must match the path of the URL in build(); only the host is mapped.
    server_.serve_bytes("/data/x.jar", jar_);
  }

  ModVersion build(std::string filename = "x.jar") const {
    ModVersion b;
    b.source = ModSource::Modrinth;
    b.project_id = "proj";
    b.version_id = "ver";
    b.name = "Example";
    b.version_number = "1.0";
    b.primary_file.filename = std::move(filename);
    b.primary_file.url = "https://cdn.modrinth.com/data/x.jar";
    // The padding sends every install through the trimming of the published digest; the tests then
    // expect the bare one.
    b.primary_file.sha1 = " " + sha(jar_) + " ";
    b.primary_file.size = static_cast<double>(jar_.size());
    b.primary_file.distribution_allowed = true;
    return b;
  }

  Result<InstalledFile> install(const fs::path& root, ModVersion b = {}) {
    // An empty project id marks the defaulted argument, as build() always fills it in.
    if (b.project_id.empty()) b = build();
    // No name is given, so the row takes the build's own, "Example". The empty sink shows that an
    // install needs no listener.
    return install_one(root, inst(), std::move(b), std::nullopt, {});
  }

  fs::path inst() const { return dir_.path() / "instances" / "a"; }
  fs::path dest() const { return mods_dir(inst()) / "x.jar"; }

  const std::string jar_ = "the jar's bytes";
  // Must stay above map_: members are built in declaration order, and map_ needs the server's
  // address.
  testing::HttpFixture server_;
  ScopedEnv map_;
  // Set to no value, so that a setting from the outer environment cannot force copies in the tests
  // that expect links.
  ScopedEnv no_seam_;
  testing::TempDir dir_;
};

// The first install downloads, links and records; the second finds everything in place and must
// change nothing.
TEST_F(InstallOne, LinksFromTheCacheAndRecordsTheRow) {
  auto done = install(dir_.path());
  ASSERT_TRUE(done) << done.error().debug();
  EXPECT_EQ(done->placement, Placement::Linked);
  EXPECT_EQ(done->fetched, instances::Fetched::Downloaded);
  EXPECT_EQ(done->sha1, sha(jar_));
  struct stat st {};
  ASSERT_EQ(::stat(dest().c_str(), &st), 0);
  // Two names for one inode: the cache's file and the instance's. A copy would count 1.
  EXPECT_EQ(st.st_nlink, 2u);
  // The cache's copy cannot be written through the instance's link.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  auto rows = read_installed_registry(inst());
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->mods.size(), 1u);
  EXPECT_EQ(rows->mods[0].name, "Example");
  EXPECT_EQ(rows->mods[0].sha1, sha(jar_));

  // Twice: the same bytes are already in place, one row stays.
  auto again = install(dir_.path());
  ASSERT_TRUE(again);
  // An empty placement means that this call put no file there, which is also what keeps take_back
  // from deleting it.
  EXPECT_FALSE(again->placement);
  EXPECT_EQ(again->fetched, instances::Fetched::Cached);
  EXPECT_EQ(read_installed_registry(inst())->mods.size(), 1u);
  // One request for two installs: the second was answered from the cache.
  EXPECT_EQ(server_.request_count("/data/x.jar"), 1u);
}

TEST_F(InstallOne, CopiesWithOneLogLineWhenNoLinkCanBeMade) {
  {
    // Overrides the fixture's no_seam_ for this block only, so the second half meets a real link
    // failure.
    ScopedEnv seam("QUARNEL_TEST_FORCE_LINK_FAILURE", "1");
    diag::LogCapture log;
    auto done = install(dir_.path());
    ASSERT_TRUE(done) << done.error().debug();
    EXPECT_EQ(done->placement, Placement::Copied);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("store: hardlink "), std::string::npos);
    EXPECT_NE(log.lines()[0].find("(forced link failure (test seam)); falling back to a copy"),
              std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(dest().c_str(), &st), 0);
    // A count of 1 shows that the jar shares no inode with the cache.
    EXPECT_EQ(st.st_nlink, 1u);
  }
  // A cache on another file system: link(2) fails with EXDEV, and a copy follows.
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  testing::TempDir other;  // under the system temp folder
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path shm_root = fs::path("/dev/shm") / ("quarnel-cache-" + std::to_string(::getpid()));
  fs::create_directories(shm_root);
  // Jar and row from the first half must go; an identical file in place would leave nothing to
  // copy and no placement to check.
  fs::remove(dest());
  ASSERT_TRUE(remove_installed(inst(), sha(jar_)));
  diag::LogCapture log;
  // Only the data root moves; inst() stays in the temp folder.
  auto done = install(shm_root);
  // Cleaned up before the assertions, since a failed ASSERT returns at once and would leave the
  // folder behind.
  fs::remove_all(shm_root);
  ASSERT_TRUE(done) << done.error().debug();
  EXPECT_EQ(done->placement, Placement::Copied);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("falling back to a copy"), std::string::npos);
}

// Three refusals in a row on one instance: a name conflict, then an unwritable registry with the
// jar already there, then the same registry with the jar placed by the call itself.
TEST_F(InstallOne, RefusalsMoveNoFile) {
  // A different jar under the name: both digests, nothing touched.
  testing::write_file(dest(), "someone else's jar");
  auto conflict = install(dir_.path());
  ASSERT_FALSE(conflict);
  const auto* c = conflict.error().get<v::ModsFilenameConflict>();
  ASSERT_NE(c, nullptr) << conflict.error().debug();
  EXPECT_EQ(c->existing_sha, sha("someone else's jar"));
  EXPECT_EQ(c->incoming_sha, sha(jar_));
  EXPECT_EQ(testing::read_file(dest()), "someone else's jar");
  // The conflict is found before any row is written, so not even an empty registry file appears.
  EXPECT_FALSE(fs::exists(registry_file_path(inst())));

  // A registry that cannot be written: an identical file already there stays...
  testing::write_file(dest(), jar_);
  // A plain file on the folder's path stops the registry write even for a user whom permission
  // bits would not stop.
  testing::write_file(inst() / "quarnel", "a file where the folder belongs");
  auto kept = install(dir_.path());
  ASSERT_FALSE(kept);
  EXPECT_NE(kept.error().get<v::ModsInstancePath>(), nullptr) << kept.error().debug();
  EXPECT_EQ(testing::read_file(dest()), jar_);
  // ...while a file this call placed is taken back, and a failed take-back is one log line.
  fs::remove(dest());
  // The registry is still blocked from above, so the jar is placed first and the row fails after
  // it.
  auto taken = install(dir_.path());
  ASSERT_FALSE(taken);
  EXPECT_FALSE(fs::exists(dest()));
  {
    // Makes removal of this one path fail while in scope, so the take-back itself goes wrong. The
    // install still answers with an error, and the failed cleanup adds only the log line.
    test::FileFault held("remove", dest());
    diag::LogCapture log;
    ASSERT_FALSE(install(dir_.path()));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("install_one: could not clean up "), std::string::npos);
  }
}

TEST(VetPrimaryFile, ChecksNameThenDistributionThenSha) {
  struct Case {
    std::string filename;
    bool allowed;
    std::optional<std::string> sha1;
    std::string kind;  // the error's kind, or the SHA-1 answered
  };
  // The order of the checks shows in the row that has neither permission nor digest: it answers
  // mods_distribution_disabled. " ABcd\t" is trimmed and lowered to "abcd", and passes with four
  // characters, so the digest's length is not checked here. "C:mod.jar" is refused because Windows
  // reads "C:" as a drive.
  const std::vector<Case> cases = {
      {"C:mod.jar", true, "ab", "mods_unsafe_filename"},
      {"a\\b.jar", true, "ab", "mods_unsafe_filename"},
      {"a/b.jar", true, "ab", "mods_unsafe_filename"},
      {"x/", true, "ab", "mods_unsafe_filename"},
      {".", true, "ab", "mods_unsafe_filename"},
      {"..", true, "ab", "mods_unsafe_filename"},
      {"", true, "ab", "mods_unsafe_filename"},
      {"ok.jar", false, std::nullopt, "mods_distribution_disabled"},
      {"ok.jar", true, "   ", "mods_sha1_unavailable"},
      {"ok.jar", true, std::nullopt, "mods_sha1_unavailable"},
      {"ok.jar", true, " ABcd\t", "abcd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filename);
    ModVersion b;
    // Not the default source, so the platform named in the distribution error must come from the
    // build.
    b.source = ModSource::Curseforge;
    b.project_id = "7";
    b.primary_file.filename = c.filename;
    b.primary_file.distribution_allowed = c.allowed;
    b.primary_file.sha1 = c.sha1;
    auto vetted = vet_primary_file(b);
    if (vetted) {
      // Both branches compare with the same column, so a row that passes when it should be refused
      // fails here: it answers "ab" where an error kind is expected.
      EXPECT_EQ(*vetted, c.kind);
    } else {
      EXPECT_EQ(vetted.error().tag(), c.kind);
      if (const auto* d = vetted.error().get<v::ModsDistributionDisabled>()) {
        EXPECT_EQ(d->platform, "curseforge");
      }
    }
  }
}

// One enabled jar with its row in the registry, ready to be switched off and on.
class Toggle : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_file(mods_dir(inst()) / "a.jar", "A");
    // Listing is what records the row for a jar found in the folder; without this call
    // set_mod_enabled would find no mod under the digest.
    ASSERT_TRUE(list_installed(inst()));
  }
  fs::path inst() const { return dir_.path() / "inst"; }
  testing::TempDir dir_;
};

TEST_F(Toggle, RenamesAndFlipsTheRow) {
  const std::string id = sha("A");
  ASSERT_TRUE(set_mod_enabled(inst(), id, false));
  EXPECT_TRUE(fs::exists(mods_dir(inst()) / "a.jar.disabled"));
  EXPECT_FALSE(fs::exists(mods_dir(inst()) / "a.jar"));
  EXPECT_FALSE(read_installed_registry(inst())->mods.at(0).enabled);
  ASSERT_TRUE(set_mod_enabled(inst(), id, false));  // already off: nothing to rename
  std::string upper = id;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // An upper-case digest must find the row that is stored in lower case.
  ASSERT_TRUE(set_mod_enabled(inst(), upper, true));
  EXPECT_TRUE(fs::exists(mods_dir(inst()) / "a.jar"));
  EXPECT_TRUE(read_installed_registry(inst())->mods.at(0).enabled);

  // A well-formed digest without a row is an error here, while remove_installed_jar accepts one
  // quietly.
  auto unknown = set_mod_enabled(inst(), std::string(40, '0'), false);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().tag(), "mods_not_found");
}

TEST_F(Toggle, NeverReplacesAFileUnderTheWantedNameNorMovesALockedOne) {
  // Both names taken: the toggle must not destroy the other file.
  testing::write_file(mods_dir(inst()) / "a.jar.disabled", "another A");
  auto both = set_mod_enabled(inst(), sha("A"), false);
  ASSERT_FALSE(both);
  const auto* c = both.error().get<v::ModsFilenameConflict>();
  ASSERT_NE(c, nullptr) << both.error().debug();
  // The digest reported is that of the file in the way, not of the mod being switched.
  EXPECT_EQ(c->existing_sha, sha("another A"));
  EXPECT_EQ(testing::read_file(mods_dir(inst()) / "a.jar"), "A");
  EXPECT_EQ(testing::read_file(mods_dir(inst()) / "a.jar.disabled"), "another A");
  // Frees the wanted name, so that the next call gets past the conflict check and reaches the
  // rename.
  fs::remove(mods_dir(inst()) / "a.jar.disabled");

  test::FileFault held("rename", mods_dir(inst()) / "a.jar");
  auto locked = set_mod_enabled(inst(), sha("A"), false);
  ASSERT_FALSE(locked);
  const auto* p = locked.error().get<v::ModsInstancePath>();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->path, (mods_dir(inst()) / "a.jar").string());
  // The flag still says enabled after the failed rename, so the row and the file name agree.
  EXPECT_TRUE(read_installed_registry(inst())->mods.at(0).enabled);
}

TEST(RemoveInstalledJar, DeletesTheEnabledNameFirstThenTheRows) {
  testing::TempDir dir;
  const fs::path inst = dir.path() / "inst";
  testing::write_file(mods_dir(inst) / "a.jar", "A");
  ASSERT_TRUE(list_installed(inst));
  // Written after the listing, so both names exist when the removal has to choose one.
  testing::write_file(mods_dir(inst) / "a.jar.disabled", "A");
  ASSERT_TRUE(remove_installed_jar(inst, sha("A")));
  EXPECT_FALSE(fs::exists(mods_dir(inst) / "a.jar"));
  // Only the first name found is deleted; the disabled twin stays although its bytes are the same.
  EXPECT_TRUE(fs::exists(mods_dir(inst) / "a.jar.disabled"));
  ASSERT_TRUE(remove_installed_jar(inst, std::string(40, '1')));  // no row: nothing touched
}

// Covers the store's helpers in turn: temp names, stamp ids, file digests and atomic writes.
TEST(Store, TempNamesStampIdsAndDigests) {
  auto first = temp_sibling("/x/installed-mods.json");
  auto second = temp_sibling("/y/other");
  ASSERT_TRUE(first && second);
  const std::string prefix = "installed-mods.json.quarnel-tmp." + std::to_string(::getpid()) + ".";
  ASSERT_TRUE(first->filename().string().starts_with(prefix));
  const auto n = std::stoull(first->filename().string().substr(prefix.size()));
  // The number comes from one counter for all destinations: if the first name ends in 7, the next
  // ends in 8, although folder and file differ.
  EXPECT_TRUE(second->filename().string().ends_with("." + std::to_string(n + 1)));
  // "/x/.." does have a last component, "..", but it names a folder and is refused like the empty
  // ones.
  for (const char* bad : {"", "/", "/x/.."}) {
    auto none = temp_sibling(bad);
    ASSERT_FALSE(none) << bad;
    EXPECT_EQ(none.error().details(), "destination has no file name");
  }

  const auto now = std::chrono::system_clock::now();
  const std::string id = new_stamp_id(now);
  // The id starts with the time in milliseconds, so parsing gives back the moment it was made
  // from.
  EXPECT_EQ(parse_stamp_id(id), unix_millis(now));
  struct Case {
    const char* text;
    std::optional<std::uint64_t> number;
  };
  // Accepted are decimal digits, a dash and exactly eight lower-case hex digits. Leading zeros are
  // fine: "0000-0123abcd" gives 0. The 20-digit number would still fit an unsigned 64-bit integer
  // but is refused, so the limit lies below that type's range.
  for (const Case c : {Case{"0000-0123abcd", 0}, Case{"12-abcdef01", 12}, Case{"-abcdef01", std::nullopt},
                       Case{"12345678901234567890-abcdef01", std::nullopt},
                       Case{"+1-abcdef01", std::nullopt}, Case{"1-ABCDEF01", std::nullopt},
                       Case{"1-abcdef0", std::nullopt}, Case{"1-abcdef012", std::nullopt},
                       Case{"1-abcdef01-kept", std::nullopt}, Case{"1abcdef01", std::nullopt}}) {
    EXPECT_EQ(parse_stamp_id(c.text), c.number) << c.text;
  }
  // Times before 1970 are held at 0; as an unsigned number, -5000 would wrap to a huge one.
  EXPECT_EQ(unix_millis(std::chrono::system_clock::time_point(std::chrono::seconds(-5))), 0u);

  testing::TempDir dir;
  testing::write_file(dir.path() / "empty", "");
  EXPECT_EQ(sha1_file(dir.path() / "empty").value(), sha(""));
  // A missing file is a successful answer without a digest, distinct from an empty file, which has
  // one.
  EXPECT_EQ(sha1_file(dir.path() / "missing").value(), std::nullopt);

  // A write into a missing folder names the destination and leaves nothing.
  auto missing = write_atomic(dir.path() / "no" / "file", "x");
  ASSERT_FALSE(missing);
  // The error carries the path the caller asked for, not the temporary name beside it.
  EXPECT_EQ(missing.error().path, dir.path() / "no" / "file");
  ASSERT_TRUE(write_atomic(dir.path() / "file", "new"));
  EXPECT_EQ(testing::read_file(dir.path() / "file"), "new");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  // Just "empty" and "file": a leftover temporary file or a created "no" folder would raise the
  // count.
  EXPECT_EQ(entries, 2u);
}

}  // namespace
}  // namespace quarnel::mods
