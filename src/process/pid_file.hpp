#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Process-id files of processes that may outlive the launcher (dedicated servers). A pid alone
// may have been reused by an unrelated process by the time it is read, so the file also records
// when the process started, and nothing is killed unless that still matches.
namespace quarnel::process {

// Field 22 of /proc/<pid>/stat: clock ticks after boot. Absent when the process is gone.
std::optional<std::uint64_t> process_start_time(std::uint32_t pid,
                                                const std::filesystem::path& proc = "/proc");

struct PidRecord {
  std::uint32_t pid = 0;
  std::optional<std::uint64_t> start_time;
};

// "<pid>\n<start time>\n"; the start time is read from /proc now. Written beside the file and
// renamed over it. Reading takes blanks, CR LF and a leading '+' on either line.
bool write_pid_file(const std::filesystem::path& file, std::uint32_t pid);
std::optional<PidRecord> read_pid_file(const std::filesystem::path& file);

// True only when the process runs and started when the record says.
bool still_the_started_process(const PidRecord& record,
                               const std::filesystem::path& proc = "/proc");

// What every act on a pid file asks first: the pid is from 2 to 4294967294, the process started
// when the file says (a file without a start time is never acted on) and it runs Java.
bool is_leftover_server(const PidRecord& record, const std::filesystem::path& proc = "/proc");

// Kills the process trees that server pid files in `servers_dir` name, when each is still the
// process that was started, and removes every pid file that named a pid; returns the log lines.
std::vector<std::string> reap_orphan_servers(
    const std::filesystem::path& servers_dir,
    const std::function<void(std::uint32_t pid)>& kill_tree,
    const std::filesystem::path& proc = "/proc");

}  // namespace quarnel::process
