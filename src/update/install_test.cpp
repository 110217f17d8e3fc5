/*
 * Tests unpacking, the prefix layout and the whole in-app install against a local HTTP fixture
 * that serves forged but consistently signed releases. The Install fixture lays out a prefix
 * running 0.28.0, serves 0.29.0 and passes seams that record the start and exit requests instead
 * of acting on them. Each test then looks at the files, the phase events and those records. The
 * tests cover a full update, refusals before and after the switch, and the cases that end before a
 * download.
 */
#include "update/install.hpp"

#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "ipc/events.hpp"
#include "network/allowlist.hpp"
#include "network/client.hpp"
#include "network/download_progress.hpp"
#include "network/test_support.hpp"
#include "support/http_fixture.hpp"
#include "support/release_fixture.hpp"
#include "support/sigstore_forge.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"
#include "update/prefix.hpp"
#include "update/verify.hpp"

namespace quarnel::update {
namespace {

namespace fs = std::filesystem;
using network::test::ScopedEnv;

using testing::archive_file;
using testing::archive_folder;
using testing::archive_link;
using testing::archive_special;
using testing::ArchiveEntry;
using testing::stand_in_program;
using testing::tar_gz;

// The release is 0.29.0 in each case; claims is what its program prints for --version, so another
// value makes a copy that fails the start check.
std::string release_archive(const std::string& claims) {
  return testing::release_archive("0.29.0", claims);
}

TEST(ReleaseArchive, UnpacksUnderTheTopFolderAndRefusesUnsafeEntries) {
  testing::TempDir dir;
  // The archive's single top folder is dropped: its share/readme lands directly under "good".
  ASSERT_TRUE(unpack_release_archive(release_archive("0.29.0"), dir.path() / "good"));
  EXPECT_EQ(testing::read_file(dir.path() / "good" / "share" / "readme"), "hello");
  EXPECT_EQ(fs::status(dir.path() / "good" / "bin" / "quarnel").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
  EXPECT_EQ(fs::read_symlink(dir.path() / "good" / "lib"), "share");

  // In order: an absolute path, a climb out with "..", two top folders, links leading outside by a
  // relative and an absolute target, writing through a link in two ways, and two entries that are
  // neither file, folder nor link.
  const std::vector<std::vector<ArchiveEntry>> unsafe = {
      {archive_file("/etc/evil", "x")},
      {archive_file("q/../../evil", "x")},
      {archive_file("q/a", "x"), archive_file("r/b", "x")},
      {archive_link("q/out", "../../evil")},
      {archive_link("q/abs", "/tmp")},
      {archive_link("q/d", "."), archive_file("q/d/../../evil", "x")},
      {archive_link("q/loop", "sub"), archive_folder("q/sub/"),
       archive_file("q/loop/x", "through a link")},
      {archive_special("q/fifo", AE_IFIFO)},
      {archive_special("q/dev", AE_IFCHR)},
  };
  int n = 0;
  for (const auto& entries : unsafe) {
    // Each case gets its own target, so a leftover from one cannot hide or cause a failure in the
    // next.
    const fs::path target = dir.path() / ("bad" + std::to_string(n++));
    auto unpacked = unpack_release_archive(tar_gz(entries), target);
    ASSERT_FALSE(unpacked) << entries.back().name;
    EXPECT_NE(unpacked.error().get<error::variants::UpdateInstallFailed>(), nullptr);
    // A refusal must remove the target as well, including entries unpacked before the bad one.
    EXPECT_FALSE(fs::exists(target)) << entries.back().name;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "evil"));
  EXPECT_FALSE(unpack_release_archive("not an archive", dir.path() / "junk"));
  EXPECT_FALSE(fs::exists(dir.path() / "junk"));
}

// Installs 0.28.0 and then 0.29.0 into one prefix; the second must move `current` and leave the
// first version's folder in place.
TEST(InstallIntoPrefix, MakesTheLayoutAndSwitchesCurrentOnASecondInstall) {
  testing::TempDir dir;
  const fs::path unpacked = dir.path() / "quarnel-0.28.0-linux-x86_64";
  testing::write_file(unpacked / "bin" / "quarnel", stand_in_program("0.28.0"));
  const fs::path prefix = dir.path() / "prefix";
  const fs::path home = dir.path() / "home";
  const fs::path data = home / ".local" / "share";
  ASSERT_TRUE(install_into_prefix(unpacked, prefix, "0.28.0", home, data));
  EXPECT_EQ(current_version(prefix), "0.28.0");
  EXPECT_EQ(testing::read_file(prefix / "current" / "bin" / "quarnel"), stand_in_program("0.28.0"));
  // Both this link and the desktop entry's Exec line go through `current`, so a later switch needs
  // no change to either.
  EXPECT_EQ(fs::read_symlink(home / ".local" / "bin" / "quarnel"),
            prefix / "current" / "bin" / "quarnel");
  const std::string entry = testing::read_file(data / "applications" / "quarnel.desktop");
  EXPECT_NE(entry.find("Exec=" + (prefix / "current" / "bin" / "quarnel").string() + " %U\n"),
            std::string::npos)
      << entry;
  // The same program counts as installed only by where it lies: under versions/ of a prefix, not
  // in the unpacked folder.
  EXPECT_TRUE(prefix_of_executable(prefix / "versions" / "0.28.0" / "bin" / "quarnel"));
  EXPECT_FALSE(prefix_of_executable(unpacked / "bin" / "quarnel"));

  // Reuses the unpacked folder with a program that now reports 0.29.0.
  testing::write_file(unpacked / "bin" / "quarnel", stand_in_program("0.29.0"));
  ASSERT_TRUE(install_into_prefix(unpacked, prefix, "0.29.0", home, data));
  EXPECT_EQ(current_version(prefix), "0.29.0");
  EXPECT_TRUE(fs::exists(prefix / "versions" / "0.28.0"));
}

// A running 0.28.0 in its own prefix with 0.29.0 on offer. Tests call serve again to change the
// offer and adjust a copy of seams() to change the surroundings.
class Install : public ::testing::Test {
 protected:
  static constexpr const char* kHost = "releases.example.test";
  void SetUp() override {
    // Both event types are installed because the install emits phases and download progress; the
    // listener keeps the phases only.
    ipc::install_events<UpdateInstallPhase, network::DownloadProgress>();
    listener = events.subscribe([this](std::string_view event, const std::string& payload) {
      if (event != "update-install-phase") return;
      // The busy test runs an install on a second thread, so phases is written and read under the
      // mutex.
      std::lock_guard lock(m);
      phases.push_back(nlohmann::json::parse(payload).at("phase").get<std::string>());
    });
    // The running copy: versions/0.28.0 of a prefix whose current names it.
    fs::create_directories(prefix / "versions" / "0.28.0" / "bin");
    testing::write_file(prefix / "versions" / "0.28.0" / "bin" / "quarnel",
                        stand_in_program("0.28.0"));
    // The link target is relative and resolves from the prefix folder, giving
    // prefix/versions/0.28.0.
    fs::create_directory_symlink("versions/0.28.0", prefix / "current");
    serve("v0.29.0", release_archive("0.29.0"), "0.29.0");
  }
  // The listener captures this, so it has to go before the fixture's members do.
  void TearDown() override { events.unsubscribe(listener); }

