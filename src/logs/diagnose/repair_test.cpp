/*
 * Runs repairs on a real instance in a temporary data root and checks both the outcome and that
 * the flag and the claim are given back. The first three cases call execute_repair_for through the
 * fixture's run(), while the last goes through the command dispatcher as two overlapping calls.
 * Cases that reinstall a mod use a local catalogue server whose answers can be made to fail or
 * wait. The running games, the flag and the claims are process-wide, so each case has to leave
 * them clear for the next.
 */
#include "logs/diagnose/repair.hpp"

#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "instances/journal/journal.hpp"
#include "instances/store.hpp"
#include "ipc/invoke.hpp"
#include "logs/commands.hpp"
#include "logs/diagnose/engine.hpp"
#include "ipc/events.hpp"
#include "mods/identity/mods_cross_ids_learned.hpp"
#include "mods/install/catalogue_fixture.hpp"
#include "mods/install/mod_install_progress.hpp"
#include "mods/install/mod_install_failed.hpp"
#include "mods/install/mod_installed.hpp"
#include "mods/installed/installed_registry.hpp"
#include "process/game_registry.hpp"
#include "process/instance_claims.hpp"
#include "process/repair_flag.hpp"
#include "support/process_tree.hpp"
#include "support/temp_dir.hpp"
#include "support/tiny_game.hpp"

