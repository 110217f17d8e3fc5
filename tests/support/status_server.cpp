/*
 * Plays the server end of a status ping over real loopback sockets. One acceptor thread polls the
 * listening socket and starts a worker thread per connection; the worker parses the handshake,
 * logs it, waits for its turn if answers are held, sends the current reply and closes. One mutex
 * guards the reply, the hold state, the counters and the request log, and one condition variable
 * wakes both held workers and waiting tests. Stopping needs two signals, since a thread may be
 * blocked in poll (woken by the eventfd) or on the condition variable (woken by the flag).
 */
#include "support/status_server.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace quarnel::testing {

namespace {

// Reads exactly `n` bytes unless the peer closes or the server stops first.
bool read_exact(int fd, int stop_fd, std::size_t n, std::string& out) {
  out.clear();
  while (out.size() < n) {
    // The stop eventfd is written once and never read, so it stays readable and ends this poll in
    // every thread, however many are blocked.
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) return false;
    char buffer[4096];
    // Capped at what is still missing, so bytes of the next packet stay in the socket for the next
    // call.
    const ssize_t got = recv(fd, buffer, std::min(sizeof buffer, n - out.size()), 0);
    if (got <= 0) return false;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

// Seven bits per byte, lowest group first; a set high bit means another byte follows. AC 02 gives
// 0x2C + (2 << 7) = 300. Bytes are fetched singly because the length is unknown until the last
// one, and a fifth byte that still has its high bit set fails.
bool read_varint(int fd, int stop_fd, std::int32_t& value) {
  std::uint32_t bits = 0;
  std::string byte;
  for (int i = 0; i < 5; ++i) {
    if (!read_exact(fd, stop_fd, 1, byte)) return false;
    const auto b = static_cast<std::uint8_t>(byte[0]);
    bits |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) {
      value = static_cast<std::int32_t>(bits);
      return true;
    }
  }
  return false;
}

// A VarInt from the front of a packet body.
bool take_varint(std::string_view& body, std::int32_t& value) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < 5 && i < body.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(body[i]);
    bits |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) {
      value = static_cast<std::int32_t>(bits);
      // The view moves on only after a whole number, so a failed parse leaves both `body` and
      // `value` untouched.
      body.remove_prefix(i + 1);
      return true;
    }
  }
  return false;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a client that has left into an error return; SIGPIPE would
    // kill the whole test process. A send may also take only part of the bytes, hence the loop.
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Until the client hangs up (anything more it sends is ignored) or the server stops.
void wait_for_hang_up(int fd, int stop_fd) {
  std::string ignored;
  while (read_exact(fd, stop_fd, 1, ignored)) {
  }
}

}  // namespace

StatusServer::StatusServer() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in `addr` is still zero at bind, which makes the kernel pick a free one; getsockname
  // then reads it back.
  if (listen_fd_ < 0 || stop_fd_ < 0 ||
      bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 16) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("StatusServer: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, as the loop uses both descriptors and a throw above must not leave a running
  // thread behind.
  acceptor_ = std::thread([this] { accept_loop(); });
}

StatusServer::~StatusServer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so a worker that has just checked its condition cannot fall asleep after
    // missing the notify.
    stopping_ = true;
  }
  changed_.notify_all();
  const std::uint64_t one = 1;
  (void)!write(stop_fd_, &one, sizeof one);
  acceptor_.join();
  for (auto& worker : workers_) worker.join();  // the acceptor adds no more once joined
  // Closed only after the joins: a thread still polling could otherwise meet a reused descriptor
  // number.
  close(listen_fd_);
  close(stop_fd_);
}

void StatusServer::reply(Reply reply) {
  std::lock_guard lock(mutex_);
  reply_ = std::move(reply);
}

void StatusServer::hold() {
  std::lock_guard lock(mutex_);
  holding_ = true;
  // Tickets are handed out even while nothing is held, so both counters restart here and the next
  // connection gets ticket 0.
  released_ = 0;
  arrivals_ = 0;
}

void StatusServer::release(int count) {
  {
    std::lock_guard lock(mutex_);
    // Adds up and may come before the connections do: after hold(), release(2) lets tickets 0 and
    // 1 through whenever they arrive.
    released_ += count;
  }
  changed_.notify_all();
}

void StatusServer::release_all() {
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
  }
  changed_.notify_all();
}