  // tag is what the host announces and signed_tag what the signature's identity names. Passing
  // different values gives a well-formed bundle that belongs to another release.
  void serve(const std::string& tag, const std::string& archive, const std::string& signed_tag) {
    testing::serve_release(fixture, forge,
                           {.tag = tag,
                            .version = "0.29.0",
                            .archive = archive,
                            .identity = release_identity(signed_tag)});
  }

  // Uses the forge's own root and clock, so its signatures verify whatever the real date is. start
  // only records its arguments and reports success.
  InstallSeams seams() {
    return InstallSeams{
        .exe = prefix / "versions" / "0.28.0" / "bin" / "quarnel",
        .host = kHost,
        .running = "0.28.0",
        .installer_suffix = "-linux-x86_64.tar.gz",
        .root_json = forge.trusted_root(),
        .now = [this] { return forge.now(); },
        .start =
            [this](const fs::path& program, const std::vector<std::string>& args) -> Result<void> {
          started_program = program;
          started_args = args;
          return {};
        },
        .exit = [this] { ++exits; },
        .own_args = {"--headless"}};
  }
  std::vector<std::string> seen_phases() {
    std::lock_guard lock(m);
    return phases;
  }

  // Declaration order counts: prefix and app use dir, and map needs fixture.base_url(), so each
  // comes after what it reads.
  testing::TempDir dir;
  fs::path prefix = dir.path() / "prefix";
  ipc::EventHub events;
  core::App app{data_root::DataRoot(dir.path() / "data"), events};
  testing::SigstoreForge forge{1'760'000'000};
  testing::HttpFixture fixture;
  ScopedEnv allow{network::kExtraAllowedHostsVar, std::string(kHost) + ",127.0.0.1"};
  // Sends requests for kHost to the local fixture, so the install code runs with an ordinary host
  // name.
  ScopedEnv map{network::kTestHostMapVar, std::string(kHost) + "=" + fixture.base_url()};
  std::uint64_t listener = 0;
  std::mutex m;
  std::vector<std::string> phases;
  fs::path started_program;
  std::vector<std::string> started_args;
  int exits = 0;
};

// The complete path: the new version becomes current, the old one stays for a rollback, and the
// start and exit seams are used as the live ones would be.
TEST_F(Install, SwitchesCurrentKeepsThePreviousAndStartsTheNewCopy) {
  auto installed = run_update_install(app, seams());
  ASSERT_TRUE(installed) << installed.error().message();
  // An exact comparison, so a missing, repeated or reordered phase fails.
  EXPECT_EQ(seen_phases(), (std::vector<std::string>{"downloading", "verifying", "launching"}));
  EXPECT_EQ(current_version(prefix), "0.29.0");
  EXPECT_TRUE(fs::exists(prefix / "versions" / "0.28.0" / "bin" / "quarnel"));
  EXPECT_EQ(testing::read_file(prefix / "versions" / "0.29.0" / "share" / "readme"), "hello");
  EXPECT_EQ(started_program, prefix / "current" / "bin" / "quarnel");
  // The install runs inside the test process, so the pid passed on is the test's own, followed by
  // the arguments from own_args.
  EXPECT_EQ(started_args,
            (std::vector<std::string>{"--after-update", std::to_string(::getpid()), "--headless"}));
  EXPECT_EQ(exits, 1);
  struct stat st {};
  ASSERT_EQ(::stat(app.data_root().updates_dir().c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: owner only.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The temporary folder must have been renamed into place, with nothing left beside the versions.
  for (const auto& e : fs::directory_iterator(prefix / "versions")) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".incoming-")) << e.path();
  }

