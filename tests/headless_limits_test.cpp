// The real program in headless mode against a client that costs it: a thousand connections that
// never finish their headers, and a body of many tiny values. Calls with the token still answer,
// and the body costs the process no more than a few times its size.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "data_root/data_root.hpp"
#include "data_root/location/pointer.hpp"
#include "support/headless_app.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using quarnel::testing::call_command;
using quarnel::testing::start_headless;
using quarnel::testing::stop_headless;

// A field of /proc/<pid>/status in KiB (VmHWM: the peak resident size).
std::uint64_t status_kib(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1));
  }
  return 0;
}

// Sends `text` on a new connection and reads what comes back until the server closes it or
// `patience` passes.
std::string raw_exchange(int port, const std::string& text, std::chrono::seconds patience) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  timeval timeout{static_cast<time_t>(patience.count()), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string got;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
    char chunk[4096];
    ssize_t n = 0;
    while ((n = recv(fd, chunk, sizeof chunk, 0)) > 0) got.append(chunk, static_cast<std::size_t>(n));
  }
  close(fd);
  return got;
}

class HeadlessLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data_.path() / "root");
    ASSERT_TRUE(quarnel::data_root::write_pointer(
        *quarnel::data_root::data_location_pointer_path(), data_.path() / "root"));
  }
  void TearDown() override { stop_headless(app_); }

  quarnel::testing::TempDataRoot data_;
  quarnel::testing::HeadlessApp app_;
};

TEST_F(HeadlessLimits, AThousandHalfOpenConnectionsLeaveCallsAnswered) {
  constexpr int kHalfOpen = 1100;
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
  if (own.rlim_max != RLIM_INFINITY && own.rlim_max < 2 * kHalfOpen + 64) {
    GTEST_SKIP() << "the descriptor limit is too low to hold the connections";
  }
  // The program starts with the usual soft limit of 1,024; the hard limit stays as it is.
  rlimit usual = own;
  usual.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &usual), 0);
  app_ = start_headless(QUARNEL_BINARY);
  rlimit raised = own;
  raised.rlim_cur = own.rlim_max == RLIM_INFINITY ? 1 << 16 : own.rlim_max;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
  ASSERT_GT(app_.port, 0) << app_.first_line;

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(app_.port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string partial = "POST /ipc/greet HTTP/1.1\r\nHost: 127.0.0.1:" +
                              std::to_string(app_.port) + "\r\nX-Quarnel-Tok";
  std::vector<int> held;
  for (int i = 0; i < kHalfOpen; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    held.push_back(fd);
    ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << i;
    ASSERT_EQ(send(fd, partial.data(), partial.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(partial.size()));
  }

  const auto [status, body] =
      call_command(app_, "greet", {{"name", "Ann"}}, std::chrono::seconds(30));
  EXPECT_EQ(status, 200) << body;
  for (const int fd : held) close(fd);
}

TEST_F(HeadlessLimits, ABodyOfTinyValuesCostsAFewTimesItsSize) {
  app_ = start_headless(QUARNEL_BINARY);
  ASSERT_GT(app_.port, 0) << app_.first_line;
  ASSERT_EQ(call_command(app_, "app_version", nlohmann::json::object()).first, 200);

  // 16 MB of `0,`: an argument no command reads, below the largest cap any command has.
  std::string body = "{\"x\":[";
  constexpr std::size_t kBody = 16 * 1000 * 1000;
  body.reserve(kBody + 16);
  while (body.size() < kBody) body += "0,";
  body += "0]}";

  const std::uint64_t before = status_kib(app_.pid, "VmHWM");
  ASSERT_GT(before, 0u);
  httplib::Client client("127.0.0.1", app_.port);
  client.set_read_timeout(std::chrono::seconds(120));
  client.set_write_timeout(std::chrono::seconds(120));
  // app_version takes no arguments: refused on its headers, before any of the body comes.
  const std::string refused = raw_exchange(
      app_.port,
      "POST /ipc/app_version HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app_.port) +
          "\r\nX-Quarnel-Token: " + app_.token + "\r\nContent-Type: application/json\r\n" +
          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n",
      std::chrono::seconds(10));
  EXPECT_EQ(refused.rfind("HTTP/1.1 413 ", 0), 0u) << refused;
  // annotate_log_text takes a large text, not many values.
  auto reply = client.Post("/ipc/annotate_log_text", {{"X-Quarnel-Token", app_.token}}, body,
                           "application/json");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 413) << reply->body;
  const std::uint64_t grown_kib = status_kib(app_.pid, "VmHWM") - before;
  EXPECT_LT(grown_kib * 1024, 8 * kBody) << "the peak grew by " << grown_kib / 1024 << " MiB";
  EXPECT_EQ(call_command(app_, "app_version", nlohmann::json::object()).first, 200);
}

// Every command with an id among its arguments, given one longer than a file name can be in each
// such argument in turn: each call is refused as that argument, and the program lives on.
TEST_F(HeadlessLimits, AnOverLongIdIsRefusedByEveryCommandThatTakesOne) {
  const char* source = std::getenv("QUARNEL_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream in(std::string(source) + "/src/ipc/testdata/command_table.json");
  ASSERT_TRUE(in) << "command table missing";
  const nlohmann::json table = nlohmann::json::parse(in);
  const auto id_like = [](const std::string& key) {
    return key == "id" || key.ends_with("Id") || key.ends_with("Ids") || key.ends_with("Instance");
  };

  app_ = start_headless(QUARNEL_BINARY);
  ASSERT_GT(app_.port, 0) << app_.first_line;
  const std::string over(300, 'x');
  int calls = 0;
  for (const auto& row : table) {
    const std::string command = row["name"].get<std::string>();
    for (const auto& arg : row["args"]) {
      const std::string key = arg[0].get<std::string>();
      if (!id_like(key)) continue;
      SCOPED_TRACE(command + " " + key);
      const bool list = arg[1].get<std::string>().starts_with("[");
      const nlohmann::json value = list ? nlohmann::json::array({"a", over}) : nlohmann::json(over);
      const auto [status, body] = call_command(app_, command, {{key, value}}, std::chrono::seconds(30));
      ++calls;
      EXPECT_EQ(status, 400);
      EXPECT_EQ(body, "invalid args `" + key + "` for command `" + command +
                          "`: invalid length 300, expected an id of at most 255 bytes");
      if (status == 0) {
        ASSERT_EQ(waitpid(app_.pid, nullptr, WNOHANG), 0) << "the program ended";
      }
    }
  }
  EXPECT_GT(calls, 200);
  EXPECT_EQ(call_command(app_, "greet", {{"name", "Ann"}}).first, 200);
  EXPECT_EQ(waitpid(app_.pid, nullptr, WNOHANG), 0);
}

}  // namespace