int StatusServer::accepted() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

int StatusServer::open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

std::vector<StatusServer::Request> StatusServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool StatusServer::wait_open(int count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return open_ == count; });
}

bool StatusServer::wait_accepted(int count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // An exact match: the count only grows, so once it is past `count` this waits out the limit and
  // returns false.
  return changed_.wait_for(lock, limit, [&] { return accepted_ == count; });
}

std::string StatusServer::varint(std::int32_t value) {
  std::string out;
  // Unsigned, so the shift brings in zeros and a negative value ends after five bytes. 300 becomes
  // AC 02, and zero still yields one byte.
  auto bits = static_cast<std::uint32_t>(value);
  do {
    std::uint8_t byte = bits & 0x7F;
    bits >>= 7;
    if (bits != 0) byte |= 0x80;
    out.push_back(static_cast<char>(byte));
  } while (bits != 0);
  return out;
}

std::string StatusServer::status_frame(std::string_view json) {
  // For "{}" the body is 00 02 7B 7D, and the frame puts its length 04 in front.
  const std::string body =
      varint(0) + varint(static_cast<std::int32_t>(json.size())) + std::string(json);
  return varint(static_cast<std::int32_t>(body.size())) + body;
}

void StatusServer::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) return;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Held until the worker is stored and counted, so the worker cannot log its request or lower
    // `open_` before then.
    std::lock_guard lock(mutex_);
    ++accepted_;
    ++open_;
    workers_.emplace_back([this, fd] { serve(fd); });
    changed_.notify_all();
  }
}

bool StatusServer::sleep_or_stop(std::chrono::milliseconds pause) {
  pollfd stop{stop_fd_, POLLIN, 0};
  // A timeout (0) means the full pause went by; a stop or a poll error gives false.
  return poll(&stop, 1, static_cast<int>(pause.count())) == 0;
}

void StatusServer::serve(int fd) {
  Request request;
  std::int32_t length = 0;
  std::string body;
  bool complete = false;
  if (read_varint(fd, stop_fd_, length) && length > 0 && length < 1024 &&
      read_exact(fd, stop_fd_, static_cast<std::size_t>(length), body)) {
    std::string_view rest = body;
    std::int32_t id = -1;
    std::int32_t host_length = 0;
    // The sign check comes before the cast: a length of -1 plus 2 would wrap to 1 and pass the
    // size test. The 2 is the port, high byte first: 63 DD is 25565.
    if (take_varint(rest, id) && id == 0 && take_varint(rest, request.protocol) &&
        take_varint(rest, host_length) && host_length >= 0 &&
        rest.size() >= static_cast<std::size_t>(host_length) + 2) {
      request.host = std::string(rest.substr(0, static_cast<std::size_t>(host_length)));
      rest.remove_prefix(static_cast<std::size_t>(host_length));
      request.port = static_cast<std::uint16_t>((static_cast<std::uint8_t>(rest[0]) << 8) |
                                                static_cast<std::uint8_t>(rest[1]));
      rest.remove_prefix(2);
      complete = take_varint(rest, request.next_state) && rest.empty();
    }
    std::string status;
    request.status_request = complete && read_exact(fd, stop_fd_, 2, status) &&
                             status == std::string_view("\x01\x00", 2);
  }

  Reply reply;
  {
    std::unique_lock lock(mutex_);
    // Logged before the wait, and also when parsing failed, so a test can inspect held and
    // malformed requests.
    requests_.push_back(request);
    const int ticket = arrivals_++;
    changed_.wait(lock, [&] { return stopping_ || !holding_ || released_ > ticket; });
    // Copied after the wait, so a reply set while the connection was held is the one it gets.
    reply = reply_;
  }
  if (request.status_request && !reply.silent) {
    if (reply.drip.count() == 0) {
      send_all(fd, reply.bytes);
    } else {
      for (char byte : reply.bytes) {
        if (!sleep_or_stop(reply.drip) || !send_all(fd, std::string_view(&byte, 1))) break;
      }
    }
  }
  if (!reply.hang_up) wait_for_hang_up(fd, stop_fd_);
  // Closed before `open_` drops, so a test that sees the lower count knows the socket is closed.
  close(fd);
  {
    std::lock_guard lock(mutex_);
    --open_;
  }
  changed_.notify_all();
}

}  // namespace quarnel::testing
