/*
 * Pins down the sidecar record and the rules around it: its exact written bytes, what the parser
 * accepts and refuses, and how an absent file differs from a damaged one. Further tests cover how
 * errors shrink to a SyncFailure, how system error codes map to reasons, and that the shared
 * folder guard admits one holder at a time. The file tests go through a temporary folder, the
 * others work on values in memory.
 */
#include "settings_sync/sidecar.hpp"

#include <gtest/gtest.h>

#include "settings_sync/file_ops.hpp"
#include "settings_sync/shared_dir.hpp"
#include "support/temp_dir.hpp"

#include <atomic>
#include <thread>

namespace quarnel::settings_sync {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using testing::read_file;
using testing::write_file;

TEST(Sidecar, WrittenFormIsByteExact) {
  Sidecar record;
  record.set(Kind::Servers, {true, Join::Done});
  // The text is compared byte for byte: two-space indent, no newline at the end, last_error
  // written as null when unset, and no entry for kinds that were never set.
  EXPECT_EQ(render_sidecar(record),
            "{\n  \"version\": 1,\n  \"kinds\": {\n    \"servers\": {\n      \"enabled\": true,\n"
            "      \"join\": \"done\"\n    }\n  },\n  \"last_error\": null\n}");
  // An empty kinds object stays on one line as {}, while a set last_error spreads over several.
  record.kinds.clear();
  record.last_error = SyncFailure{Kind::Hotbars, SyncFile::Shared, FileReason::Damaged};
  EXPECT_EQ(render_sidecar(record),
            "{\n  \"version\": 1,\n  \"kinds\": {},\n  \"last_error\": {\n    \"kind\": \"hotbars\",\n"
            "    \"file\": \"shared\",\n    \"reason\": \"damaged\"\n  }\n}");
}

TEST(Sidecar, ReadsWhatTheRulesAllow) {
  // The version alone makes a valid record; kinds and last_error may be missing.
  auto only_version = parse_sidecar(R"({"version": 1})");
  ASSERT_TRUE(only_version) << only_version.error();
  EXPECT_TRUE(only_version->kinds.empty());
  EXPECT_FALSE(only_version->last_error);

  // A higher version number is kept as read and not refused. A missing join reads as Done, and the
  // unknown member "extra" does no harm.
  auto no_join = parse_sidecar(R"({"version": 7, "kinds": {"options": {"enabled": true}}, "extra": 1})");
  ASSERT_TRUE(no_join) << no_join.error();
  EXPECT_EQ(no_join->version, 7u);
  EXPECT_EQ(no_join->state(Kind::Options), (KindState{true, Join::Done}));

  // A kind name from a later version survives a read and a write; the unknown top-level member
  // does not.
  auto future = parse_sidecar(
      R"({"version": 1, "kinds": {"waypoints": {"enabled": true, "join": "use_shared"}}, "note": "x",
          "last_error": {"reason": "no_access"}})");
  ASSERT_TRUE(future) << future.error();
  const std::string written = render_sidecar(*future);
  EXPECT_NE(written.find("\"waypoints\""), std::string::npos);
  EXPECT_EQ(written.find("note"), std::string::npos);
  // A failure needs only its reason; kind and file stay empty when the text leaves them out.
  EXPECT_EQ(future->last_error, (SyncFailure{std::nullopt, std::nullopt, FileReason::NoAccess}));
  EXPECT_EQ(parse_sidecar(written)->kinds, future->kinds);
}

TEST(Sidecar, RefusesWhatIsNotARecord) {
  // Each text breaks one rule. 4294967296 is 2^32, one more than 32 bits can hold. A missing
  // "enabled" is refused although a missing "join" is not, and the unknown kind "waypoints" still
  // needs a boolean there. Trailing text, a byte order mark, a failure without a reason and a
  // repeated member are refused too.
  const char* cases[] = {
      "",
      R"({})",
      R"({"version": -1})",
      R"({"version": 4294967296})",
      R"({"version": 1.5})",
      R"({"version": 1} x)",
      "\xEF\xBB\xBF{\"version\": 1}",
      R"({"version": 1, "kinds": {"servers": {"join": "done"}}})",
      R"({"version": 1, "kinds": {"waypoints": {"enabled": "yes"}}})",
      R"({"version": 1, "kinds": {"servers": {"enabled": true, "join": "later"}}})",
      R"({"version": 1, "last_error": {"kind": "servers"}})",
      R"({"version": 1, "version": 1})",
  };
  for (const char* text : cases) EXPECT_FALSE(parse_sidecar(text)) << text;
}

