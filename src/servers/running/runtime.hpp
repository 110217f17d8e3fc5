#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "servers/records/server_file.hpp"

// Running local dedicated servers: the start, the console, the stop, the kill, the restart and
// the processes a crashed session left behind.
namespace quarnel::servers {

// How long a stop waits for the server to end by itself before it kills it. Tests shorten it.
struct StopTiming {
  std::chrono::milliseconds poll{200};
  int polls = 300;
};
StopTiming& stop_timing();

// Console bytes as text: UTF-8 as it is, else converted from the locale's character set, else
// with U+FFFD for what neither reads.
std::string decode_console_line(std::string_view bytes);

// The arguments after the Java executable.
Result<std::vector<std::string>> build_server_command(const records::ServerFile& record,
                                                      const std::filesystem::path& runtime);

// `now` in UTC as "%Y%m%d-%H%M%S": the stamp of console logs and snapshots.
std::string utc_stamp(std::chrono::system_clock::time_point now);

// Moves logs/server-latest.log aside as server-<UTC stamp>.log, or .2.log and on when that name
// is taken, so no earlier console is ever overwritten. Nothing to do without one.
Result<void> rotate_console_log(const std::filesystem::path& logs_dir,
                                std::chrono::system_clock::time_point now);

// Deletes the oldest archived consoles beyond the user's log retention, or beyond 15 files and
// 200 MiB while it is off, so the archives stay bounded. server-latest.log is never touched.
void prune_server_logs(const std::filesystem::path& logs_dir, bool enabled, std::uint32_t max_files,
                       std::uint32_t max_total_mb);

// The start: gates, Java, command line, console log, spawn, registration. Answers the pid.
Result<std::uint32_t> start_server(core::App& app, std::string_view id);
// "stop", then up to StopTiming's wait, then the kill. A server this session does not run is
// looked for through its pid file.
Result<void> stop_server(core::App& app, std::string_view id);
Result<void> kill_server(core::App& app, std::string_view id);
// The stop when it runs, then the start; a refusal comes before the stop.
Result<std::uint32_t> restart_server(core::App& app, std::string_view id);
// Kills the leftover process the diagnosis named, when it is that server's: the pid file must
// name the same pid and its start time, and the process must run Java.
Result<void> stop_orphan(core::App& app, std::string_view id, std::uint32_t pid);
// One console command: CR and LF inside it become spaces, so one call is one command.
Result<void> send_server_command(std::string_view id, std::string_view line);

// Console readers still delivering lines, of every server; a run's readers may outlast its exit
// while they drain what the process wrote.
std::size_t live_console_readers();

// Kills a server this session runs; its one "server-exited" (-1) comes from here. Nothing for a
// server that does not run.
void force_kill_server(core::App& app, std::string_view id);
// Kills the leftover Java process the server's pid file names. ServerNotRunning when none.
Result<void> stop_orphan_by_pidfile(core::App& app, std::string_view id);

}  // namespace quarnel::servers