  // The detached start really runs the new copy with those arguments.
  ASSERT_TRUE(start_detached(started_program, started_args));
  const fs::path mark = prefix / "current" / "started";
  const std::string expected = "--after-update " + std::to_string(::getpid()) + " --headless\n";
  // start_detached does not wait, so the test polls. It compares the contents too, since the file
  // can exist before its line is written.
  EXPECT_TRUE(testing::wait_until([&] { return fs::exists(mark) && testing::read_file(mark) == expected; }))
      << (fs::exists(mark) ? testing::read_file(mark) : "no mark");
}

// The three cases stop at different points: the signature check before unpacking, the start check
// after `current` was switched, and the unpacking itself. The second therefore proves the
// rollback, the others that no switch took place.
TEST_F(Install, RefusalsLeaveThePreviousVersionCurrent) {
  struct Case {
    const char* name;
    std::string tag, archive, signed_tag;
    std::string details_start;
  };
  const Case cases[] = {
      {"bundle for another tag", "v0.29.0", release_archive("0.29.0"), "0.28.0",
       "cosign verify: identity mismatch"},
      {"a new copy whose --version lies", "v0.29.0", release_archive("0.28.0"), "0.29.0",
       "the new version did not start"},
      {"an archive with an unsafe entry", "v0.29.0",
       tar_gz({archive_file("q/bin/quarnel", stand_in_program("0.29.0"), 0755),
               archive_file("q/../evil", "x")}),
       "0.29.0",
       "unsafe archive entry: q/../evil"},
  };
  for (const auto& c : cases) {
    serve(c.tag, c.archive, c.signed_tag);
    auto installed = run_update_install(app, seams());
    ASSERT_FALSE(installed) << c.name;
    const std::string details = installed.error().message();
    // Searches within the message, as the details may stand inside a longer text.
    EXPECT_NE(details.find(c.details_start), std::string::npos) << c.name << ": " << details;
    EXPECT_EQ(current_version(prefix), "0.28.0") << c.name;
    EXPECT_EQ(exits, 0) << c.name;
    // Neither start nor exit may be requested after a refusal; otherwise the running copy would
    // end without a working successor.
    EXPECT_TRUE(started_program.empty()) << c.name;
    EXPECT_FALSE(fs::exists(prefix / "versions" / "evil"));
    for (const auto& e : fs::directory_iterator(prefix / "versions")) {
      EXPECT_FALSE(e.path().filename().string().starts_with(".incoming-")) << c.name;
    }
  }
}

// Three ways to end early: nothing newer, a program outside a prefix, and an install already
// running.
TEST_F(Install, UpToDateOutsideAPrefixAndBusy) {
  serve("v0.28.0", release_archive("0.28.0"), "0.28.0");
  auto same = run_update_install(app, seams());
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_TRUE(seen_phases().empty());
  // Being up to date is settled before the updates folder is made.
  EXPECT_FALSE(fs::exists(app.data_root().updates_dir()));

  auto elsewhere = seams();
  elsewhere.exe = dir.path() / "bin" / "quarnel";
  // Counted before and after, to show that a copy outside a prefix is refused without a single
  // request, the release check included.
  const auto requests = fixture.requests().size();
  auto refused = run_update_install(app, elsewhere);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().get<error::variants::UpdateInstallFailed>()->details,
            "in-app install is not supported for this installation");
  EXPECT_EQ(fixture.requests().size(), requests);

  // A second install while one downloads is refused at once.
  serve("v0.29.0", release_archive("0.29.0"), "0.29.0");
  // Holds the first install in its download long enough for the second call to meet it.
  fixture.delay("/a", std::chrono::milliseconds(700));
  std::thread first([&] { (void)run_update_install(app, seams()); });
  while (fixture.request_count("/a") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // By now a request for /a has arrived, so the first install surely holds the flag.
  auto second = run_update_install(app, seams());
  // Joined before the assertions: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the process.
  first.join();
  ASSERT_FALSE(second);
  const auto* blocked = second.error().get<error::variants::UpdateBlocked>();
  ASSERT_NE(blocked, nullptr);
  EXPECT_EQ(blocked->block, data_root::RestartBlock::Busy);
  // The refused call did not disturb the first install, which ran to its end.
  EXPECT_EQ(current_version(prefix), "0.29.0");
}

}  // namespace
}  // namespace quarnel::update
