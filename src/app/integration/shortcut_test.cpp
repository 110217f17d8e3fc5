/*
 * Checks the label, quoting and naming helpers against literal results, then runs create_shortcut
 * on a real temporary folder. The later tests share a fixture that sets up one instance without a
 * uid and leaves the desktop folder uncreated, so a refused request can be shown to have changed
 * neither. The order of failures is tested too: a bad target is reported before a missing
 * executable.
 */
#include "app/integration/shortcut.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/app.hpp"
#include "data_root/move/move_state.hpp"
#include "instances/instance_file.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::app {
namespace {

namespace fs = std::filesystem;

// The rows cover the fallback name (nothing left, or a Windows device name), replaced characters
// and the length limit. In the last row character 80 is the blank, so the cut leaves 79 letters
// and a blank that is then trimmed.
TEST(Shortcut, LabelStems) {
  struct Row {
    std::string label;
    std::string stem;
  };
  const Row rows[] = {
      {"Survival: Hard*Core", "Survival- Hard-Core"},
      {"  --My  Pack--  ", "My  Pack"},
      {"", "Quarnel"},
      {"---", "Quarnel"},
      {"CON", "Quarnel"},
      {"lpt1", "Quarnel"},
      {"CON1", "CON1"},
      {"com0", "com0"},
      {"a\nName=evil", "a-Name=evil"},
      {"x\xc2\x85y", "x-y"},
      {"\xc2\xa0Pack -\xe3\x80\x80", "Pack"},  // no-break and ideographic spaces trim too
      {"\xd0\x9c\xd0\xbe\xd0\xb9 \xd0\xbc\xd0\xb8\xd1\x80",
       "\xd0\x9c\xd0\xbe\xd0\xb9 \xd0\xbc\xd0\xb8\xd1\x80"},
      {std::string(100, 'a'), std::string(80, 'a')},
      {std::string(79, 'a') + " b", std::string(79, 'a')},
  };
  for (const auto& row : rows) EXPECT_EQ(shortcut_label_stem(row.label), row.stem) << row.label;
  // Ninety two-byte letters: the limit of 80 characters comes to 160 bytes, so a limit counted in
  // bytes would fail here.
  std::string cyrillic;
  for (int i = 0; i < 90; ++i) cyrillic += "\xd0\xaf";
  EXPECT_EQ(shortcut_label_stem(cyrillic), cyrillic.substr(0, 160));
  EXPECT_EQ(default_shortcut_label("Pack", {ShortcutTarget::World{"id", "Island"}}),
            "Pack - Island");
  EXPECT_EQ(default_shortcut_label("Pack", {ShortcutTarget::Server{"id", "mc.example:25566"}}),
            "Pack - mc.example-25566");
}

TEST(Shortcut, ExecQuotingAndEscaping) {
  EXPECT_EQ(desktop_exec_value({"/opt/quarnel", "--launch", "3f2a-uid", "--world", "My World"}),
            R"(/opt/quarnel --launch 3f2a-uid --world "My World")");
  // Inside quotes: \ " ` $ escaped, % doubled; then the string escape doubles backslashes.
  EXPECT_EQ(desktop_exec_value({"a\"b$c`d\\e%f", ""}), R"("a\\"b\\$c\\`d\\\\e%%f" "")");
  // The newline forces quotes and stays raw inside them; the string escape then turns it into a
  // backslash and an n, so the entry keeps to one line.
  EXPECT_EQ(desktop_exec_value({"line\nbreak"}), R"("line\nbreak")");
  EXPECT_EQ(desktop_string_value("a\nb\r\tc\\d\x01"), R"(a\nb\r\tc\\d)");
  // Just the first blank is escaped; the second follows an escaped one and is no longer at the
  // start.
  EXPECT_EQ(desktop_string_value("  My Pack "), R"(\s My Pack )");
}

TEST(Shortcut, FileIsNeverWrittenThroughALinkOrOverAFile) {
  testing::TempDir dir;
  // Never created by the test itself: its existence would mean that the write went through the
  // link.
  const fs::path outside = dir.path() / "outside";
  fs::create_directory_symlink(dir.path() / "nowhere", dir.path() / "unused");
  fs::create_symlink(outside, dir.path() / "Pack.desktop");  // dangling
  EXPECT_FALSE(write_shortcut_file(dir.path() / "Pack.desktop", "x"));
  EXPECT_FALSE(fs::exists(outside));
  std::ofstream(dir.path() / "Taken.desktop") << "mine";
  EXPECT_FALSE(write_shortcut_file(dir.path() / "Taken.desktop", "x"));
  EXPECT_EQ(testing::read_file(dir.path() / "Taken.desktop"), "mine");
  // The unique name skips both, the dangling link included.
  EXPECT_EQ(unique_shortcut_path(dir.path(), "Pack"), dir.path() / "Pack (2).desktop");
  EXPECT_EQ(unique_shortcut_path(dir.path(), "New"), dir.path() / "New.desktop");
}

// Members are built in order: dir comes first because the root, desktop and instance paths come
// from it, and hub precedes app, whose constructor takes it.
struct ShortcutCreate : ::testing::Test {
  testing::TempDir dir;
  ipc::EventHub hub;
  core::App app{data_root::DataRoot(dir.path() / "root"), hub};
  fs::path desktop = dir.path() / "Desktop";
  fs::path instance = dir.path() / "root" / "instances" / "pack";

