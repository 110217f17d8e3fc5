/*
 * Drives ShellOps through its call method with a fake shell in place of the toolkit. Tests set the
 * window, monitors and failures on the fake, send an operation with JSON arguments, and compare
 * the answer as text along with what the fake recorded. Resource numbers returned by one call are
 * parsed and passed to the next, so many tests depend on the order of their calls. The last tests
 * tie the granted commands to real operations and check how plugin options are found.
 */
#include "app/shell_ops/shell_ops.hpp"

#include <gtest/gtest.h>

#include <set>

#include "app/shell_ops/permissions.hpp"
#include "network/test_support.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::app {
namespace {

namespace fs = std::filesystem;
using network::test::ScopedEnv;
using util::Json;

// Answers from fixed state and records what the operations asked of the toolkit.
class FakePluginShell : public PluginShell {
 public:
  // Set by a test before the call; window reads and the pop-up scale take their values from here.
  WindowState state;
  std::vector<MonitorInfo> screens;
  // Event names and payloads in the order they were sent, so tests can check both count and
  // sequence.
  std::vector<std::pair<std::string, std::string>> emitted;
  // Empty until a pop-up is asked for, then the tree as the shell received it.
  std::optional<MenuNode> shown;
  std::optional<std::pair<double, double>> shown_at;
  // The click callback of the last pop-up. Calling it with an item id plays the user's choice
  // after the popup call has returned.
  std::function<void(const std::string&)> choose;

  WindowState window_state() override { return state; }
  std::vector<MonitorInfo> monitors() override { return screens; }
  std::pair<std::int32_t, std::int32_t> cursor_position() override { return {12, 34}; }
  // Reads "W H" followed by the pixels: enough of a format to tell a decoded file apart.
  std::optional<RgbaImage> decode_image(std::span<const std::uint8_t> bytes) override {
    // The first two bytes are the size, so shorter input cannot be read at all.
    if (bytes.size() < 2) return std::nullopt;
    RgbaImage image{bytes[0], bytes[1], {bytes.begin() + 2, bytes.end()}};
    // {1, 1, 9, 8, 7, 6} is a 1 x 1 image of four bytes; {2, 2, 0} would need 16 and has one, so
    // it fails as a broken file would.
    if (image.rgba.size() != image.width * image.height * 4u) return std::nullopt;
    return image;
  }
  void popup_menu(const MenuNode& menu, std::optional<std::pair<double, double>> at,
                  std::function<void(const std::string&)> chosen) override {
    shown = menu;
    shown_at = at;
    // Kept instead of called, because a real choice comes later than the request.
    choose = std::move(chosen);
  }
  void emit(std::string_view event, std::string payload) override {
    emitted.emplace_back(event, std::move(payload));
  }
  std::optional<std::string> toggle_devtools() override { return std::nullopt; }
  // Keyed by id, so showing a changed tray again replaces the earlier one, and tests read the
  // latest state.
  std::map<std::string, PageTray> trays;
  // While set, show_tray fails with this text.
  std::optional<std::string> tray_failure;
  std::optional<std::string> show_tray(const PageTray& tray) override {
    // Returns before storing, so a failed tray does not appear in trays.
    if (tray_failure) return tray_failure;
    trays[tray.id] = tray;
    return std::nullopt;
  }
  void remove_tray(const std::string& id) override { trays.erase(id); }
  // A made-up version that a test can recognise in the answer.
  std::string toolkit_version() override { return "9.9.9"; }
};

struct ShellOpsTest : ::testing::Test {
  // Declared before ops, which is built on it, so it is also destroyed after it.
  FakePluginShell shell;
  ShellOps ops{shell};

