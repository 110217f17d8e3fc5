/*
 * Exercises the free-space, size and open checks through one table, so each rule about timeouts,
 * folder problems and failing probes is asserted for all three. Probes are swapped through
 * ProbeConfig: one blocks on a gate, one throws, and the default one looks at real temporary
 * folders. The number of probes in flight outlives a single call, so the blocking fixture must
 * open its gate and drain the probes before its test ends. The last tests measure real trees,
 * including ones the size walk has to give up on.
 */
#include "data_root/folders/folder_actions.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "data_root/log.hpp"
#include "support/outside_files.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::data_root {
namespace {

namespace fs = std::filesystem;
using testing::write_file;

// A folder check that never answers until the test lets it go, as on a dead network share.
struct StuckShare {
  // Shared by the fixture and by every probe made from it, because a probe that timed out still
  // waits here after its caller has returned. The mutex guards both fields.
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    // Counts probes that really began to run, not calls made by the test.
    int calls = 0;
  };
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();

  // The lambda copies the shared pointer instead of capturing this, so a probe thread keeps the
  // gate alive by itself.
  ProbeConfig config(std::chrono::milliseconds limit) const {
    ProbeConfig c;
    c.limit = limit;
    c.probe = [gate = gate](const fs::path&) -> std::optional<FolderProblem> {
      std::unique_lock lock(gate->mutex);
      ++gate->calls;
      // The predicate guards against spurious wake-ups and lets a probe that arrives after the
      // gate was opened pass straight through.
      gate->cv.wait(lock, [&] { return gate->open; });
      return std::nullopt;
    };
    return c;
  }
  int calls() const {
    std::lock_guard lock(gate->mutex);
    return gate->calls;
  }
  // Lets go of the stuck probes and then waits for them. The inner scope must end before the wait:
  // a woken probe needs the mutex to return, so holding it while spinning would never let the
  // count reach zero.
  ~StuckShare() {
    {
      std::lock_guard lock(gate->mutex);
      gate->open = true;
      gate->cv.notify_all();
    }
    // The next test must not meet this test's checks still in flight.
    while (probes_in_flight() > 0) std::this_thread::yield();
  }
};

// Collects log lines for as long as it lives, then puts the earlier observer back. The observer
// holds this, so the object must stay where it was built. In the tests it is declared before
// StuckShare and therefore destroyed after it, which keeps the capture in place while the stuck
// probes drain.
struct LogCapture {
  LogCapture() {
    previous = diag::set_observer([this](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    });
  }
  ~LogCapture() { diag::set_observer(std::move(previous)); }
  // Hands over the lines and leaves the list empty, so each loop round compares only what its own
  // action logged.
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return std::exchange(lines, {});
  }
  std::mutex mutex;
  std::vector<std::string> lines;
  diag::Observer previous;
};

using Action = std::function<Result<std::uint64_t>(const fs::path&, const ProbeConfig&)>;
// Gives the checks one signature so the tests can loop over them. The label is also part of the
// expected timeout message, so it has to match the wording used by the check itself.
struct NamedAction {
  const char* label;
  Action run;
};
const NamedAction kActions[] = {
    {"free-space check",
     [](const fs::path& f, const ProbeConfig& c) { return data_folder_free_bytes(f, c); }},
    {"size check",
     [](const fs::path& f, const ProbeConfig& c) { return data_folder_size_bytes(f, c); }},
    {"open check",
     [](const fs::path& f, const ProbeConfig& c) -> Result<std::uint64_t> {
       // This check has no value to return, so success becomes 0 to fit the shared signature and
       // the error is passed on unchanged.
       if (auto r = check_data_folder_for_open(f, c); !r) return error::fail(std::move(r.error()));
       return 0;
     }},
};