TEST(Sidecar, FileAbsentDamagedAndWritten) {
  testing::TempDir tmp;
  // An absent file is a success holding an empty optional, not an error.
  auto absent = read_sync_settings(tmp.path());
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);

  Sidecar record;
  record.set(Kind::History, {true, Join::UseShared});
  ASSERT_TRUE(write_sync_settings(tmp.path(), record));
  auto back = read_sync_settings(tmp.path());
  ASSERT_TRUE(back && *back);
  EXPECT_EQ(**back, record);

  // An empty file exists, so it counts as damaged and not as absent. The error carries no
  // file_kind, as the record covers all kinds together.
  write_file(sync_settings_path(tmp.path()), "");
  auto damaged = read_sync_settings(tmp.path());
  ASSERT_FALSE(damaged);
  const auto* file = damaged.error().get<v::SettingsSyncFile>();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->file, SyncFile::Settings);
  EXPECT_FALSE(file->file_kind);
  EXPECT_EQ(file->reason, FileReason::Damaged);
  EXPECT_TRUE(file->details.starts_with("parse: ")) << file->details;
}

TEST(Sidecar, FailureFromError) {
  const Error file = v::SettingsSyncFile{.file = SyncFile::Records, .file_kind = Kind::Servers,
                                         .reason = FileReason::NoAccess, .path = "p", .details = "d"};
  // The kind comes from the argument, Options, and not from the Servers inside the error; file and
  // reason come from the error.
  EXPECT_EQ(failure_from_error(Kind::Options, file), (SyncFailure{Kind::Options, SyncFile::Records, FileReason::NoAccess}));
  // An error of another type names no sync file, so file stays empty and the reason falls back to
  // Other.
  EXPECT_EQ(failure_from_error(std::nullopt, error::io_failure("x", "y")),
            (SyncFailure{std::nullopt, std::nullopt, FileReason::Other}));
}

TEST(ClassifyIoError, ReasonClasses) {
  // The two busy codes count as NoAccess, and a full disk shows the fallback to Other.
  const std::pair<std::errc, FileReason> cases[] = {
      {std::errc::no_such_file_or_directory, FileReason::NotFound},
      {std::errc::permission_denied, FileReason::NoAccess},
      {std::errc::device_or_resource_busy, FileReason::NoAccess},
      {std::errc::text_file_busy, FileReason::NoAccess},
      {std::errc::illegal_byte_sequence, FileReason::Damaged},
      {std::errc::no_space_on_device, FileReason::Other},
  };
  for (const auto& [errc, reason] : cases)
    EXPECT_EQ(classify_io_error(std::make_error_code(errc)), reason) << static_cast<int>(errc);
}

TEST(SharedSyncDir, OneHolderPerDataRootAtATime) {
  testing::TempDir tmp;
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      // Four threads take and drop the guard 50 times each. Two holders at once could raise inside
      // to 2, which most would keep for the check after the joins.
      for (int n = 0; n < 50; ++n) {
        const auto guard = shared_sync_dir(tmp.path());
        const int now = ++inside;
        most = std::max(most.load(), now);
        --inside;
      }
    });
  // Another data root is not held up by these.
  { const auto other = shared_sync_dir(tmp.path() / "other"); }
  for (auto& t : threads) t.join();
  EXPECT_EQ(most.load(), 1);
  // The guard is free again after the threads end; this temporary one is released at the end of
  // the statement.
  EXPECT_EQ(shared_sync_dir(tmp.path()).path(), tmp.path() / "shared" / "settings");
}

}  // namespace
}  // namespace quarnel::settings_sync