  // The answer's value as compact JSON, or "refused: <text>".
  std::string call(std::string_view key, const Json& args = Json::object()) {
    const auto answer = ops.call(key, args);
    // Nullopt means that no area knows the operation, which differs from a known operation that
    // refuses. A success without a value reads "null".
    if (!answer) return "unhandled";
    if (!answer->ok) return "refused: " + answer->value.get<std::string>();
    return util::dump_compact(answer->value);
  }
};

// Checks that sizes and positions come straight from the window state. With a scale of 2 the inner
// size is still answered as 1640 x 1040, so the page receives unscaled figures together with the
// factor.
TEST_F(ShellOpsTest, WindowReadsAnswerTheWindowsState) {
  shell.state.title = "Quarnel";
  shell.state.outer = {100, 50, 1640, 1040};
  shell.state.inner = {100, 50, 1640, 1040};
  shell.state.scale = 2;
  shell.state.maximized = true;
  shell.state.visible = true;
  shell.state.theme = "dark";
  const std::pair<const char*, const char*> rows[] = {
      {"window|title", R"("Quarnel")"},
      {"window|inner_size", R"({"height":1040,"width":1640})"},
      {"window|outer_position", R"({"x":100,"y":50})"},
      {"window|scale_factor", "2.0"},
      {"window|is_maximized", "true"},
      {"window|is_minimized", "false"},
      {"window|is_visible", "true"},
      {"window|is_focused", "false"},
      {"window|is_decorated", "false"},
      {"window|theme", R"("dark")"},
      {"window|cursor_position", R"({"x":12,"y":34})"},
      {"window|get_all_windows", R"(["main"])"},
      {"window|activity_name", "refused: activity_name is only known on Android"},
      {"window|set_title", "unhandled"},
  };
  // The same label goes with each key, as the one window is called "main"; the call below shows
  // that another label is refused.
  for (const auto& [key, want] : rows) EXPECT_EQ(call(key, {{"label", "main"}}), want) << key;
  EXPECT_EQ(call("window|title", {{"label", "other"}}), "refused: window not found");
}

// Two monitors side by side: the primary spans x 0 to 1919, the unnamed second one 1920 to 4479.
TEST_F(ShellOpsTest, CurrentMonitorIsTheOneUnderTheWindowElseThePrimary) {
  shell.screens = {{"DP-1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1, true},
                   {std::nullopt, {1920, 0, 2560, 1440}, {1920, 0, 2560, 1440}, 1.5, false}};
  // The window starts at x 2000 and lies wholly on the second monitor, whose missing name must be
  // answered as null.
  shell.state.outer = {2000, 100, 800, 600};
  EXPECT_EQ(call("window|current_monitor"),
            R"({"name":null,"position":{"x":1920,"y":0},"scaleFactor":1.5,"size":{"height":1440,)"
            R"("width":2560},"workArea":{"position":{"x":1920,"y":0},"size":{"height":1440,)"
            R"("width":2560}}})");
  // Far from both monitors, so the primary one is the answer.
  shell.state.outer = {-5000, -5000, 800, 600};
  EXPECT_EQ(Json::parse(call("window|current_monitor"))["name"], "DP-1");
  // 1919 is the last column of the first monitor; one further would belong to the second.
  EXPECT_EQ(Json::parse(call("window|monitor_from_point", {{"x", 1919}, {"y", 5}}))["name"],
            "DP-1");
  // A point outside both gives null, with no fallback to the primary as there is for the window.
  EXPECT_EQ(call("window|monitor_from_point", {{"x", 9000}, {"y", 5}}), "null");
  EXPECT_EQ(Json::parse(call("window|available_monitors")).size(), 2u);
  // Without monitors the answer is null and not a refusal.
  shell.screens.clear();
  EXPECT_EQ(call("window|primary_monitor"), "null");
}

// Points home and the configuration at a temporary directory, so the expected paths do not depend
// on the machine. The rows then cover user directories, base directories, those with the
// application's identifier, and numbers without a directory.
TEST_F(ShellOpsTest, DirectoriesFollowTheXdgFolders) {
  testing::TempDir dir;
  const fs::path home = dir.path() / "home";
  ScopedEnv home_env("HOME", home.string());
  ScopedEnv config_env("XDG_CONFIG_HOME", (dir.path() / "config").string());
  // Must be an absolute path to count, so rows 14 and 17 expect the default below home.
  ScopedEnv data_env("XDG_DATA_HOME", "relative/is/ignored");
  // Cleared so that values from the surrounding environment do not decide the result.
  ScopedEnv docs_env("XDG_DOCUMENTS_DIR", std::nullopt);
  ScopedEnv videos_env("XDG_VIDEOS_DIR", std::nullopt);
  ScopedEnv runtime_env("XDG_RUNTIME_DIR", std::nullopt);
  fs::create_directories(dir.path() / "config");
  // Looked for in the configuration directory set above. It covers a path with $HOME, which must
  // be expanded, and a plain absolute one; videos are left out, so directory 10 is refused.
  testing::write_file(dir.path() / "config" / "user-dirs.dirs",
                      "# written by xdg-user-dirs-update\n"
                      "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"
                      "XDG_MUSIC_DIR=\"/srv/music\"\n");
  const std::pair<int, std::string> rows[] = {
      {6, (home / "Papers").string()},
      {1, "/srv/music"},
      {3, (dir.path() / "config").string()},
      {13, (dir.path() / "config" / "com.quarnel.app").string()},
      {14, (home / ".local/share/com.quarnel.app").string()},
      {17, (home / ".local/share/com.quarnel.app/logs").string()},
      {21, home.string()},
      {10, "refused: unknown path"},
      {22, "refused: unknown path"},
      {99, "refused: unknown path"},
  };
  for (const auto& [directory, want] : rows) {
    const std::string got = call("path|resolve_directory", {{"directory", directory}});
    // A found path is expected as a quoted JSON string, while a refusal is plain text from call.
    EXPECT_EQ(got, want.starts_with("refused") ? want : util::dump_compact(Json(want)))
        << directory;
  }
  // The optional path is appended to the directory that was found.
  EXPECT_EQ(call("path|resolve_directory", {{"directory", 6}, {"path", "a/b.txt"}}),
            util::dump_compact(Json((home / "Papers/a/b.txt").string())));
}

// Each row is one call. Together they fix the edge cases of the text rules: an absolute part in a
// join, an empty list, a kept or dropped trailing separator, the root without a parent, and a name
// without an extension.
TEST_F(ShellOpsTest, PathForms) {
  struct Row {
    const char* op;
    Json args;
    const char* want;
  };
  const Row rows[] = {
      {"join", {{"paths", {"a", "b/../c", "./d"}}}, R"("a/c/d")"},
      {"join", {{"paths", {"a", "/abs"}}}, R"("/abs")"},
      {"join", {{"paths", Json::array()}}, R"(".")"},
      {"normalize", {{"path", "/x//y/./z/.."}}, R"("/x/y")"},
      {"normalize", {{"path", "x/y/"}}, R"("x/y/")"},
      {"normalize", {{"path", "../x"}}, R"("../x")"},
      {"normalize", {{"path", ""}}, R"(".")"},
      {"dirname", {{"path", "/a/b/c.png"}}, R"("/a/b")"},
      {"dirname", {{"path", "/"}}, "refused: Couldn't get the parent directory"},
      {"basename", {{"path", "/a/b/c.png"}}, R"("c.png")"},
      {"basename", {{"path", "/a/b/c.png"}, {"ext", ".png"}}, R"("c")"},
      {"basename", {{"path", "/a/b/"}}, R"("b")"},
      {"extname", {{"path", "pack.mrpack"}}, R"("mrpack")"},
      {"extname", {{"path", "README"}}, "refused: Couldn't get the extension of the file"},
      {"is_absolute", {{"path", "/a"}}, "true"},
      {"is_absolute", {{"path", "a"}}, "false"},
      {"join", {{"paths", "a"}}, "refused: invalid paths"},
  };
  for (const auto& row : rows) {
    // The operation and arguments are printed on a mismatch, as the operation alone would fit
    // several rows.
    EXPECT_EQ(call(std::string("path|") + row.op, row.args), row.want) << row.op << row.args;
  }
}

// Follows images from pixels, bytes and a file to their resource numbers and back, and checks that
// a closed number is no longer usable.
TEST_F(ShellOpsTest, ImagesAreResourcesUntilClosed) {
  // Three valid bytes fail on the size, while below four values with a 256 fail earlier, as that
  // is no byte.
  EXPECT_EQ(call("image|new", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}}),
            "refused: 3 bytes are no 1 x 1 RGBA image");
  EXPECT_EQ(call("image|new", {{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}}),
            "refused: invalid image");
  // The answer is the resource number as JSON text, so it is parsed before it goes into the next
  // call.
  const std::string rid = call("image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
  EXPECT_EQ(call("image|size", {{"rid", Json::parse(rid)}}), R"({"height":1,"width":1})");
  EXPECT_EQ(call("image|rgba", {{"rid", Json::parse(rid)}}), "[1,2,3,4]");
  EXPECT_EQ(call("resources|close", {{"rid", Json::parse(rid)}}), "null");
  EXPECT_EQ(call("image|size", {{"rid", Json::parse(rid)}}), "refused: resource not found");
  // Closing twice is refused, because the first close removed the resource.
  EXPECT_EQ(call("resources|close", {{"rid", Json::parse(rid)}}), "refused: resource not found");

  // A typed array arrives as an object keyed by index.
  const Json bytes = {{"0", 1}, {"1", 1}, {"2", 9}, {"3", 8}, {"4", 7}, {"5", 6}};
  // The size bytes are used up by the decoder, so only the four pixel values come back.
  const std::string decoded = call("image|from_bytes", {{"bytes", bytes}});
  EXPECT_EQ(call("image|rgba", {{"rid", Json::parse(decoded)}}), "[9,8,7,6]");
  // The bytes themselves are valid here and the decoder refuses them; the next call fails before
  // the decoder because index 1 is missing.
  EXPECT_EQ(call("image|from_bytes", {{"bytes", {2, 2, 0}}}),
            "refused: the image could not be read");
  EXPECT_EQ(call("image|from_bytes", {{"bytes", {{"0", 1}, {"2", 1}}}}), "refused: invalid bytes");

  testing::TempDir dir;
  // The same format from disk: a size of 1 x 1 and then four pixel bytes.
  testing::write_file(dir.path() / "icon.bin", std::string("\x01\x01\x05\x06\x07\x08", 6));
  const std::string from_file =
      call("image|from_path", {{"path", (dir.path() / "icon.bin").string()}});
  EXPECT_EQ(call("image|rgba", {{"rid", Json::parse(from_file)}}), "[5,6,7,8]");
  EXPECT_TRUE(call("image|from_path", {{"path", (dir.path() / "none").string()}})
                  .starts_with("refused: cannot read"));
}

// Goes through the life of one menu: build, edit, nest, show, click and remove. The positions
// checked later rely on the earlier edits, so the steps cannot be reordered freely.
TEST_F(ShellOpsTest, MenusAreBuiltShownAndReportClicks) {
  // The answer is [rid, id]. The handler stands beside the options and becomes the menu's own
  // channel; the items have none.
  const Json made =
      Json::parse(call("menu|new", {{"kind", "Menu"},
                                    {"handler", "__CHANNEL__:7"},
                                    {"options",
                                     {{"items",
                                       {{{"id", "open"}, {"text", "Open"}},
                                        {{"id", "pin"}, {"text", "Pin"}, {"checked", true}},
                                        {{"item", "Separator"}}}}}}}));
  const Json menu = {{"rid", made[0]}, {"kind", "Menu"}};
  const Json items = Json::parse(call("menu|items", menu));
  ASSERT_EQ(items.size(), 3u);
  // The entries are [rid, id, kind]. No kinds were given, so "checked" must have made a Check and
  // "item" a Predefined.
  EXPECT_EQ(items[1][1], "pin");
  EXPECT_EQ(items[1][2], "Check");
  EXPECT_EQ(items[2][2], "Predefined");
  const Json open = {{"rid", items[0][0]}, {"kind", "MenuItem"}};
  EXPECT_EQ(call("menu|set_checked", {{"rid", items[0][0]}, {"checked", true}}),
            "refused: a MenuItem has no check mark");
  EXPECT_EQ(call("menu|append", {{"rid", items[0][0]}, {"items", Json::array()}}),
            "refused: a MenuItem holds no items");
  // Seen again in the pop-up below, which shows that edits to an item reach the menus holding it.
  EXPECT_EQ(call("menu|set_enabled", {{"rid", items[0][0]}, {"enabled", false}}), "null");
  EXPECT_EQ(call("menu|is_enabled", open), "false");

  // A submenu added later, and the menu put inside itself: drawn only so deep.
  const Json sub =
      Json::parse(call("menu|new", {{"kind", "Submenu"}, {"options", {{"text", "More"}}}}));
  // Passes one bare pair instead of a list. Position 1 puts the submenu after "open", giving open,
  // More, pin, Separator.
  EXPECT_EQ(
      call("menu|insert", {{"rid", made[0]}, {"items", {sub[0], "Submenu"}}, {"position", 1}}),
      "null");
  // Here the pair is inside a list, the other accepted form, and it closes the loop from menu to
  // submenu and back.
  EXPECT_EQ(call("menu|append", {{"rid", sub[0]}, {"items", {{made[0], "Menu"}}}}), "null");
  // The submenu was made without an id, so this searches for the generated one.
  EXPECT_EQ(Json::parse(call("menu|get", {{"rid", made[0]}, {"id", sub[1]}}))[0], sub[0]);

  EXPECT_EQ(call("menu|popup", {{"rid", made[0]}, {"at", {{"Physical", {{"x", 40}, {"y", 20}}}}}}),
            "null");
  ASSERT_TRUE(shell.shown);
  // The three first items and the inserted submenu, which moved "pin" to index 2 and the separator
  // to 3.
  ASSERT_EQ(shell.shown->items.size(), 4u);
  EXPECT_FALSE(shell.shown->items[0].enabled);
  EXPECT_TRUE(shell.shown->items[2].checked);
  EXPECT_EQ(shell.shown->items[3].predefined, "Separator");
  EXPECT_EQ(shell.shown->items[1].items.at(0).kind, "Menu");  // the loop, cut off further down
  ASSERT_TRUE(shell.shown_at);
  EXPECT_EQ(shell.shown_at->first, 40);  // the fake window's scale is 1

  // Neither item has a channel of its own, so both clicks go to the menu's handler and share its
  // count, with indexes 0 and 1.
  shell.choose("pin");
  shell.choose("open");
  ASSERT_EQ(shell.emitted.size(), 2u);
  EXPECT_EQ(shell.emitted[0], (std::pair<std::string, std::string>(
                                  "__CHANNEL__:7", R"({"index":0,"message":"pin"})")));
  EXPECT_EQ(shell.emitted[1].second, R"({"index":1,"message":"open"})");

  // Position 0 is still "open", as the submenu was put behind it.
  const Json removed = Json::parse(call("menu|remove_at", {{"rid", made[0]}, {"position", 0}}));
  EXPECT_EQ(removed[1], "open");
  // A position past the end is answered with null.
  EXPECT_EQ(call("menu|remove_at", {{"rid", made[0]}, {"position", 9}}), "null");
  EXPECT_EQ(call("menu|new", {{"kind", "Window"}}), "refused: unknown menu item kind Window");
  EXPECT_EQ(call("menu|text", {{"rid", 999}}), "refused: resource not found");
  EXPECT_EQ(call("menu|set_as_window_menu", {{"rid", made[0]}}),
            "refused: this window draws its own title bar and shows no menu bar");
  // Needs no options, and answers with a number and an id as "new" does.
  EXPECT_EQ(Json::parse(call("menu|create_default")).size(), 2u);
}

// Checks which targets lead to an emitted event and which are accepted without one.
TEST_F(ShellOpsTest, EventsReachThePageOnlyForOurWindow) {
  EXPECT_EQ(call("event|emit", {{"event", "theme-changed"}, {"payload", {{"dark", true}}}}),
            "null");
  // Answered like a success although nothing is sent; the count of two below proves it.
  EXPECT_EQ(call("event|emit_to", {{"target", "other"}, {"event", "x"}}), "null");
  EXPECT_EQ(call("event|emit_to", {{"target", {{"kind", "Any"}}}, {"event", "y"}}), "null");
  ASSERT_EQ(shell.emitted.size(), 2u);
  // The payload reaches the shell as compact JSON text.
  EXPECT_EQ(shell.emitted[0],
            (std::pair<std::string, std::string>("theme-changed", R"({"dark":true})")));
  EXPECT_EQ(shell.emitted[1].first, "y");
  // The space makes the name invalid. Only the start of the long message is compared.
  EXPECT_EQ(call("event|emit", {{"event", "bad name"}}).substr(0, 29),
            "refused: Event name must incl");
  // Two listeners for the same event must get different numbers, as the page tells them apart by
  // these.
  EXPECT_NE(call("event|listen", {{"event", "a"}}), call("event|listen", {{"event", "a"}}));
}

// Covers short answers from several areas, with the toolkit version taken from the fake.
TEST_F(ShellOpsTest, ApplicationAndWebViewInformation) {
  EXPECT_EQ(call("app|name"), R"("Quarnel")");
  EXPECT_EQ(call("app|identifier"), R"("com.quarnel.app")");
  EXPECT_EQ(call("app|shell_version"), R"("9.9.9")");
  shell.state.inner = {0, 0, 820, 520};
  // The web view has the size of the window's inner area.
  EXPECT_EQ(call("webview|webview_size"), R"({"height":520,"width":820})");
  EXPECT_EQ(call("webview|get_all_webviews"), R"([{"label":"main","windowLabel":"main"}])");
  // Unknown operations stay unhandled and are not refused. For the menu this holds although the
  // call carries no resource number.
  EXPECT_EQ(call("tray|unknown"), "unhandled");
  EXPECT_EQ(call("menu|unknown"), "unhandled");
}

// Follows a tray icon from creation through changes to removal, and watches the fake's trays to
// see that the shell is told about each step.
TEST_F(ShellOpsTest, PageTrayIconsKeepClearOfTheApplicationsOwn) {
  const Json icon =
      Json::parse(call("image|new", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}));
  const Json menu = Json::parse(call(
      "menu|new", {{"kind", "Menu"}, {"options", {{"items", {{{"id", "a"}, {"text", "A"}}}}}}}));
  // The icon is given by its bare number and the menu as a [rid, kind] pair.
  const Json made = Json::parse(
      call("tray|new",
           {{"options",
             {{"id", "page"}, {"icon", icon}, {"menu", {menu[0], "Menu"}}, {"tooltip", "Tip"}}}}));
  EXPECT_EQ(made[1], "page");
  ASSERT_TRUE(shell.trays.contains("page"));
  const PageTray& shown = shell.trays["page"];
  EXPECT_EQ(shown.tooltip, "Tip");
  ASSERT_TRUE(shown.icon);
  EXPECT_EQ(shown.icon->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  ASSERT_TRUE(shown.menu);
  // The shell gets the menu as a resolved tree, not as a number.
  EXPECT_EQ(shown.menu->items.at(0).id, "a");

  // This id belongs to the application's own tray icon; the next call shows that an id used by the
  // page is taken as well.
  EXPECT_EQ(call("tray|new", {{"options", {{"id", "quarnel-tray"}}}}),
            "refused: the tray id quarnel-tray is taken");
  EXPECT_EQ(call("tray|new", {{"options", {{"id", "page"}}}}),
            "refused: the tray id page is taken");
  // The number exists but names a menu, so it must not pass for an image.
  EXPECT_EQ(call("tray|set_icon", {{"rid", made[0]}, {"icon", menu[0]}}),
            "refused: resource not found");
  EXPECT_EQ(call("tray|set_tooltip", {{"rid", made[0]}, {"tooltip", "New"}}), "null");
  EXPECT_EQ(shell.trays["page"].tooltip, "New");
  EXPECT_TRUE(shell.trays["page"].icon);  // the failed set_icon changed nothing
  EXPECT_EQ(call("tray|set_visible", {{"rid", made[0]}, {"visible", false}}), "null");
  EXPECT_FALSE(shell.trays["page"].visible);
  EXPECT_EQ(call("tray|get_by_id", {{"id", "page"}}), util::dump_compact(made[0]));
  // Closing the resource also takes the icon off the shell, and its id can no longer be found.
  EXPECT_EQ(call("resources|close", {{"rid", made[0]}}), "null");
  EXPECT_FALSE(shell.trays.contains("page"));
  EXPECT_EQ(call("tray|get_by_id", {{"id", "page"}}), "null");

  // An icon the toolkit could not show is not kept.
  shell.tray_failure = "no indicator";
  // With the failure cleared, the same id works below, so the refused attempt did not reserve it.
  EXPECT_EQ(call("tray|new", {{"options", {{"id", "other"}}}}), "refused: no indicator");
  EXPECT_EQ(call("tray|get_by_id", {{"id", "other"}}), "null");
  shell.tray_failure.reset();
  EXPECT_EQ(Json::parse(call("tray|new", {{"options", {{"id", "other"}}}}))[1], "other");
  EXPECT_EQ(call("tray|remove_by_id", {{"id", "other"}}), "null");
  EXPECT_TRUE(shell.trays.empty());
}

// A grant without an operation behind it would only ever answer "not available".
TEST_F(ShellOpsTest, EveryGrantedOperationIsBuilt) {
  // These act on the window, the clipboard, the opener and dialogs in the window itself.
  const std::set<std::string> in_window = {"window|close",
                                           "window|maximize",
                                           "window|minimize",
                                           "window|start_dragging",
                                           "window|toggle_maximize",
                                           "window|internal_toggle_maximize",
                                           "window|unmaximize",
                                           "clipboard-manager|write_image",
                                           "opener|open_url",
                                           "opener|reveal_item_in_dir",
                                           "dialog|message",
                                           "dialog|open",
                                           "dialog|save"};
  const auto granted = granted_commands();
  // A fixed count, so adding or dropping a grant has to be matched here.
  EXPECT_EQ(granted.size(), 104u);
  for (const auto& key : granted) {
    // Granted commands carry the plugin prefix, which call does not expect.
    const std::string op = key.substr(kPluginPrefix.size());
    if (in_window.contains(op)) continue;
    // A refusal also counts as built, since empty arguments are often not enough; only nullopt
    // fails.
    EXPECT_TRUE(ops.call(op, Json::object())) << op;
  }
}

// Without an "options" member the arguments themselves are the settings, so both shapes give the
// same result.
TEST(PluginOptions, DialogSettingsComeFromTheOptionsMemberWhenThereIsOne) {
  const Json nested = {{"options", {{"multiple", true}}}};
  EXPECT_EQ(plugin_options(nested), Json({{"multiple", true}}));
  const Json flat = {{"multiple", true}};
  EXPECT_EQ(plugin_options(flat), flat);
}

}  // namespace
}  // namespace quarnel::app