  void SetUp() override {
    // The instance starts with no uid, so the tests can tell whether one was stored.
    fs::create_directories(instance);
    std::ofstream(instance / "instance.json")
        << R"({"id":"pack","name":"Pack","mc_version":"1.21","loader":"fabric",)"
           R"("max_heap_mb":1,"extra_jvm_args":"","created_unix_ms":1})";
  }
  // The move state outlives the fixture, so a test that starts a move would otherwise affect later
  // ones.
  void TearDown() override { data_root::reset_move_state_for_tests(); }
};

TEST_F(ShortcutCreate, WritesAnEntryThatLaunchesByUid) {
  // The line break tries to add a second Exec key; the entry must hold it escaped in Name, while
  // the file name gets a dash.
  const std::string label = "My\nExec=rm -rf ~";
  auto made = create_shortcut(app, {ShortcutTarget::World{"pack", "My World"}}, label, desktop,
                              "/opt/quarnel/quarnel");
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(*made, (desktop / "My-Exec=rm -rf ~.desktop").string());
  const std::string uid = *instances::read_instance_json(instance / "instance.json")->uid;
  EXPECT_EQ(uid.size(), 36u);
  EXPECT_EQ(testing::read_file(*made),
            "[Desktop Entry]\nType=Application\nVersion=1.0\n"
            "Name=My\\nExec=rm -rf ~\n"
            "Exec=/opt/quarnel/quarnel --launch " +
                uid +
                " --world \"My World\"\n"
                "Path=/opt/quarnel\nTerminal=false\n");

  // Added after the first entry was compared, which therefore has no Icon line.
  std::ofstream(instance / "icon.png") << "png";
  auto second = create_shortcut(app, {ShortcutTarget::Instance{"pack"}}, label, desktop,
                                "/opt/quarnel/quarnel");
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (desktop / "My-Exec=rm -rf ~ (2).desktop").string());
  const std::string text = testing::read_file(*second);
  EXPECT_NE(text.find("--launch " + uid + "\n"), std::string::npos);  // the same uid again
  EXPECT_NE(text.find("Icon=" + (instance / "icon.png").string() + "\n"), std::string::npos);
}

TEST_F(ShortcutCreate, RefusesBadTargetsBeforeWritingAnything) {
  struct Row {
    ShortcutTarget target;
    std::string want;  // the error's display text
  };
  const Row rows[] = {
      {{ShortcutTarget::World{"pack", "../x"}},
       "Invalid world or backup name '../x': contains path separator or colon"},
      {{ShortcutTarget::World{"pack", ".hidden"}},
       "Invalid world or backup name '.hidden': starts with '.'"},
      {{ShortcutTarget::World{"pack", "aux"}},
       "Invalid world or backup name 'aux': Windows reserved name"},
      {{ShortcutTarget::Server{"pack", "host:port:extra"}},
       "Invalid server address 'host:port:extra': multiple ':' separators (IPv6 not supported)"},
      {{ShortcutTarget::Server{"pack", "my host"}},
       "Invalid server address 'my host': contains whitespace or control characters"},
  };
  for (const Row& row : rows) {
    auto made = create_shortcut(app, row.target, "L", desktop, "/q");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message(), row.want);
  }
  // The loop left no trace: the target checks come before the uid is stored and before the desktop
  // folder is made.
  EXPECT_FALSE(fs::exists(desktop));
  EXPECT_FALSE(instances::read_instance_json(instance / "instance.json")->uid);
  EXPECT_TRUE(
      create_shortcut(app, {ShortcutTarget::Server{"pack", "localhost"}}, "L", desktop, "/q"));
  // The world's name is checked for form, not for existence.
  EXPECT_TRUE(
      create_shortcut(app, {ShortcutTarget::World{"pack", "No Such World"}}, "L", desktop, "/q"));
  EXPECT_FALSE(create_shortcut(app, {ShortcutTarget::Instance{"missing"}}, "L", desktop, "/q"));
}

// A root being moved away, or one that awaits the restart after a move, takes no uid and gets
// no shortcut: both would point into the folder the move empties.
TEST_F(ShortcutCreate, RefusedWhileTheDataFolderMoves) {
  const ShortcutTarget target{ShortcutTarget::Instance{"pack"}};
  {
    auto move = data_root::begin_move();
    ASSERT_TRUE(move);
    auto made = create_shortcut(app, target, "L", desktop, "/q");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().get<error::variants::DataRelocationInProgress>()->restart_required,
              false);
    // The same refusal must now tell the caller that a restart is needed.
    data_root::set_restart_required(*move, "/old", "/new", {}, true, false);
    made = create_shortcut(app, target, "L", desktop, "/q");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().get<error::variants::DataRelocationInProgress>()->restart_required,
              true);
  }
  // Clears the restart state set above, so that the calls below get past the root check.
  data_root::reset_move_state_for_tests();
  EXPECT_FALSE(instances::read_instance_json(instance / "instance.json")->uid);
  EXPECT_FALSE(fs::exists(desktop));
  // The system's own failures come after the checks of the request.
  const Result<fs::path> no_exe =
      error::fail(error::variants::Io{.path = "<current_exe>", .details = "gone"});
  // Both the world name and the executable are bad here; the world's error must win. The next call
  // has a valid target and so reaches the executable's error.
  auto made = create_shortcut(app, {ShortcutTarget::World{"pack", "../x"}}, "L", desktop, no_exe);
  EXPECT_EQ(made.error().tag(), "world_path_invalid");
  made = create_shortcut(app, target, "L", desktop, no_exe);
  EXPECT_EQ(made.error().message(), "IO error at <current_exe>: gone");
}

}  // namespace
}  // namespace quarnel::app
