#include "process/pid_file.hpp"

#include <fmt/format.h>

#include <charconv>
#include <fstream>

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
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << pid << "\n";
  if (start) out << *start << "\n";
  return static_cast<bool>(out.flush());
}

std::optional<PidRecord> read_pid_file(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > 64) return std::nullopt;
  std::ifstream in(file);
  PidRecord record;
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  auto [p, e1] = std::from_chars(line.data(), line.data() + line.size(), record.pid);
  if (e1 != std::errc() || p != line.data() + line.size() || record.pid < 2) return std::nullopt;
  if (std::getline(in, line)) {
    std::uint64_t start = 0;
    auto [q, e2] = std::from_chars(line.data(), line.data() + line.size(), start);
    if (e2 == std::errc() && q == line.data() + line.size()) record.start_time = start;
  }
  return record;
}

bool still_the_started_process(const PidRecord& record, const fs::path& proc) {
  if (!record.start_time) return false;  // without it, no way to tell a reused pid
  const auto now = process_start_time(record.pid, proc);
  return now && *now == *record.start_time;
}

std::vector<std::string> reap_orphan_servers(const fs::path& servers_dir,
                                             const std::function<void(std::uint32_t)>& kill_tree,
                                             const fs::path& proc) {
  std::vector<std::string> lines;
  std::error_code ec;
  for (fs::directory_iterator it(servers_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
    const fs::path file = it->path() / "runtime" / "server.pid";
    const auto record = read_pid_file(file);
    if (!record) continue;
    // Whatever the pid names now, the file has served its purpose once it was read.
    std::error_code gone;
    fs::remove(file, gone);
    if (!still_the_started_process(*record, proc)) {
      lines.push_back(
          fmt::format("[exit] left pid {} of {} alone: not the process that was started",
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
