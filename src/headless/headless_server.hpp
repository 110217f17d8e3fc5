#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"

namespace quarnel::ipc {
class Invoker;
class EventHub;
}  // namespace quarnel::ipc

namespace quarnel::headless {

// One response for a front-end file.
struct Asset {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Looks up a request path ("/index.html"); nullopt when nothing is there. Called from the
// server's io threads, possibly from two at once.
using AssetHook = std::function<std::optional<Asset>(std::string_view path)>;

// What one client may hold. A connection waits at most `idle` for the first byte of its next
// request and then `header_time` for the rest of its headers. Past `max_connections` open at
// once, a new one closes the connection that has waited longest for its headers, or is refused
// with 503 when every open one is busy.
struct ServerLimits {
  std::size_t max_connections = 0;  // 0: a quarter of the descriptor limit, within 32..4096
  std::chrono::milliseconds header_time{5000};
  std::chrono::milliseconds idle{120000};
};

// The headless mode's web server on 127.0.0.1: front-end files over HTTP, `POST /ipc/<command>`
// and the `/events` WebSocket, all behind the per-run token. The invoker and the hub must
// outlive the server.
class HeadlessServer {
 public:
  HeadlessServer(ipc::Invoker& invoker, ipc::EventHub& hub, AssetHook assets,
                 ServerLimits limits = {});
  ~HeadlessServer();
  HeadlessServer(const HeadlessServer&) = delete;
  HeadlessServer& operator=(const HeadlessServer&) = delete;

  // Makes the token, raises the soft descriptor limit to the hard one, binds a random port and
  // starts the io threads. Once per server.
  Result<std::uint16_t> start();
  // Sends each event socket what was emitted before it (waiting at most two seconds), then
  // closes the listener and every connection and joins the io threads. Answers and events
  // that come later are dropped. Not to be called from a handler of this server.
  void stop();

  std::uint16_t port() const;
  const std::string& token() const;
  // http://127.0.0.1:<port>/?token=<token>
  std::string url() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The normal life of `quarnel --headless`: prints `QUARNEL_URL=<url>` as the first line on
// stdout, runs `serving` (start-up work nothing waits for) and serves until SIGINT or SIGTERM.
// Returns the process exit code.
int run_headless(ipc::Invoker& invoker, ipc::EventHub& hub, AssetHook assets,
                 const std::function<void()>& serving = {});

}  // namespace quarnel::headless
