#include "platform/shell.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

extern char** environ;

namespace quarnel::platform {

namespace {

// What xdg-open's documented exit statuses mean.
std::string exit_text(const std::string& program, int status) {
  if (WIFSIGNALED(status))
    return fmt::format("{} was killed by signal {}", program, WTERMSIG(status));
  const int code = WEXITSTATUS(status);
  std::string meaning;
  switch (code) {
    case 1:
      meaning = " (bad command line)";
      break;
    case 2:
      meaning = " (the file does not exist)";
      break;
    case 3:
      meaning = fmt::format(" ({})", kNoProgramToOpen);
      break;
    case 4:
      meaning = " (the action failed)";
      break;
    default:
      break;
  }
  return fmt::format("{} exited with status {}{}", program, code, meaning);
}

struct Exit {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<int> status;
};

}  // namespace

Error opener_error(const std::filesystem::path& path, const std::string& message) {
  return error::variants::OpenerFailed{
      .path = path.string(),
      .no_program = message.find(kNoProgramToOpen) != std::string::npos,
      .details = message};
}

XdgShell::XdgShell(std::string program, std::chrono::milliseconds wait)
    : program_(std::move(program)), wait_(wait) {}

ShellResult XdgShell::run(const std::string& target) { return run_program(program_, target); }

namespace {

// Runs argv[0] with the arguments given (no shell) and waits up to `wait` for its exit status;
// one still running then counts as a success, left to finish on its own.
ShellResult run_argv(std::vector<std::string> args, std::chrono::milliseconds wait) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  // Our files and sockets are not the opener's business.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session, so that signals aimed at us do not reach the file manager it starts.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0].c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return tl::unexpected(fmt::format("cannot run {}: {}", args[0], std::strerror(rc)));

  auto exit = std::make_shared<Exit>();
  std::thread([pid, exit] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::lock_guard lock(exit->mutex);
    exit->status = status;
    exit->done.notify_all();
  }).detach();

  std::unique_lock lock(exit->mutex);
  if (!exit->done.wait_for(lock, wait, [&] { return exit->status.has_value(); })) return {};
  const int status = *exit->status;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return tl::unexpected(exit_text(args[0], status));
}

// A file: URI of an absolute path, every byte but unreserved ones and "/" percent-encoded.
std::string file_uri(const std::string& path) {
  std::string out = "file://";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace

ShellResult XdgShell::run_program(const std::string& opener, const std::string& target) {
  return run_argv({opener, target}, wait_);
}

ShellResult XdgShell::open_path(const std::filesystem::path& path) {
  // Absolute, so the opener never reads the target as an option ("-x") or a link ("a:b").
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  if (ec)
    return tl::unexpected(fmt::format("cannot make {} absolute: {}", path.string(), ec.message()));
  return run(absolute.lexically_normal().string());
}

ShellResult XdgShell::reveal(const std::filesystem::path& path) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(path, ec);
  if (ec)
    return tl::unexpected(fmt::format("cannot make {} absolute: {}", path.string(), ec.message()));
  // The file manager's own "show this item" on the session bus selects the file; without a bus
  // or a file manager that offers it, xdg-open shows the folder.
  if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"); bus && *bus) {
    if (run_argv({"dbus-send", "--session", "--print-reply", "--reply-timeout=3000",
                  "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                  "org.freedesktop.FileManager1.ShowItems",
                  "array:string:" + file_uri(absolute.lexically_normal().string()), "string:"},
                 std::chrono::seconds(4)))
      return {};
  }
  return open_path(absolute.lexically_normal().parent_path());
}

ShellResult XdgShell::open_url(std::string_view url) {
  // Only web links: another scheme (file:, a custom handler) would run whatever it names.
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
    return tl::unexpected(fmt::format("refused to open {}: not an http or https link", url));
  }
  // The user's chosen browser wins over the desktop's default, as other programs honour it.
  if (const char* browser = std::getenv("BROWSER"); browser && *browser) {
    std::string first(browser);
    first = first.substr(0, first.find(':'));
    if (!first.empty()) return run_program(first, std::string(url));
  }
  return run(std::string(url));
}

namespace {
std::mutex& shell_mutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<Shell>& shell_slot() {
  static std::shared_ptr<Shell> shell = std::make_shared<XdgShell>();
  return shell;
}
}  // namespace

std::shared_ptr<Shell> current_shell() {
  std::lock_guard lock(shell_mutex());
  return shell_slot();
}

std::shared_ptr<Shell> set_shell(std::shared_ptr<Shell> shell) {
  std::lock_guard lock(shell_mutex());
  std::swap(shell_slot(), shell);
  return shell;
}

}  // namespace quarnel::platform
