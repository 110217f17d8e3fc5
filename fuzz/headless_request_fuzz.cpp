// The headless server's request parsing: the input is sent as the bytes of one connection to a
// server on 127.0.0.1, which is then read until the server closes it. "@TOKEN@" and "@PORT@"
// in the input become the run's token and port, so inputs get past the access check. Calls go
// to an invoker that answers `echo` with its arguments and knows no other command.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "headless/headless_server.hpp"
#include "ipc/event_hub.hpp"
#include "ipc/invoke.hpp"
#include "util/json.hpp"

namespace {

using namespace quarnel;

class EchoInvoker final : public ipc::Invoker {
 public:
  bool invoke(std::string_view name, util::Json payload, ipc::Responder responder) override {
    if (name != "echo") return false;
    responder({true, util::dump_compact(payload)});
    return true;
  }
};

struct Server {
  EchoInvoker invoker;
  ipc::EventHub hub;
  headless::HeadlessServer server{invoker, hub, [](std::string_view path) {
                                    std::optional<headless::Asset> asset;
                                    if (path == "/index.html" || path == "/") {
                                      asset.emplace();
                                      asset->content_type = "text/html";
                                      asset->body = "<!doctype html>";
                                    }
                                    return asset;
                                  }};
};

// Held for the whole process: its io threads outlive any one input.
Server& server() {
  static Server* s = [] {
    auto* made = new Server;
    if (!made->server.start()) std::abort();
    return made;
  }();
  return *s;
}

void replace_all(std::string& text, std::string_view from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Server& s = server();
  std::string request(reinterpret_cast<const char*>(data), size);
  replace_all(request, "@TOKEN@", s.server.token());
  replace_all(request, "@PORT@", std::to_string(s.server.port()));

  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) std::abort();
  // Tens of thousands of closed connections wait out TIME_WAIT; calling from ever other
  // loopback addresses (all of 127/8 is ours) keeps the local ports from running out.
  static std::uint32_t calls = 0;
  sockaddr_in source{};
  source.sin_family = AF_INET;
  source.sin_addr.s_addr = htonl(0x7F000000u | (1u + (++calls % 0xFFFFF0u)));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
    std::perror("bind");
    std::abort();
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(s.server.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // libFuzzer's timer signal may interrupt the call; the connection then goes on by itself.
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  while (rc != 0 && (errno == EINTR || errno == EALREADY)) {
    pollfd ready{.fd = fd, .events = POLLOUT, .revents = 0};
    ::poll(&ready, 1, 1000);
    rc = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (rc != 0 && errno == EISCONN) rc = 0;
  }
  if (rc != 0) {
    std::perror("connect");
    std::abort();
  }
  // A server that keeps a finished connection open past this is hung on the input.
  const timeval limit{.tv_sec = 10, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the server may answer and close before reading everything
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) std::abort();
      break;  // reset by the server
    }
  }
  ::close(fd);
  return 0;
}
