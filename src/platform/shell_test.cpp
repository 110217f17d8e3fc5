/*
 * Runs XdgShell against small scripts that stand in for the desktop's opener and for dbus-send, so
 * no real application starts. A script writes the arguments it got to a file beside itself and
 * exits with a status read from another file there: a test picks the outcome first, makes the
 * call, then reads back what was passed. PATH, BROWSER and the session bus address belong to the
 * whole process, so these tests cannot run at the same time within one process.
 */
#include "platform/shell.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.hpp"

namespace quarnel::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// Stands in for xdg-open: records how many arguments it got and each one on its own line,
// then exits with the status written in `status`.
fs::path stand_in(const fs::path& dir) {
  const fs::path script = dir / "opener";
  // The script finds its files through dirname of $0, so `record` and `status` sit in `dir`
  // whatever the working directory is.
  write_file(script,
             "#!/bin/sh\n"
             "printf '%s\\n' \"$#\" \"$@\" > \"$(dirname \"$0\")/record\"\n"
             "exit \"$(cat \"$(dirname \"$0\")/status\")\"\n");
  ::chmod(script.c_str(), 0700);
  // Success until a test overwrites it; the script reads the file again at each run.
  write_file(dir / "status", "0");
  return script;
}

TEST(XdgShell, PassesTheTargetAsOneVerbatimArgument) {
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // no file manager to ask: reveal opens the folder
  testing::TempDir dir;
  XdgShell shell(stand_in(dir.path()).string());
  const fs::path odd = dir.path() / "My Data $(touch pwned) 'quoted' ;ls";
  struct Case {
    const char* name;
    std::function<ShellResult()> call;
    std::string argument;
  };
  // In the relative case "-x/.." cancels out and the rest is made absolute, so the argument begins
  // with '/' and cannot be taken for an option.
  const fs::path cwd = fs::current_path();
  const Case cases[] = {
      {"folder with shell characters", [&] { return shell.open_path(odd); }, odd.string()},
      {"relative path that looks like an option", [&] { return shell.open_path("-x/../--help"); },
       (cwd / "--help").string()},
      {"reveal opens the file's folder", [&] { return shell.reveal(odd / "app.json"); },
       odd.string()},
      {"web link", [&] { return shell.open_url("https://quarnel.app/help?a=1&b=2"); },
       "https://quarnel.app/help?a=1&b=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a call that never ran the opener would be compared with the record of the case
    // before it.
    fs::remove(dir.path() / "record");
    ASSERT_TRUE(c.call().has_value());
    // The first recorded line is the argument count, so "1" shows that the spaces did not split
    // the target.
    EXPECT_EQ(read_file(dir.path() / "record"), "1\n" + c.argument + "\n");
  }
  // A shell that ran the touch would leave its file in the working directory; the temp folder is
  // checked as well.
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
}

// With a session bus, the file manager is asked to select the file; a bus without one that
// answers falls back to opening the folder.
TEST(XdgShell, RevealAsksTheFileManagerOnTheSessionBusFirst) {
  testing::TempDir dir;
  XdgShell shell(stand_in(dir.path()).string());
  const fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  write_file(bin / "dbus-send",
             "#!/bin/sh\n"
             "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/asked\"\n"
             "exit \"$(cat \"$(dirname \"$0\")/bus-status\")\"\n");
  ::chmod((bin / "dbus-send").c_str(), 0700);
  write_file(bin / "bus-status", "0");
  const std::string path_before = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The pointer later tells only whether the variable was set at all. Its text is copied now,
  // because setenv may invalidate what getenv returned.
  const char* bus_before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string bus_saved = bus_before ? bus_before : "";
  ::setenv("PATH", (bin.string() + ":" + path_before).c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nowhere", 1);

  // The bus address leads nowhere, but the fake dbus-send comes first on PATH and merely records
  // its arguments, so no bus is needed.
  ASSERT_TRUE(shell.reveal(dir.path() / "a b.jar").has_value());
  const std::string asked = read_file(bin / "asked");
  EXPECT_NE(asked.find("org.freedesktop.FileManager1.ShowItems\n"), std::string::npos) << asked;
  // The file goes as a URI, its space written as %20. The temp folder's own path is expected
  // unescaped, so it must hold no character that needs encoding.
  EXPECT_NE(asked.find("array:string:file://" + dir.path().string() + "/a%20b.jar\n"), std::string::npos)
      << asked;
  // Once the file manager has accepted, the opener must not run too, or the user would get two
  // windows.
  EXPECT_FALSE(fs::exists(dir.path() / "record"));

  // Now dbus-send fails, and the opener gets the containing folder, not the file.
  write_file(bin / "bus-status", "1");
  ASSERT_TRUE(shell.reveal(dir.path() / "a b.jar").has_value());
  EXPECT_EQ(read_file(dir.path() / "record"), "1\n" + dir.path().string() + "\n");

  ::setenv("PATH", path_before.c_str(), 1);
  if (bus_before) ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_saved.c_str(), 1);
  else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST(XdgShell, ReportsWhyTheOpenerFailed) {
  testing::TempDir dir;
  XdgShell shell(stand_in(dir.path()).string());
  // Status 3 is the one that must be worded as a missing program; status 4 below must not be.
  write_file(dir.path() / "status", "3");
  auto failed = shell.open_path(dir.path());
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().find("exited with status 3 (no program to open it with)"),
            std::string::npos)
      << failed.error();
  // opener_error gets only the path and the message, so the reason has to survive in the message's
  // words for no_program to be set.
  const Error missing_program = opener_error(dir.path(), failed.error());
  const auto* worded = missing_program.get<error::variants::OpenerFailed>();
  ASSERT_NE(worded, nullptr);
  EXPECT_TRUE(worded->no_program);
  EXPECT_EQ(worded->path, dir.path().string());

  write_file(dir.path() / "status", "4");
  auto refused = shell.open_path(dir.path());
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(
      opener_error(dir.path(), refused.error()).get<error::variants::OpenerFailed>()->no_program);

  XdgShell missing((dir.path() / "no-such-opener").string());
  auto not_run = missing.open_path(dir.path());
  ASSERT_FALSE(not_run.has_value());
  // rfind with position 0 is a prefix test: the message must start with the program that could not
  // be run.
  EXPECT_EQ(not_run.error().rfind("cannot run " + (dir.path() / "no-such-opener").string(), 0), 0u)
      << not_run.error();
}

TEST(XdgShell, OpensOnlyWebLinks) {
  testing::TempDir dir;
  XdgShell shell(stand_in(dir.path()).string());
  // "HTTPS-not-a-scheme" begins like a web link but has no "://", so comparing the first letters
  // alone would let it through.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "/etc/passwd", "-h",
                          "HTTPS-not-a-scheme", "quarnel://pack"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(shell.open_url(url).has_value());
  }
  EXPECT_FALSE(fs::exists(dir.path() / "record")) << "the opener never ran";
}

}  // namespace
}  // namespace quarnel::platform

namespace quarnel::platform {
namespace {

TEST(XdgShell, LinksGoToTheBrowserTheUserSet) {
  testing::TempDir dir;
  const fs::path browser = stand_in(dir.path());
  // This opener does not exist, so the link can succeed only through BROWSER, and opening the
  // folder must fail.
  XdgShell shell((dir.path() / "no-such-opener").string());
  const char* old = std::getenv("BROWSER");
  const std::string saved = old ? old : "";
  // BROWSER may list several programs separated by colons; the record below shows that the first
  // one was run.
  setenv("BROWSER", (browser.string() + ":firefox").c_str(), 1);
  const auto opened = shell.open_url("https://quarnel.app/?x=1");
  // Files still go to the desktop's opener.
  const auto file = shell.open_path(dir.path());
  // Restored before the assertions, because a failing ASSERT returns from the test at once and
  // would leave BROWSER set for later ones.
  if (old) {
    setenv("BROWSER", saved.c_str(), 1);
  } else {
    unsetenv("BROWSER");
  }
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(read_file(dir.path() / "record"), "1\nhttps://quarnel.app/?x=1\n");
  EXPECT_FALSE(file.has_value());
}

}  // namespace
}  // namespace quarnel::platform