namespace quarnel::logs {
namespace {

namespace fs = std::filesystem;
namespace fixture = mods::install::fixture;

// Sets up one Fabric instance with a 2048 MB heap and no handled signature, the starting point the
// cases compare against.
class ExecuteRepairTest : public ::testing::Test {
 protected:
  ExecuteRepairTest() : app(data_root::DataRoot(temp.default_data_root()), events) {
    testing::write_file(root().instances_dir() / "inst" / "instance.json",
                        R"({"id": "inst", "name": "inst", "mc_version": "1.20.1", "loader": "fabric",)"
                        R"( "max_heap_mb": 2048, "extra_jvm_args": "", "created_unix_ms": 1})");
    // Half of it, the most a heap fix offers, is above the heaps the cases raise to.
    services.total_ram_mb = []() { return std::optional<std::uint64_t>(16384); };
  }
  const data_root::DataRoot& root() const { return app.data_root(); }
  fs::path inst() const { return root().instances_dir() / "inst"; }
  fs::path crash_log(std::string_view body) const {
    const fs::path path = inst() / ".minecraft" / "logs" / "latest.log";
    testing::write_file(path, std::string(body));
    // Access and modification time are pinned to the same moment on every call, so two logs
    // written by one case differ in their contents and not in their age.
    const struct timespec times[2] = {{5000, 0}, {5000, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
  }
  Result<void> run(RepairChoice::Value choice) { return execute_repair_for(app, "inst", RepairChoice{choice}, services); }
  // A journal that does not exist yet reads as an empty string, so searching it for an entry
  // simply finds nothing.
  std::string journal() const {
    std::ifstream in(instances::journal::journal_path(inst()));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Dereferences the result unchecked, so the instance file must be loadable whenever this is
  // called.
  instances::InstanceFile record() const { return *instances::load_instance_file(root(), "inst"); }
  // Neither the flag nor a claim is left behind: an exclusive claim is admitted at once.
  void expect_released() const {
    EXPECT_FALSE(process::repair_in_progress().load());
    // The claim is a temporary that ends with the statement, so the check itself leaves the
    // instance unclaimed.
    EXPECT_TRUE(process::claim_instance_write("inst").has_value());
  }

  // The order of these members matters: `app` is built from `temp` and `events`, which must exist
  // before it and outlive it.
  testing::TempDataRoot temp;
  ipc::EventHub events;
  core::App app;
  mods::repair::RepairServices services;
};

TEST_F(ExecuteRepairTest, AHeapRepairMarksTheLogHandledUntilTheLogChanges) {
  crash_log("java.lang.OutOfMemoryError: Java heap space\n");
  EXPECT_EQ(diagnose_latest_of(root(), "inst", services)->status, DiagnosisStatus::Actionable);
  ASSERT_TRUE(run(RepairChoice::RaiseHeap{5000}));
  expect_released();
  // 5120 is the multiple of 256 nearest to 5000: 20 x 256 = 5120 is 120 away, 19 x 256 = 4864 is
  // 136 away.
  EXPECT_EQ(record().max_heap_mb, 5120u);
  const auto latest = *diagnose_latest_of(root(), "inst", services);
  EXPECT_EQ(latest.status, DiagnosisStatus::Handled);
  // The status follows from this equality: the record holds the signature of the very log that is
  // diagnosed again.
  EXPECT_EQ(record().handled_log_sig, latest.signature);

  // One more line changes the signature, so the stored one no longer fits and the same problem is
  // offered again.
  crash_log("java.lang.OutOfMemoryError: Java heap space\nand again\n");
  EXPECT_EQ(diagnose_latest_of(root(), "inst", services)->status, DiagnosisStatus::Actionable);

  // 4990 lies nearer to 4864 (126 away) than to 5120 (130 away). 700 and 0 are lifted to 1024, and
  // 32768 comes down to 16384, the memory the fixture reports.
  const std::pair<std::uint32_t, std::uint32_t> heaps[] = {{4990, 4864}, {700, 1024}, {0, 1024}, {32768, 16384}};
  for (const auto& [asked, stored] : heaps) {
    // Repeated runs also show that each one gave the flag back, since the next would be refused
    // otherwise.
    ASSERT_TRUE(run(RepairChoice::RaiseHeap{asked}));
    EXPECT_EQ(record().max_heap_mb, stored) << asked;
  }
}

TEST_F(ExecuteRepairTest, RefusedWhileAGameRunsAnotherRepairRunsOrTheInstanceIsClaimed) {
  crash_log("java.lang.OutOfMemoryError: Java heap space\n");
  // Holds only for the busy error, so a repair that fails for some other reason does not pass as a
  // refusal.
  const auto busy = [](const Result<void>& r) { return !r && r.error().get<error::variants::InstanceBusy>(); };

  {
    // A real game of another instance, registered as the launch registers it.
    const pid_t game = testing::spawn_tiny_game(temp.path() / "other-game");
    // The game belongs to "other" while the repair is for "inst": a running game blocks repairs of
    // every instance.
    process::games().add_running({"other", "acc", static_cast<std::uint32_t>(game), 1024});
    EXPECT_TRUE(testing::process_alive(static_cast<std::uint32_t>(game)));
    EXPECT_TRUE(busy(run(RepairChoice::RaiseHeap{4096})));
    // The running game is noticed before the flag is taken, so the flag was never set here.
    EXPECT_FALSE(process::repair_in_progress().load());
    ::kill(game, SIGKILL);
    // The child is reaped before its entry goes, so no zombie process is left behind.
    testing::reap_child(game);
    process::games().remove_running_if_pid("other", static_cast<std::uint32_t>(game));
  }
  expect_released();

  process::repair_in_progress().store(true);  // another repair holds it
  EXPECT_TRUE(busy(run(RepairChoice::RaiseHeap{4096})));
  // The refused call never built its releasing guard, so the value set by hand above survives.
  EXPECT_TRUE(process::repair_in_progress().load()) << "the other repair keeps its flag";
  process::repair_in_progress().store(false);

  {
    // The repair asks for a shared claim, which an exclusive one keeps out. The block ends this
    // claim before expect_released asks for its own.
    auto exclusive = process::claim_instance_write("inst");
    ASSERT_TRUE(exclusive);
    EXPECT_TRUE(busy(run(RepairChoice::RaiseHeap{4096})));
    // Unlike in the game case, the flag was taken here and had to be cleared again when the claim
    // was refused.
    EXPECT_FALSE(process::repair_in_progress().load());
  }
  expect_released();
  EXPECT_EQ(record().max_heap_mb, 2048u) << "nothing changed";
  EXPECT_EQ(record().handled_log_sig, std::nullopt);

  // No mod is installed, so no row has this hash and the repair fails while holding both flag and
  // claim, which covers their release on the error path.
  auto missing = run(RepairChoice::DisableMod{std::string(40, 'f')});
  ASSERT_FALSE(missing);
  expect_released();
  EXPECT_EQ(record().handled_log_sig, std::nullopt) << "a failed repair marks nothing";
}

TEST_F(ExecuteRepairTest, AReinstallWhoseDownloadFailsLeavesTheOldJarAndItsRow) {
  ipc::install_events<mods::ModInstallProgress, mods::ModsCrossIdsLearned,
                      mods::ModInstalled, mods::ModInstallFailed>();
  fixture::Catalogue cat;
  const auto version = cat.publish({.project = "sodium", .mod_id = "sodium"});
  // The jar's bytes differ from the published build, so its hash does too, and a later comparison
  // can tell the old file from the new one.
  mods::InstalledMod row = fixture::jar_row(inst(), "sodium.jar", "damaged bytes", std::string("sodium"), true);
  row.version_id = "sodium-1";
  // Name and version number are set because the journal entry of the removal is expected to quote
  // them.
  row.name = "Sodium";
  row.version_number = "1.0";
  ASSERT_TRUE(mods::upsert_installed(inst(), row));
  const auto before = fixture::registry_rows(inst());

  // Only the jar's address fails. The version lookup still works, so the repair gets as far as the
  // download and stops there.
  cat.http.override_status("/data/sodium/sodium.jar", 500);
  const RepairChoice::Reinstall choice{row.sha1, {mods::ModSource::Modrinth, "sodium", "sodium-1"}};
  EXPECT_FALSE(run(choice));
  expect_released();
  EXPECT_TRUE(fs::exists(inst() / ".minecraft" / "mods" / "sodium.jar"));
  // Comparing the full rows shows that the registry was left as it was, not merely that a row for
  // the mod remains.
  EXPECT_EQ(fixture::registry_rows(inst()), before);
  EXPECT_EQ(journal().find("mod_removed"), std::string::npos) << "nothing was removed";

  cat.http.clear_faults("/data/sodium/sodium.jar");
  ASSERT_TRUE(run(choice)) << "the same build again";
  const auto after = fixture::registry_rows(inst());
  ASSERT_EQ(after.size(), 1u);
  // The published build, not a second one: a jar built again can differ in its entry times.
  EXPECT_EQ(after[0].sha1, version["files"][0]["hashes"]["sha1"].get<std::string>());
  // The first attempt accounts for the failed request and the second for the good one. The install
  // then takes the jar from the cache, or the count would be three.
  EXPECT_EQ(cat.downloads_of("sodium"), 2u) << "fetched once per attempt, not again by the install";
  const std::string lines = journal();
  EXPECT_NE(lines.find(R"("action":"mod_removed","subject":"Sodium","from_version":"1.0")"), std::string::npos)
      << lines;
}

TEST_F(ExecuteRepairTest, OfTwoRepairsAtOnceOneRunsAndTheOtherIsRefused) {
  ipc::install_events<mods::ModInstallProgress, mods::ModsCrossIdsLearned,
                      mods::ModInstalled, mods::ModInstallFailed>();
  fixture::Catalogue cat;
  const auto version = cat.publish({.project = "sodium", .mod_id = "sodium"});
  mods::InstalledMod row = fixture::jar_row(inst(), "sodium.jar", "damaged bytes", std::string("sodium"), true);
  row.version_id = "sodium-1";
  ASSERT_TRUE(mods::upsert_installed(inst(), row));
  // Gives the repair a log to mark, which the last check of this case depends on.
  crash_log("java.util.zip.ZipException: zip END header not found\n");

  // The first repair's download is held until the second call has its answer.
  const std::string path = "/data/sodium/sodium.jar";
  // Fetches the real jar first, because the handler set below replaces the server's own answer for
  // this path and needs the bytes to send.
  httplib::Client client(cat.http.base_url());
  const auto published = client.Get(path);
  ASSERT_TRUE(published && published->status == 200);
  std::promise<void> arrived, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> first{true};
  cat.http.on("GET", path, [&, jar = published->body](const httplib::Request&, httplib::Response& res) {
    // Only the first request waits. The exchange also keeps set_value from being called twice,
    // which would throw.
    if (first.exchange(false)) {
      arrived.set_value();
      released.wait();
    }
    res.set_content(jar, "application/octet-stream");
  });

  ipc::CommandRegistry registry;
  register_log_commands(registry);
  ipc::CallContext ctx;
  ctx.app = &app;
  ipc::Dispatcher dispatcher(registry, ctx);
  const util::Json choice = util::Json::parse(
      R"({"kind": "reinstall", "old_sha1": ")" + row.sha1 +
      R"(", "target": {"source": "modrinth", "project_id": "sodium", "version_id": "sodium-1"}})");
  const util::Json payload{{"instanceId", "inst"}, {"choice", choice}};
  // Runs on a thread of its own, because the call does not return until the held download is
  // released further down.
  auto running = std::async(std::launch::async, [&] { return ipc::invoke_and_wait(dispatcher, "execute_repair", payload); });
  // A bound only against a hang: the request arrives as soon as the repair reaches its download.
  ASSERT_EQ(arrived.get_future().wait_for(std::chrono::minutes(2)), std::future_status::ready);
  // The flag is already up while the download is pending, so it covers the fetching and not just
  // the change to the instance.
  EXPECT_TRUE(process::repair_in_progress().load());

  // Gets its answer while the first call is still held, which shows that a second repair is
  // refused at once and not queued.
  const auto refused = ipc::invoke_and_wait(dispatcher, "execute_repair", payload);
  // Must come before running.get(), which would otherwise wait forever on the held download.
  release.set_value();
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(util::Json::parse(refused.json).value("kind", ""), "instance_busy") << refused.json;
  const auto ran = running.get();
  EXPECT_TRUE(ran.ok) << ran.json;

  expect_released();
  EXPECT_EQ(cat.downloads_of("sodium"), 2u) << "the published jar once here, once for the one repair that ran";
  const auto after = fixture::registry_rows(inst());
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].sha1, version["files"][0]["hashes"]["sha1"].get<std::string>());
  // The one that ran marked the log handled; the refused one changed nothing after it.
  EXPECT_EQ(diagnose_latest_of(root(), "inst", services)->status, DiagnosisStatus::Handled);
}

}  // namespace
}  // namespace quarnel::logs