TEST(FolderActions, AFolderThatNeverAnswersTimesOutInsteadOfHanging) {
  testing::TempDir dir;
  LogCapture log;
  StuckShare share;
  for (const auto& action : kActions) {
    SCOPED_TRACE(action.label);
    // The limit is 1 ms, yet the error and the log line below both expect 1 second: a limit under
    // a second must not be reported as 0.
    auto result = action.run(dir.path(), share.config(std::chrono::milliseconds(1)));
    ASSERT_FALSE(result.has_value());
    const auto* unreachable = result.error().get<error::variants::DataRootUnreachable>();
    ASSERT_NE(unreachable, nullptr) << result.error().debug();
    EXPECT_EQ(unreachable->path, dir.path().string());
    EXPECT_EQ(unreachable->problem, FolderProblem{FolderProblem::TimedOut{1}});
    EXPECT_EQ(log.taken(),
              std::vector<std::string>{"data folder: the " + std::string(action.label) +
                                       " got no answer within 1s (" + dir.path().string() + ")"});
  }
  // Also pins the serialized form of the error, where the time limit appears as whole seconds.
  EXPECT_EQ(
      util::dump_compact(error::error_write(error::variants::DataRootUnreachable{
          "/mnt/share", FolderProblem{FolderProblem::TimedOut{15}}})),
      R"({"kind":"data_root_unreachable","path":"/mnt/share","problem":{"kind":"timed_out","seconds":15}})");
}

// Makes 20 calls against a gate that stays closed. Each must fail as unreachable, but no more than
// 8 probes may have started, so the later calls have to be answered without a new probe. The bound
// is an upper one because a thread may not have reached the counter yet.
TEST(FolderActions, StuckChecksDoNotPileUpThreads) {
  testing::TempDir dir;
  LogCapture log;
  StuckShare share;
  for (int i = 0; i < 20; ++i) {
    auto result = data_folder_free_bytes(dir.path(), share.config(std::chrono::milliseconds(1)));
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().get<error::variants::DataRootUnreachable>(), nullptr);
  }
  EXPECT_LE(share.calls(), 8) << "no new check while the earlier ones are still stuck";
}

TEST(FolderActions, FolderProblemsAndDeadChecksAreReported) {
  testing::TempDir dir;
  write_file(dir.path() / "a-file", "");
  // This folder exists and can be read, but holds neither app.json nor instances, which is what
  // separates NotADataRoot from Missing.
  fs::create_directories(dir.path() / "empty");
  struct Case {
    const char* name;
    fs::path folder;
    FolderProblem problem;
  };
  const Case cases[] = {
      {"unplugged", dir.path() / "gone", {FolderProblem::Missing{}}},
      {"a file in its place", dir.path() / "a-file", {FolderProblem::NotAFolder{}}},
      {"emptied", dir.path() / "empty", {FolderProblem::NotADataRoot{}}},
  };
  for (const auto& action : kActions) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(action.label) + ": " + c.name);
      // The default config runs the real probe_data_folder, so these cases cover its answers as
      // well as how they are passed on.
      auto result = action.run(c.folder, ProbeConfig{});
      ASSERT_FALSE(result.has_value());
      const auto* unreachable = result.error().get<error::variants::DataRootUnreachable>();
      ASSERT_NE(unreachable, nullptr) << result.error().debug();
      EXPECT_EQ(unreachable->path, c.folder.string());
      EXPECT_EQ(unreachable->problem, c.problem);
    }
    SCOPED_TRACE(action.label);
    // An exception on the probe thread must come back as an Io error instead of ending the
    // process. The folder itself exists, so the failure can only come from the probe.
    ProbeConfig dying;
    dying.probe = [](const fs::path&) -> std::optional<FolderProblem> {
      throw std::runtime_error("boom");
    };
    auto result = action.run(dir.path(), dying);
    ASSERT_FALSE(result.has_value());
    const auto* io = result.error().get<error::variants::Io>();
    ASSERT_NE(io, nullptr) << result.error().debug();
    EXPECT_EQ(io->path, "<data_root_probe>");
    EXPECT_EQ(io->details, "task panicked: boom");
  }
  // A caller with its own label gets it in the error.
  ProbeConfig labelled;
  labelled.probe = [](const fs::path&) -> std::optional<FolderProblem> {
    throw std::runtime_error("boom");
  };
  labelled.failure_label = "<data_move_leftovers>";
  // With no follow-up function only the probe runs, and the text passed here is separate from the
  // failure label that ends up as the error's path.
  auto result = run_bounded_probe(dir.path(), "leftovers check", nullptr, labelled);
  ASSERT_FALSE(result.has_value());
  const auto* io = result.error().get<error::variants::Io>();
  ASSERT_NE(io, nullptr) << result.error().debug();
  EXPECT_EQ(io->path, "<data_move_leftovers>");
}

