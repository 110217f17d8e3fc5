#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace quarnel::testing {

// `quarnel --headless` started as a child with its stdout on a pipe.
struct HeadlessApp {
  pid_t pid = -1;
  FILE* out = nullptr;
  std::string first_line;  // the QUARNEL_URL line, or empty when none came
  int port = 0;            // from the QUARNEL_URL line; 0 when it was missing or malformed
  std::string token;
};

// Starts the program and reads its first line. The child inherits the test's environment
// (TempDataRoot) with `env` set on top.
HeadlessApp start_headless(const std::string& binary,
                           const std::vector<std::pair<std::string, std::string>>& env = {});

// Kills a program still running (SIGKILL), reaps it and closes its pipe; safe to call twice.
void stop_headless(HeadlessApp& app);

// Waits (testing::wait_until) for the start-up sweep of the program started last on the data
// root whose log is `log` (`<root>/logs/quarnel.log`). The sweep runs after the URL is out and
// holds each instance while it looks at it: a command meanwhile may answer "busy", and what a
// kill left may still be there.
bool wait_for_startup_sweep(const std::filesystem::path& log);

// POSTs one command with the app's token: the status (0 without an answer) and the parsed body.
std::pair<int, nlohmann::json> call_command(
    const HeadlessApp& app, const std::string& command, const nlohmann::json& args,
    std::chrono::seconds patience = std::chrono::seconds(120));

// For a program started with QUARNEL_TEST_TXN_STOP_AT: calls `command` until the program says it
// stopped at that step, asking again while it answers "...busy" (a program just started may still
// hold claims for its start-up work), runs `while_stopped` while it is held there, then kills
// it. Empty once it stopped; else what the command answered instead.
std::string call_until_stopped_then_kill(HeadlessApp& app, const std::string& command,
                                         const nlohmann::json& args,
                                         const std::function<void()>& while_stopped = {});

}  // namespace quarnel::testing
