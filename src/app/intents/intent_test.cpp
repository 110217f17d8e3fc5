/*
 * Checks parsing, the pending slot, instance lookup and the pending event, mostly by comparing the
 * JSON wire form of an intent with literal text. The lookup test writes real records into a
 * temporary folder, and the slot test drains from two threads at once.
 */
#include "app/intents/intent.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "diag/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "util/json.hpp"

namespace quarnel::app {
namespace {

// Maps a missing intent to "null", so refused and accepted command lines can be compared in the
// same way.
std::string wire(const std::optional<LaunchIntent>& intent) {
  if (!intent) return "null";
  return util::dump_compact(ipc::to_wire(*intent));
}

TEST(LaunchIntentParse, CommandLines) {
  struct Row {
    std::vector<std::string> args;
    const char* want;
  };
  // The rows cover precedence (a link beats --launch, the first --launch beats the second), flags
  // without a value, and empty values. An empty instance is refused, while an empty world is kept.
  const Row rows[] = {
      {{"--launch", "a", "quarnel://pack/x"}, R"({"kind":"open_url","url":"quarnel://pack/x"})"},
      {{"QUARNEL:Pack"}, R"({"kind":"open_url","url":"QUARNEL:Pack"})"},
      {{"--launch"}, "null"},
      {{"--launch", "--world", "w"}, "null"},
      {{"--launch", ""}, "null"},
      {{"--launch", "a", "--launch", "b"}, R"({"kind":"launch","instance":"a","quick_play":null})"},
      {{"--launch", "a", "--world"}, R"({"kind":"launch","instance":"a","quick_play":null})"},
      {{"--launch", "a", "--server", "--world", "w"},
       R"({"kind":"launch","instance":"a","quick_play":{"kind":"singleplayer","world":"w"}})"},
      {{"--launch", "a", "--server", "mc.example:25566"},
       R"({"kind":"launch","instance":"a","quick_play":{"kind":"multiplayer","address":"mc.example:25566"}})"},
      {{"--launch", "a", "--world", ""},
       R"({"kind":"launch","instance":"a","quick_play":{"kind":"singleplayer","world":""}})"},
      {{"--Launch", "a"}, "null"},
      {{}, "null"},
  };
  for (const auto& row : rows) {
    // The parser skips the first element, so each row gets a program path. The empty row therefore
    // tests a bare start, not an empty argv.
    std::vector<std::string> argv{"/usr/bin/quarnel"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    SCOPED_TRACE(::testing::PrintToString(row.args));
    EXPECT_EQ(wire(parse_launch_intent(argv)), row.want);
  }
}

TEST(LaunchIntentParse, WorldAndServerTogetherAreRefusedWithALogLine) {
  diag::LogCapture log;
  EXPECT_FALSE(parse_launch_intent({"q", "--launch", "a", "--world", "w", "--server", "s"}));
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "[cli] --world and --server are mutually exclusive; ignoring argv"});
}

// The second store must replace the first, and the two racing takes must not both receive it.
TEST(PendingIntentTest, LatestWinsAndOnlyOneDrainGetsIt) {
  PendingIntent pending;
  pending.store(LaunchIntent{LaunchIntent::OpenUrl{"quarnel:one"}});
  pending.store(LaunchIntent{LaunchIntent::OpenUrl{"quarnel:two"}});
  std::optional<LaunchIntent> a, b;
  std::thread t1([&] { a = pending.take(); });
  std::thread t2([&] { b = pending.take(); });
  // Both joins come before a and b are read, since the threads write them without a lock.
  t1.join();
  t2.join();
  // Unequal has_value() results mean exactly one thread got the intent.
  EXPECT_NE(a.has_value(), b.has_value());
  EXPECT_EQ(wire(a ? a : b), R"({"kind":"open_url","url":"quarnel:two"})");
  EXPECT_FALSE(pending.take());
}

TEST(PendingIntentTest, UidResolvesToTheFolderId) {
  testing::TempDir dir;
  auto write = [&](const char* folder, const char* json) {
    std::filesystem::create_directories(dir.path() / folder);
    std::ofstream(dir.path() / folder / "instance.json") << json;
  };
  write("alpha", R"({"id":"alpha","uid":"u-1","name":"A","mc_version":"1.21","loader":"fabric",)"
                 R"("max_heap_mb":1,"extra_jvm_args":"","created_unix_ms":1})");
  // Sorted after alpha, this broken record is reached only when no uid matched earlier, as with
  // the "alpha" and "nobody" lookups; both must get past it.
  write("beta", "not json");
  auto resolved = [&](const char* ref) {
    return wire(
        resolve_instance_ref(LaunchIntent{LaunchIntent::Launch{ref, std::nullopt}}, dir.path()));
  };
  EXPECT_EQ(resolved("u-1"), R"({"kind":"launch","instance":"alpha","quick_play":null})");
  EXPECT_EQ(resolved("alpha"), R"({"kind":"launch","instance":"alpha","quick_play":null})");
  // An unknown reference comes back unchanged instead of failing.
  EXPECT_EQ(resolved("nobody"), R"({"kind":"launch","instance":"nobody","quick_play":null})");
  // A link intent returns before the folder is opened, so the missing path does not matter.
  EXPECT_EQ(wire(resolve_instance_ref(LaunchIntent{LaunchIntent::OpenUrl{"quarnel:x"}},
                                      dir.path() / "missing")),
            R"({"kind":"open_url","url":"quarnel:x"})");
}

TEST(IntentPending, CarriesNullWithoutTheEventRegistry) {
  ipc::EventHub hub;
  std::vector<std::pair<std::string, std::string>> seen;
  hub.subscribe(
      [&seen](std::string_view name, const std::string& json) { seen.emplace_back(name, json); });
  ASSERT_TRUE(emit_intent_pending(hub).has_value());
  // Exactly one delivery is required before seen[0] is read.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::make_pair(std::string("intent-pending"), std::string("null")));
}

}  // namespace
}  // namespace quarnel::app
