/*
 * Starts a shell script under dbus-run-session as a child process and points this process at the
 * bus the script reports. Two pipes join them: the bus address comes back as one line, and closing
 * the other pipe tells the script to end its daemon. A constructor step that fails sets problem_
 * and leaves address_ empty, which is what ready() tests. The destructor ends the child first,
 * then restores the environment and removes the home.
 */
#include "support/keyring_session.hpp"

#include "support/child_env.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

namespace quarnel::testing {

namespace {

// Runs inside the private bus: unlocks (and so creates) a login keyring, reports the bus, then
// waits until the test closes its end of the pipe.
constexpr const char* kScript =
    "mkdir -p \"$XDG_RUNTIME_DIR\" && chmod 700 \"$XDG_RUNTIME_DIR\" || exit 1\n"
    // In the foreground, so that it is ours to end when the test is done.
    "printf 'quarnel-test' | gnome-keyring-daemon --foreground --unlock --components=secrets "
    ">/dev/null 2>&1 &\n"
    "daemon=$!\n"
    "i=0\n"
    "until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
    "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null "
    "| grep -q 'boolean true'; do\n"
    "  i=$((i + 1)); [ $i -gt 400 ] && { kill $daemon; exit 1; }; sleep 0.05\n"
    "done\n"
    "echo \"$DBUS_SESSION_BUS_ADDRESS\"\n"
    "cat >/dev/null\n"
    "kill $daemon\n"
    "wait $daemon\n";

// The pid and a random number in the name keep parallel test processes, and several sessions in
// one process, out of each other's folders.
std::filesystem::path fresh_home() {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() /
             ("quarnel-keyring-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace

KeyringSession::KeyringSession() {
  home_ = fresh_home();
  int in_pipe[2], out_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) {
    problem_ = "pipe failed";
    return;
  }
  const std::string home = home_.string();
  // Built before the fork, so that the child need not assemble strings between fork and exec,
  // where a heap lock held by another thread would never be released.
  ChildEnv child_env({{"HOME", home},
                      {"XDG_DATA_HOME", home + "/share"},
                      {"XDG_CONFIG_HOME", home + "/config"},
                      {"XDG_RUNTIME_DIR", home + "/run"}},
                     {"DBUS_SESSION_BUS_ADDRESS"});
  char* const argv[] = {const_cast<char*>("dbus-run-session"), const_cast<char*>("--"),
                        const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(kScript),
                        nullptr};
  pid_ = fork_tied_to_test();
  if (pid_ == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 2);
    // While the child kept this write end of its own input, `cat` in the script would wait forever
    // for an end of file.
    close(in_pipe[1]);
    close(out_pipe[0]);
    execvpe("dbus-run-session", argv, child_env.envp());
    // _exit skips the parent's exit handlers and buffered output, which the child holds copies of.
    _exit(127);
  }
  close(in_pipe[0]);
  // With this copy left open, a child that dies early would give no end of file, and the loop
  // below would wait out its timeout.
  close(out_pipe[1]);
  to_child_ = in_pipe[1];
  if (pid_ < 0) {
    problem_ = "fork failed";
    close(out_pipe[0]);
    return;
  }
  // Read byte by byte up to the newline. The 20 seconds apply to each byte, not to the whole line;
  // a timeout or end of file ends the loop as well.
  std::string line;
  pollfd pfd{out_pipe[0], POLLIN, 0};
  char c = 0;
  while (poll(&pfd, 1, 20000) > 0 && read(out_pipe[0], &c, 1) == 1 && c != '\n') line += c;
  close(out_pipe[0]);
  if (line.empty()) {
    problem_ = "dbus-run-session with gnome-keyring-daemon did not start";
    return;
  }
  // Saved only once the bus is known to run: after a failed start had_address_ is false and
  // address_ empty, so the destructor leaves the variable alone.
  if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    had_address_ = true;
    saved_address_ = old;
  }
  address_ = line;
  setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

KeyringSession::~KeyringSession() {
  // Must come before waitpid: the end of file lets the script kill its daemon and exit. Waiting
  // first would block forever.
  if (to_child_ >= 0) close(to_child_);
  if (pid_ > 0) {
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (had_address_) {
    setenv("DBUS_SESSION_BUS_ADDRESS", saved_address_.c_str(), 1);
  } else if (!address_.empty()) {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  // The error_code overload reports a failed removal without throwing, since an exception leaving
  // a destructor would end the process.
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

}  // namespace quarnel::testing

namespace quarnel::testing {
KeyringSession& shared_keyring_session() {
  // Constructed once, even with several threads calling, and destroyed at normal exit. A failed
  // start is kept too: later callers get the same problem().
  static KeyringSession session;
  return session;
}
}  // namespace quarnel::testing
