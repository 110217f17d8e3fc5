#include "process/pid_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_dir.hpp"

namespace quarnel::process {
namespace {

namespace fs = std::filesystem;

// A /proc stand-in whose process has a name with spaces and parentheses.
void fake_stat(const fs::path& proc, std::uint32_t pid, std::uint64_t start,
               const char* exe = "/usr/lib/jvm/java-17/bin/java") {
  fs::create_directories(proc / std::to_string(pid));
  fs::create_symlink(exe, proc / std::to_string(pid) / "exe");
  std::ofstream(proc / std::to_string(pid) / "stat")
      << pid << " (java (x) y) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 " << start
      << " 99 100\n";
}

TEST(PidFile, StartTimeReadsField22) {
  testing::TempDir dir;
  fake_stat(dir.path(), 4242, 777);
  EXPECT_EQ(process_start_time(4242, dir.path()), 777u);
  EXPECT_FALSE(process_start_time(4243, dir.path()));
  EXPECT_TRUE(process_start_time(static_cast<std::uint32_t>(::getpid())));
}

TEST(PidFile, OwnProcessRoundTrips) {
  testing::TempDir dir;
  ASSERT_TRUE(write_pid_file(dir.path() / "server.pid", static_cast<std::uint32_t>(::getpid())));
  const auto record = read_pid_file(dir.path() / "server.pid");
  ASSERT_TRUE(record);
  EXPECT_TRUE(still_the_started_process(*record));
}

TEST(PidFile, OnlyTheStartedProcessIsKilled) {
  testing::TempDir dir;
  const fs::path proc = dir.path() / "proc";
  const fs::path servers = dir.path() / "servers";
  fake_stat(proc, 4242, 777);  // the same process as recorded
  fake_stat(proc, 4343, 900);  // the pid was reused by a later process
  fake_stat(proc, 4444, 500, "/usr/bin/sleep");  // the right start time, but no Java
  fake_stat(proc, 4294967295u, 1);
  fake_stat(proc, 1, 1);
  struct Row {
    const char* server;
    const char* file;
  };
  for (const Row row :
       {Row{"same", " +4242 \r\n777\r\n"}, Row{"reused", "4343\n777\n"},
        Row{"no-start", "4242\n"}, Row{"gone", "5555\n1\n"}, Row{"junk", "java\n"},
        Row{"not-java", "4444\n500\n"}, Row{"max", "4294967295\n1\n"}, Row{"init", "1\n1\n"},
        Row{"zero", "0\n1\n"}}) {
    fs::create_directories(servers / row.server / "runtime");
    std::ofstream(servers / row.server / "runtime" / "server.pid") << row.file;
  }
  std::vector<std::uint32_t> killed;
  const auto lines = reap_orphan_servers(
      servers, [&](std::uint32_t pid) { killed.push_back(pid); }, proc);
  EXPECT_EQ(killed, std::vector<std::uint32_t>{4242});
  EXPECT_EQ(lines.size(), 8u);
  // A file that named a pid is gone whatever became of the process; one without a pid stays.
  for (const char* server :
       {"same", "reused", "no-start", "gone", "not-java", "max", "init", "zero"}) {
    EXPECT_FALSE(fs::exists(servers / server / "runtime" / "server.pid")) << server;
  }
  EXPECT_TRUE(fs::exists(servers / "junk" / "runtime" / "server.pid"));
}

}  // namespace
}  // namespace quarnel::process
