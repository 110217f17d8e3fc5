/*
 * Exercises the marker verdicts, the sync runs and the enrolment of new instances against real
 * files in temporary directories. The marker tests use a live child process as the lost game, or a
 * probe that gives a fixed answer. The sync tests build an instance with Root, damage one chosen
 * file and then check both the returned failure and the record left on disk. Steps within a test
 * build on the files the previous step left, so their order matters.
 */
#include "settings_sync/engine/hooks.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "instances/settings/app_file.hpp"
#include "settings_sync/engine/engine.hpp"
#include "settings_sync/engine/records.hpp"
#include "settings_sync/marker.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::settings_sync {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using testing::read_file;
using testing::write_file;

// A process whose executable is called "java": a copy of sleep, left running like a game the
// launcher lost track of.
struct LeftoverJava {
  pid_t pid = -1;
  explicit LeftoverJava(const fs::path& dir) {
    const fs::path java = dir / "jre" / "bin" / "java";
    fs::create_directories(java.parent_path());
    // A real copy, because the probe goes by the image path, which has to hold "java"; the name
    // passed as argv[0] would not be enough.
    fs::copy_file("/bin/sleep", java);
    fs::permissions(java, fs::perms::owner_all);
    // The child becomes the copy and sleeps for 30 seconds. Should the exec fail, _exit ends it at
    // once, so that it does not run on as a second test process.
    pid = ::fork();
    if (pid == 0) {
      ::execl(java.c_str(), "java", "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  // Waiting after the kill reaps the child; otherwise it would linger as a zombie that still holds
  // its pid.
  ~LeftoverJava() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

void write_marker(const fs::path& inst, std::uint32_t pid, std::string session) {
  write_file(running_marker_path(inst), render_marker({pid, 1, std::move(session)}));
}

// One marker path serves all steps, so the checks on whether the file exists also set up the state
// the next step starts from.
TEST(RunningMarker, Verdicts) {
  testing::TempDir tmp;
  const fs::path inst = tmp.path() / "inst";
  const fs::path marker = running_marker_path(inst);
  EXPECT_EQ(*running_marker_read(inst, is_java_process), MarkerState::Clear);

  write_marker(inst, 1, launcher_session_id());  // this run's own, whatever the pid: stale
  EXPECT_EQ(*running_marker_read(inst, is_java_process), MarkerState::Clear);
  EXPECT_FALSE(fs::exists(marker));

  // The test's own pid belongs to a living process, which shows that being alive is not enough: a
  // pid reused by something other than java counts as gone.
  write_marker(inst, static_cast<std::uint32_t>(::getpid()), "earlier run");  // not java
  EXPECT_EQ(*running_marker_read(inst, is_java_process), MarkerState::Clear);
  EXPECT_FALSE(fs::exists(marker));

  {
    // The wait below polls up to 500 times, 2 ms apart, so about one second at the least before it
    // gives up.
    LeftoverJava java(tmp.path());
    // Wait until the child runs the copy, not this test binary.
    for (int i = 0; i < 500 && is_java_process(static_cast<std::uint32_t>(java.pid)) != ProbeAnswer::Alive; ++i)
      ::usleep(2000);
    write_marker(inst, static_cast<std::uint32_t>(java.pid), "earlier run");
    EXPECT_EQ(*running_marker_read(inst, is_java_process), MarkerState::Alive);
    EXPECT_TRUE(fs::exists(marker));
    // Confirmed as closed, yet refused, because the probe still sees the process.
    const auto refused = apply_marker_policy(inst, true, is_java_process);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().get<v::SettingsSyncGameRunning>());
  }

  // Content that does not parse cannot be called stale, so without a confirmation the marker has
  // to survive both the read and the policy.
  write_file(marker, "not json");
  EXPECT_EQ(*running_marker_read(inst, is_java_process), MarkerState::Unknown);
  const auto ask = apply_marker_policy(inst, false, is_java_process);
  ASSERT_FALSE(ask);
  EXPECT_TRUE(ask.error().get<v::SettingsSyncAskGameClosed>());
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_TRUE(apply_marker_policy(inst, true, is_java_process));
  EXPECT_FALSE(fs::exists(marker));

  // The pid is arbitrary here: the probe passed in answers without looking it up.
  write_marker(inst, 77, "earlier run");
  EXPECT_EQ(*running_marker_read(inst, [](std::uint32_t) { return ProbeAnswer::CannotTell; }), MarkerState::Unknown);
}

// The member order matters, since root is built from tmp and inst from root. The ready-made facts
// spare the tests that pass them a client jar.
struct Root {
  testing::TempDir tmp;
  fs::path root = tmp.path() / "root";
  fs::path inst = root / "instances" / "a";
  GameVersionFacts facts{"1.21", FactsState::Release, 3953, ReleaseFlag::Yes, LoaderKind::Vanilla};
  fs::path game(Kind kind) const { return inst / ".minecraft" / game_file_name(kind); }
  // Writes a fresh record with the given kinds enabled and still to join, replacing an earlier
  // one. The ASSERT leaves only this helper, not the calling test.
  void sidecar(std::initializer_list<Kind> kinds, std::optional<SyncFailure> last = std::nullopt) {
    Sidecar record;
    for (Kind k : kinds) record.set(k, {true, Join::UseShared});
    record.last_error = last;
    ASSERT_TRUE(write_sync_settings(inst, record));
  }
  // Needs a record that exists and parses, as both layers are dereferenced unchecked.
  Sidecar read() const { return **read_sync_settings(inst); }
};

std::string one_server() {
  worlds::SyncServerEntry e;
  e["ip"] = nbt::Tag{std::string("alpha")};
  return *servers_dat_bytes({e});
}

// Hotbars is third of four: the two kinds before it must finish and be stored as Done, and Options
// after it must remain untouched.
TEST(ApplySync, AfterExitStopsAtTheFailingKindAndRecordsIt) {
  Root r;
  r.sidecar({Kind::Servers, Kind::History, Kind::Hotbars, Kind::Options});
  write_file(r.game(Kind::Servers), one_server());
  write_file(r.game(Kind::History), "/time set day\n");
  write_file(r.game(Kind::Hotbars), "not nbt");
  write_file(r.game(Kind::Options), "version:3953\nfov:0.5\n");
  // Put there to show that the marker is removed even though the sync fails.
  write_marker(r.inst, 1, launcher_session_id());
  const auto failure = sync_after_exit(r.root, r.inst, r.facts);
  ASSERT_TRUE(failure);
  EXPECT_EQ(*failure, (SyncFailure{Kind::Hotbars, SyncFile::Game, FileReason::Damaged}));
  const Sidecar after = r.read();
  EXPECT_EQ(after.last_error, failure);
  EXPECT_EQ(after.state(Kind::Servers).join, Join::Done);
  EXPECT_EQ(after.state(Kind::History).join, Join::Done);
  EXPECT_EQ(after.state(Kind::Options).join, Join::UseShared);  // not tried
  // A missing baseline confirms that Options was not even started, beyond its join state being
  // unchanged.
  EXPECT_FALSE(fs::exists(sync_record_path(r.inst, Kind::Options, RecordWhich::Baseline)));
  EXPECT_TRUE(fs::exists(r.root / "shared" / "settings" / "command_history.txt"));
  EXPECT_FALSE(fs::exists(running_marker_path(r.inst)));
  // Fixed: the next exit's sync clears the failure.
  fs::remove(r.game(Kind::Hotbars));
  // A missing hotbar file is no failure, so this run gets through the four kinds and drops the
  // stored error.
  EXPECT_FALSE(sync_after_exit(r.root, r.inst, r.facts));
  EXPECT_FALSE(r.read().last_error);
}

TEST(ApplySync, BeforeLaunchRefusesAndKeepsTheLastError) {
  Root r;
  // Differs from the coming failure in kind, file and reason, so an overwrite could not go
  // unnoticed.
  const SyncFailure earlier{Kind::History, SyncFile::Shared, FileReason::NoAccess};
  r.sidecar({Kind::Servers, Kind::Options}, earlier);
  write_file(r.game(Kind::Servers), one_server());
  write_file(r.game(Kind::Options), "version:3953\nfov:0.5\n");
  // Cut-off JSON damages only the shared options, so Servers, which comes earlier, still completes
  // its join.
  write_file(r.root / "shared" / "settings" / "options.json", "{");
  // No client jar in versions: the facts are built from the files, so stand them in.
  const auto refused = [&] {
    const auto guard = std::optional<int>();
    (void)guard;
    // All kinds are requested but only two are in the record; the others are skipped. False keeps
    // the new failure out of the record.
    return apply_settings_sync_to_instance(r.root, r.inst, r.facts, kAllKinds, false);
  }();
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, (SyncFailure{Kind::Options, SyncFile::Shared, FileReason::Damaged}));
  const Sidecar after = r.read();
  EXPECT_EQ(after.last_error, earlier);
  EXPECT_EQ(after.state(Kind::Servers).join, Join::Done);  // the join completed is stored
}

TEST(ApplySync, BeforeLaunchRunsOnlyForMembers) {
  Root r;
  // No record: nothing syncs and the marker is not even read.
  write_file(running_marker_path(r.inst), "garbage");
  auto none = sync_before_launch({r.root, r.inst, r.root / "versions", "1.21", LoaderKind::Vanilla, false},
                                 is_java_process);
  ASSERT_TRUE(none);
  // Two layers: the call succeeded, and the optional inside is empty because the instance has no
  // record.
  EXPECT_FALSE(*none);
  // The garbage marker from above is still there and now counts, because the instance has a kind
  // enabled.
  r.sidecar({Kind::Servers});
  auto ask = sync_before_launch({r.root, r.inst, r.root / "versions", "1.21", LoaderKind::Vanilla, false},
                                is_java_process);
  ASSERT_FALSE(ask);
  EXPECT_TRUE(ask.error().get<v::SettingsSyncAskGameClosed>());
  auto facts = sync_before_launch({r.root, r.inst, r.root / "versions", "1.21", LoaderKind::Vanilla, true},
                                  is_java_process);
  ASSERT_TRUE(facts && *facts);
  // No versions directory exists, so the facts say NotInstalled; the launch sync of Servers
  // succeeds all the same.
  EXPECT_EQ((*facts)->state, FactsState::NotInstalled);
  // A damaged record refuses the launch without a kind.
  write_file(sync_settings_path(r.inst), "{");
  // No confirmation is needed this time, since the previous call removed the marker. The check
  // therefore gets as far as the damaged record.
  auto damaged = sync_before_launch({r.root, r.inst, r.root / "versions", "1.21", LoaderKind::Vanilla, false},
                                    is_java_process);
  ASSERT_FALSE(damaged);
  const auto* failed = damaged.error().get<v::SettingsSyncFailed>();
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->sync_kind);
  EXPECT_EQ(failed->file, SyncFile::Settings);
  EXPECT_EQ(failed->reason, FileReason::Damaged);
}

TEST(ApplySync, AfterAnEditClearsOnlyTheServersError) {
  Root r;
  r.sidecar({Kind::Servers}, SyncFailure{Kind::Servers, SyncFile::Game, FileReason::Damaged});
  write_file(r.game(Kind::Servers), one_server());
  EXPECT_FALSE(sync_servers_after_edit(r.root, r.inst, r.root / "versions", "1.21", LoaderKind::Vanilla, is_java_process));
  EXPECT_FALSE(r.read().last_error);
  EXPECT_TRUE(fs::exists(r.root / "shared" / "settings" / "servers.dat"));

  Root s;
  const SyncFailure hotbars{Kind::Hotbars, SyncFile::Game, FileReason::Damaged};
  // This instance has no servers.dat yet. The sync still succeeds, and an error of another kind
  // has to outlive it.
  s.sidecar({Kind::Servers}, hotbars);
  EXPECT_FALSE(sync_servers_after_edit(s.root, s.inst, s.root / "versions", "1.21", LoaderKind::Vanilla, is_java_process));
  EXPECT_EQ(s.read().last_error, hotbars);
  // A game that may still run: nothing synced.
  write_file(s.game(Kind::Servers), one_server());
  write_marker(s.inst, 5, "earlier run");
  // The fixed answer stands in for a running game; the call reports no failure, so only the absent
  // shared file shows that nothing was synced.
  EXPECT_FALSE(sync_servers_after_edit(s.root, s.inst, s.root / "versions", "1.21", LoaderKind::Vanilla,
                                       [](std::uint32_t) { return ProbeAnswer::Alive; }));
  EXPECT_FALSE(fs::exists(s.root / "shared" / "settings" / "servers.dat"));
}

TEST(JoinNewInstance, FromSettingsOrTheCloneSource) {
  testing::TempDir tmp;
  const fs::path app = tmp.path() / "app.json";
  // There is no app.json at this point, and that reads as enrolment being off.
  EXPECT_FALSE(*join_new_instance(app, tmp.path() / "off", std::nullopt));
  EXPECT_FALSE(fs::exists(sync_settings_path(tmp.path() / "off")));
  auto record = instances::default_app_file();
  record.general.settings_sync_new_instances = true;
  ASSERT_TRUE(instances::write_app_file(app, record));
  EXPECT_TRUE(*join_new_instance(app, tmp.path() / "on", std::nullopt));
  const auto on = **read_sync_settings(tmp.path() / "on");
  for (Kind kind : kAllKinds) EXPECT_EQ(on.state(kind), (KindState{true, Join::UseShared}));

  // Three different states: one joined, one about to make the shared copy, one switched off. Only
  // the first two may reach the clone, both as UseShared.
  Sidecar source;
  source.set(Kind::Hotbars, {true, Join::Done});
  source.set(Kind::Options, {true, Join::MakeShared});
  source.set(Kind::Servers, {false, Join::Done});
  ASSERT_TRUE(write_sync_settings(tmp.path() / "src", source));
  // The app setting is on by now and would enrol all kinds; getting two shows that the clone
  // source alone decides.
  EXPECT_TRUE(*join_new_instance(app, tmp.path() / "clone", tmp.path() / "src"));
  const auto clone = **read_sync_settings(tmp.path() / "clone");
  EXPECT_EQ(clone.kinds.size(), 2u);
  EXPECT_EQ(clone.state(Kind::Hotbars), (KindState{true, Join::UseShared}));
  EXPECT_EQ(clone.state(Kind::Options), (KindState{true, Join::UseShared}));
  EXPECT_EQ(*enabled_kind_files(tmp.path() / "clone"), (std::vector<std::string>{"hotbar.nbt", "options.txt"}));
  EXPECT_TRUE(enabled_kind_files(tmp.path() / "none")->empty());
}

}  // namespace
}  // namespace quarnel::settings_sync
