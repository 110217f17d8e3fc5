/*
 * Remembers a started server in a small file and later stops the servers still found running. The
 * file holds the pid and, when it could be read, the process start time, one per line. The reaper
 * reads each server's file, removes it, and calls kill_tree only if the pid still has the recorded
 * start time and runs a Java image. The start time matters because the system hands out old pids
 * again.
 */
#include "process/pid_file.hpp"

#include <fmt/format.h>

#include <charconv>
#include <fstream>

#include "process/process_image.hpp"
#include "process/tree_kill.hpp"

namespace quarnel::process {

namespace fs = std::filesystem;

std::optional<std::uint64_t> process_start_time(std::uint32_t pid, const fs::path& proc) {
  const auto stat = read_proc_stat(pid, proc);
  if (!stat) return std::nullopt;
  return stat->start_time;
}

bool write_pid_file(const fs::path& file, std::uint32_t pid) {
  const auto start = process_start_time(pid);
  std::string text = std::to_string(pid) + "\n";
  // Pid 4242 started at 987654 gives "4242" and "987654" on two lines. Without a start time the
  // file has one line, and the reaper will leave that process alone.
  if (start) text += std::to_string(*start) + "\n";
  // A reader sees the old file or the new one whole, never a pid without its start time.
  const fs::path temp = fs::path(file).concat(".tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // Forces the buffered text out, so that a write error shows up before the rename replaces the
    // old file.
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(temp, file, ec);
  if (ec) fs::remove(temp, ec);
  return !ec;
}

namespace {

// Digits after blanks and one optional '+', then blanks (a CR among them); none for anything else.
template <class T>
std::optional<T> read_number_line(std::string_view line) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  if (line.starts_with('+')) line.remove_prefix(1);
  // from_chars takes no '+' itself, hence the strip above. This test then refuses a second sign or
  // a blank after the first, such as "++5" or "+ 5".
  if (line.empty() || line.front() < '0' || line.front() > '9') return std::nullopt;
  T value{};
  auto [p, e] = std::from_chars(line.data(), line.data() + line.size(), value);
  // The number must fit T and use up the line: "12x" stops at the x, and 4294967296 overflows a
  // 32-bit pid; both give none.
  if (e != std::errc() || p != line.data() + line.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<PidRecord> read_pid_file(const fs::path& file) {
  std::error_code ec;
  // Two full-size numbers with their line feeds take 32 bytes at most. A failed size query returns
  // the largest value and so is refused here too.
  if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > 64) return std::nullopt;
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const auto pid = read_number_line<std::uint32_t>(line);
  if (!pid) return std::nullopt;
  PidRecord record{.pid = *pid, .start_time = std::nullopt};
  // A damaged second line only leaves the start time empty; the pid is still returned.
  if (std::getline(in, line)) record.start_time = read_number_line<std::uint64_t>(line);
  return record;
}

bool still_the_started_process(const PidRecord& record, const fs::path& proc) {
  if (!record.start_time) return false;  // without it, no way to tell a reused pid
  const auto now = process_start_time(record.pid, proc);
  return now && *now == *record.start_time;
}

bool is_leftover_server(const PidRecord& record, const fs::path& proc) {
  // Refuses 0, 1 and 4294967295. To kill(), 0 and -1 address many processes, and the last value is
  // -1 as a signed 32-bit number.
  if (record.pid < 2 || record.pid > 4294967294u) return false;
  if (!still_the_started_process(record, proc)) return false;
  return pid_image_check(record.pid, "java", proc) == ImageCheck::Matches;
}

std::vector<std::string> reap_orphan_servers(const fs::path& servers_dir,
                                             const std::function<void(std::uint32_t)>& kill_tree,
                                             const fs::path& proc) {
  std::vector<std::string> lines;
  std::error_code ec;
  // A missing servers directory sets ec at once, so the loop is skipped and the result is empty.
  for (fs::directory_iterator it(servers_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
    const fs::path file = it->path() / "runtime" / "server.pid";
    const auto record = read_pid_file(file);
    if (!record) continue;
    // Whatever the pid names now, the file has served its purpose once it was read.
    std::error_code gone;
    fs::remove(file, gone);
    if (!is_leftover_server(*record, proc)) {
      lines.push_back(
          fmt::format("[exit] left pid {} of {} alone: not the Java process that was started",
                      record->pid, it->path().filename().string()));
      continue;
    }
    kill_tree(record->pid);
    lines.push_back(fmt::format("[exit] stopped the server process {} of {}", record->pid,
                                it->path().filename().string()));
  }
  return lines;
}

}  // namespace quarnel::process
