/*
 * Tests the wait against real processes and a real X server. The suite starts one private Xvfb,
 * shared by its cases, and small client programs that show a window and exit after given delays.
 * The remaining tests need no server: they cover the missing display and how ended processes are
 * told from running ones.
 */
#include "app/window/game_window.hpp"
#include "support/wait_until.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quarnel::app {
namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// `argv` points into the strings of `args`, which live until the call returns, and must end with a
// null pointer. `argv[0]` has to be a full path, as `posix_spawn` does not search PATH. Returns -1
// on failure.
pid_t spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

void reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// A private Xvfb for the tests that need a real display.
class XvfbTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Servers started at the same moment by other tests may race for a display number: a
    // server that did not come up is replaced. With -noreset the server keeps accepting
    // connections when a case's last client has gone.
    for (int attempt = 0; attempt < 5 && display_.empty(); ++attempt) {
      std::string display = start_server();
      // Gives a server up to 20 tries 100 ms apart, about two seconds, to accept a connection.
      for (int i = 0; i < 20 && !display.empty(); ++i) {
        if (open_x11_window_finder(display)) {
          display_ = display;
          break;
        }
        std::this_thread::sleep_for(100ms);
      }
      if (display_.empty() && server_ > 0) reap(server_);
    }
  }
  static std::string start_server() {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // With -displayfd the server picks a free display number itself and writes it, with a newline,
    // to the inherited end of the pipe.
    server_ = spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                     "-noreset", "-screen", "0", "640x480x24"});
    ::close(fds[1]);
    // Our copy of the write end is closed by now, so a server that dies without writing ends the
    // read loop instead of blocking it. "99\n" becomes ":99"; no digits give an empty string,
    // meaning failure.
    std::string number;
    char c = 0;
    while (server_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
  }
  static void TearDownTestSuite() {
    if (server_ > 0) reap(server_);
  }
  void SetUp() override {
    if (display_.empty()) GTEST_SKIP() << "Xvfb did not start";
  }

  // The tiny client: a window after `show_ms` (never with -1), gone after `exit_ms`.
  pid_t client(int show_ms, int exit_ms) {
    return spawn({QUARNEL_X11_TEST_WINDOW, display_, std::to_string(show_ms),
                  std::to_string(exit_ms)});
  }

  GameWindowWait wait(pid_t pid, std::chrono::milliseconds limit) {
    auto finder = open_x11_window_finder(display_);
    EXPECT_TRUE(finder);
    return wait_for_game_window_with(static_cast<std::uint32_t>(pid), limit, finder.get(),
                                     process_alive);
  }

  // Static, because one server serves the whole suite.
  static inline pid_t server_ = -1;
  static inline std::string display_;
};

TEST_F(XvfbTest, EndsWhenTheGamesWindowAppearsOrTheGameEnds) {
  struct Case {
    const char* name;
    int show_ms, exit_ms;
    std::chrono::milliseconds limit;
    GameWindowWait expected;
    std::chrono::milliseconds at_least, at_most;
  };
  const Case cases[] = {
      {"window after a while", 600, 20000, 30000ms, GameWindowWait::Shown, 500ms, 10000ms},
      {"game ends without a window", -1, 600, 30000ms, GameWindowWait::ProcessEnded, 500ms, 10000ms},
      {"no window within the limit", -1, 20000, 800ms, GameWindowWait::TimedOut, 700ms, 5000ms},
  };
  // The lower bounds sit 100 ms under the nominal times, the upper ones leave room for a slow
  // machine. In the last row the 800 ms limit may take from 700 ms to 5 s.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t pid = client(c.show_ms, c.exit_ms);
    ASSERT_GT(pid, 0);
    const auto start = clock_type::now();
    EXPECT_EQ(wait(pid, c.limit), c.expected);
    const auto took = clock_type::now() - start;
    EXPECT_GE(took, c.at_least);
    EXPECT_LE(took, c.at_most);
    // Kills a client that is still running, and collects one that has already exited.
    reap(pid);
  }
}

TEST_F(XvfbTest, AnotherProcesssWindowDoesNotCount) {
  const pid_t other = client(0, 20000);
  const pid_t game = client(-1, 20000);
  EXPECT_EQ(wait(game, 1500ms), GameWindowWait::TimedOut);
  // The counter-check: the other window could be found, so the timeout above came from the pid not
  // matching.
  EXPECT_EQ(wait(other, 5000ms), GameWindowWait::Shown);
  reap(other);
  reap(game);
}

TEST(GameWindowWait, WithoutADisplayItReturnsAtOnce) {
  EXPECT_FALSE(open_x11_window_finder(std::string(":9999")));
  // The missing finder is noticed before anything else, so a live pid and a 30 s limit cause no
  // wait.
  EXPECT_EQ(wait_for_game_window_with(static_cast<std::uint32_t>(getpid()), 30000ms, nullptr,
                                      process_alive),
            GameWindowWait::NoDisplay);
  const char* saved = std::getenv("DISPLAY");
  // Copied, because changing the environment may invalidate the pointer from `getenv`.
  const std::string keep = saved ? saved : "";
  ::unsetenv("DISPLAY");
  const auto start = clock_type::now();
  EXPECT_EQ(wait_for_game_window(static_cast<std::uint32_t>(getpid())), GameWindowWait::NoDisplay);
  EXPECT_LT(clock_type::now() - start, 1s);
  if (saved) ::setenv("DISPLAY", keep.c_str(), 1);
}

TEST(GameWindowWait, ProcessAliveTellsEndedChildrenFromRunningOnes) {
  EXPECT_TRUE(process_alive(static_cast<std::uint32_t>(getpid())));
  const pid_t child = spawn({"/bin/true"});
  ASSERT_GT(child, 0);
  // An ended child that was not reaped yet is a zombie: ended.
  EXPECT_TRUE(
      testing::wait_until([&] { return !process_alive(static_cast<std::uint32_t>(child)); }));
  reap(child);
  // Now the /proc entry itself is gone, so the file cannot be opened; before the reaping it was
  // the 'Z' state that counted as ended.
  EXPECT_FALSE(process_alive(static_cast<std::uint32_t>(child)));
}

}  // namespace
}  // namespace quarnel::app
