/*
 * Starts the program as a child process, talks to it over local HTTP and ends it with SIGKILL.
 * start_headless takes the port and token from the first line on the child's stdout, and
 * call_command needs both. The read end of that pipe stays open in the HeadlessApp, so
 * call_until_stopped_then_kill can go on reading it to learn that the program has halted at a
 * step. stop_headless clears the pid and the pipe as it releases them.
 */
#include "support/headless_app.hpp"

#include "support/child_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_until.hpp"

#include <httplib.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <thread>

namespace quarnel::testing {

HeadlessApp start_headless(const std::string& binary,
                           const std::vector<std::pair<std::string, std::string>>& env) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  // Built before the fork, because allocating memory between fork and exec can deadlock in the
  // child of a threaded process.
  ChildEnv child_env(env);
  const pid_t pid = fork_tied_to_test();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    char* const argv[] = {const_cast<char*>(binary.c_str()), const_cast<char*>("--headless"), nullptr};
    execve(binary.c_str(), argv, child_env.envp());
    // _exit skips the exit handlers and stdio buffers copied from the test process, which exit
    // would run and flush a second time.
    _exit(127);
  }
  // With the parent's write end left open, fgets would wait forever on a child that died without
  // printing.
  close(fds[1]);
  HeadlessApp app;
  app.pid = pid;
  app.out = fdopen(fds[0], "r");
  char line[512] = {};
  if (app.out && fgets(line, sizeof line, app.out)) app.first_line = line;
  // The whole line must match, newline included. Otherwise port stays 0 and token empty, but pid
  // and out are set, so the caller can still stop the child.
  static const std::regex address(
      R"(QUARNEL_URL=http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64})\n)");
  if (std::smatch m; std::regex_match(app.first_line, m, address)) {
    app.port = std::stoi(m[1]);
    app.token = m[2];
  }
  return app;
}

void stop_headless(HeadlessApp& app) {
  if (app.pid > 0) {
    kill(app.pid, SIGKILL);
    waitpid(app.pid, nullptr, 0);
    app.pid = -1;
  }
  if (app.out) {
    fclose(app.out);
    app.out = nullptr;
  }
}

bool wait_for_startup_sweep(const std::filesystem::path& log) {
  return wait_until([&] {
    const std::string text = read_file(log);
    // The session's first line is written before the URL, so the last one is this program's.
    const std::size_t session = text.rfind("session start ===");
    // Searching from the last session's start keeps a sweep logged by an earlier run from
    // counting.
    return session != std::string::npos && text.find("[sweep] start-up sweep done", session) != std::string::npos;
  });
}

std::pair<int, nlohmann::json> call_command(const HeadlessApp& app, const std::string& command,
                                            const nlohmann::json& args,
                                            std::chrono::seconds patience) {
  httplib::Client client("127.0.0.1", app.port);
  client.set_read_timeout(patience);
  auto res = client.Post("/ipc/" + command, {{"X-Quarnel-Token", app.token}}, args.dump(),
                         "application/json");
  // Status 0 means no HTTP answer came at all; an answer with an empty body keeps its status and
  // gives null JSON.
  if (!res) return {0, nullptr};
  return {res->status, res->body.empty() ? nlohmann::json() : nlohmann::json::parse(res->body)};
}

std::string call_until_stopped_then_kill(HeadlessApp& app, const std::string& command,
                                         const nlohmann::json& args,
                                         const std::function<void()>& while_stopped) {
  std::atomic<bool> stopped = false;
  std::string answer;
  // A copy, because stop_headless sets app.pid to -1 while the caller thread may still be running.
  const pid_t pid = app.pid;
  // The command gets its own thread because its POST can stay open while the program is held, and
  // this thread must read stdout meanwhile.
  std::thread caller([&] {
    // Up to 200 tries with 100 ms pauses allow about 20 seconds of "busy", plus the time of the
    // calls.
    for (int tries = 0; tries < 200 && !stopped; ++tries) {
      auto [status, body] = call_command(app, command, args);
      answer = std::to_string(status) + " " + body.dump();
      const bool busy = status != 200 && body.is_object() && body.contains("kind") && body["kind"].is_string() &&
                        body["kind"].get<std::string>().ends_with("busy");
      if (!busy) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Answered without stopping: the program ends, so the read below sees the end of its output.
    if (!stopped) ::kill(pid, SIGKILL);
  });
  char line[256] = {};
  while (!stopped && std::fgets(line, sizeof line, app.out)) stopped = std::string(line) == "stopped\n";
  if (stopped && while_stopped) while_stopped();
  // Until it is reaped, `pid` is still the program's own for the caller to kill (once reaped,
  // app.pid is -1, and kill(-1) would take every process of the user).
  if (!stopped) caller.join();
  stop_headless(app);
  // When the program stopped, this thread may still be waiting for its answer; the kill above
  // breaks the connection and lets it finish.
  if (caller.joinable()) caller.join();
  return stopped ? std::string() : answer;
}

}  // namespace quarnel::testing
