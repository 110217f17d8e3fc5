#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quarnel::testing {

// A game server's status side on 127.0.0.1 at a random port, for pings against a real peer.
// Each connection reads the handshake and the status request, then answers with the reply set
// at the time; it can also hold its answer until released, to see how many pings stand at once.
class StatusServer {
 public:
  struct Reply {
    std::string bytes;                  // written as they are
    std::chrono::milliseconds drip{0};  // a pause before each byte when not zero
    bool silent = false;                // keeps the connection and never answers
    bool hang_up = false;               // closes the connection once the bytes are out
  };

  // What a client sent, as far as it could be read.
  struct Request {
    std::int32_t protocol = 0;
    std::string host;
    std::uint16_t port = 0;
    std::int32_t next_state = 0;
    bool status_request = false;  // the packet 01 00 followed the handshake
  };

  StatusServer();
  ~StatusServer();
  StatusServer(const StatusServer&) = delete;
  StatusServer& operator=(const StatusServer&) = delete;

  std::uint16_t port() const { return port_; }

  // Answers for later connections.
  void reply(Reply reply);
  void reply_status(std::string_view json) { reply({.bytes = status_frame(json)}); }

  // While held, each connection waits after reading its request; release lets `count` of them
  // answer, in arrival order.
  void hold();
  void release(int count);
  void release_all();

  int accepted() const;  // connections so far
  int open() const;      // connections not yet finished
  std::vector<Request> requests() const;
  // Wait until `open()` or `accepted()` is `count`, at most `limit`; whether it got there.
  bool wait_open(int count, std::chrono::milliseconds limit) const;
  bool wait_accepted(int count, std::chrono::milliseconds limit) const;

  // A status response packet: length, packet id 0, the JSON as a String.
  static std::string status_frame(std::string_view json);
  static std::string varint(std::int32_t value);

 private:
  void accept_loop();
  void serve(int fd);
  bool sleep_or_stop(std::chrono::milliseconds pause);

  int listen_fd_ = -1;
  int stop_fd_ = -1;  // an eventfd, readable once the server stops
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> workers_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Reply reply_;
  bool holding_ = false;
  int released_ = 0;  // answers let through since hold()
  int arrivals_ = 0;  // held connections in arrival order
  bool stopping_ = false;
  int accepted_ = 0;
  int open_ = 0;
  std::vector<Request> requests_;
};

}  // namespace quarnel::testing