TEST(FolderActions, MeasuresAReachableDataFolder) {
  testing::TempDir dir;
  const fs::path root = dir.path() / "root";
  // Each size is a different power of ten, so a file missed or counted twice shows up in its own
  // digit: 10 + 100 + 1000 + 10000 = 11110. The 100000 bytes outside would appear only if the link
  // were followed. Unlike measure_root, this size includes webview.
  write_file(root / "app.json", std::string(10, 'x'));
  write_file(root / "instances" / "alpha" / "options.txt", std::string(100, 'x'));
  write_file(root / "webview" / "cache", std::string(1000, 'x'));
  write_file(root / "logs" / "quarnel.log", std::string(10000, 'x'));
  write_file(dir.path() / "outside" / "big", std::string(100000, 'x'));
  // A link counts its own length (the target's text), never what it points at.
  const std::string target = (dir.path() / "outside").string();
  fs::create_directory_symlink(target, root / "instances" / "linked");

  EXPECT_EQ(data_folder_size_bytes(root).value(), 11110u + target.size());
  auto free = data_folder_free_bytes(root);
  ASSERT_TRUE(free.has_value()) << free.error().debug();
  EXPECT_GT(*free, 0u);
  EXPECT_TRUE(check_data_folder_for_open(root).has_value());
}

// A size that leaves part of the tree out is no size: a walk that cannot finish answers that the
// folder could not be measured, in memory that does not grow with the square of the depth.
TEST(FolderActions, AWalkThatCannotFinishMeasuresNothing) {
  testing::TempDir dir;
  const fs::path root = dir.path() / "root";
  write_file(root / "app.json", "{}");
  write_file(root / "instances" / "alpha" / "options.txt", "x");
  // The ASSERT macros return only from this lambda, so a failure here is recorded but the test
  // goes on.
  auto expect_unreadable = [&](const Result<std::uint64_t>& size, const std::string& details) {
    ASSERT_FALSE(size.has_value()) << *size;
    const auto* e = size.error().get<error::variants::DataRootUnreachable>();
    ASSERT_NE(e, nullptr) << size.error().debug();
    EXPECT_EQ(e->path, root.string());
    EXPECT_EQ(e->problem, FolderProblem{FolderProblem::Unreadable{details}});
  };
  {
    // 2500 levels is far beyond the 256 allowed. The memory measurement starts after the chain is
    // built, so building it is left out.
    testing::make_deep_chain(root / "instances" / "alpha" / ".minecraft" / "saves" / "Deep", 2500);
    testing::PeakMemory peak;
    auto size = data_folder_size_bytes(root);
    EXPECT_LT(peak.growth_mib(), 32u);
    expect_unreadable(size, "folders nested more than 256 levels deep");
    fs::remove_all(root / "instances" / "alpha" / ".minecraft");
  }
  // With the deep chain gone the same root can be measured again: 2 bytes of "{}" plus 1 byte of
  // "x".
  EXPECT_EQ(data_folder_size_bytes(root).value(), 3u);
  if (::geteuid() != 0) {  // root lists any folder
    fs::create_directories(root / "instances" / "locked");
    fs::permissions(root / "instances" / "locked", fs::perms::none);
    auto size = data_folder_size_bytes(root);
    // Access is restored before the result is checked, so a failed expectation cannot leave the
    // folder locked.
    fs::permissions(root / "instances" / "locked", fs::perms::owner_all);
    expect_unreadable(size, "Permission denied");
  }
}

}  // namespace
}  // namespace quarnel::data_root
