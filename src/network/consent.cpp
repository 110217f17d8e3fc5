/*
 * Opens TCP connections on outbound channels that a settings switch can turn off, and limits how
 * many are held at once. A dial reads the switches, takes a permit from a process-wide semaphore,
 * resolves the host on a helper thread, then tries the addresses in turn against one deadline. The
 * connected socket and its permit leave together in a stream object that gives both back; a dial
 * that fails returns the permit itself.
 */
#include "network/consent.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace quarnel::network {

namespace {

constexpr const char* kDialLabel = "<consented-dial>";

Error dial_error(std::string details) {
  return error::variants::Io{.path = kDialLabel, .details = std::move(details)};
}

Error timed_out() { return dial_error("connect timed out"); }

struct AddrInfoFree {
  void operator()(addrinfo* p) const { freeaddrinfo(p); }
};
using AddrList = std::unique_ptr<addrinfo, AddrInfoFree>;

struct Resolved {
  int code = 0;
  AddrList list;
};

// Name lookup cannot be interrupted, so it runs on its own thread and is abandoned when the
// limit passes; the thread ends on its own later.
std::optional<Resolved> resolve_within(const std::string& host, std::uint16_t port,
                                       std::chrono::steady_clock::time_point deadline) {
  // Shared because the thread may outlive this call; host and port are copied for the same reason.
  // A result that comes after the caller has left is destroyed with the promise, and AddrInfoFree
  // frees its list.
  auto promise = std::make_shared<std::promise<Resolved>>();
  auto future = promise->get_future();
  std::thread([promise, host, port] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* out = nullptr;
    const int code = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &out);
    promise->set_value(Resolved{code, AddrList(out)});
  }).detach();
  if (future.wait_until(deadline) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// Connects one address before the deadline; returns the socket or sets `err`.
int connect_one(const addrinfo& ai, std::chrono::steady_clock::time_point deadline, int& err) {
  // Non-blocking, so that the wait for the connection happens in poll, where the deadline can
  // bound it.
  const int fd =
      socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol);
  if (fd < 0) return err = errno, -1;
  if (connect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) {
      err = errno;
      close(fd);
      return -1;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLOUT, 0};
    // With less than one whole millisecond left the count is 0 and poll is skipped; a negative
    // timeout would make it wait without limit.
    const int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (ready <= 0) {
      err = ready == 0 ? ETIMEDOUT : errno;
      close(fd);
      return -1;
    }
    // A socket also turns writable when its connection attempt fails, so the outcome has to be
    // read from SO_ERROR.
    int so_error = 0;
    socklen_t len = sizeof so_error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len);
    if (so_error != 0) {
      err = so_error;
      close(fd);
      return -1;
    }
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::string_view channel_id(ConsentChannel channel) {
  return channel == ConsentChannel::ServerPing ? "server_ping" : "ai_translation";
}

void FairSemaphore::acquire() {
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  // The ticket keeps arrival order, the count keeps the limit. With 4 permits, tickets 0 to 3 pass
  // and leave serving_ at 4 and available_ at 0, so ticket 4 waits for a release.
  cv_.wait(lock, [&] { return serving_ == ticket && available_ > 0; });
  --available_;
  ++serving_;
  lock.unlock();
  // After two quick releases the later ticket may wake first and go back to sleep; this wakes it
  // again once serving_ has reached it.
  cv_.notify_all();
}

void FairSemaphore::release() {
  {
    std::lock_guard lock(mutex_);
    ++available_;
  }
  // Waking a single waiter could pick one whose turn has not come and leave the one being served
  // asleep.
  cv_.notify_all();
}

int FairSemaphore::available() const {
  std::lock_guard lock(mutex_);
  return available_;
}

FairSemaphore& consented_dial_permits() {
  static FairSemaphore permits(4);
  return permits;
}

ConsentedStream::ConsentedStream(ConsentedStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), permits_(std::exchange(other.permits_, nullptr)) {}

ConsentedStream& ConsentedStream::operator=(ConsentedStream&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
    permits_ = std::exchange(other.permits_, nullptr);
  }
  return *this;
}

ConsentedStream::~ConsentedStream() { reset(); }

// Only the descriptor leaves: the new owner must close it, while the permit stays with this
// stream.
int ConsentedStream::release_fd() { return std::exchange(fd_, -1); }

void ConsentedStream::reset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (permits_) permits_->release();
  permits_ = nullptr;
}

Result<ConsentedStream> consented_dial(const ConsentSettings& settings, ConsentChannel channel,
                                       std::string_view host, std::uint16_t port,
                                       std::chrono::milliseconds limit) {
  auto switches = settings();
  if (!switches) return error::fail(std::move(switches.error()));
  const bool on = channel == ConsentChannel::ServerPing ? switches->allow_server_ping
                                                        : switches->allow_ai_translation;
  if (!on) {
    return error::fail(
        error::variants::ConsentedChannelDisabled{.channel = std::string(channel_id(channel))});
  }

  auto& permits = consented_dial_permits();
  permits.acquire();
  // From here every failure gives the permit back.
  struct PermitGuard {
    FairSemaphore* permits;
    ~PermitGuard() {
      if (permits) permits->release();
    }
  } guard{&permits};

  // Taken after the permit, so time spent queueing does not count. Lookup and connecting share it:
  // with a limit of 3000 ms and a lookup of 2900 ms, 100 ms remain for all the addresses.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto resolved = resolve_within(std::string(host), port, deadline);
  if (!resolved) return error::fail(timed_out());
  if (resolved->code != 0) return error::fail(dial_error(gai_strerror(resolved->code)));

  int err = 0;
  for (const addrinfo* ai = resolved->list.get(); ai; ai = ai->ai_next) {
    if (std::chrono::steady_clock::now() >= deadline) break;
    const int fd = connect_one(*ai, deadline, err);
    if (fd >= 0) {
      // Otherwise the guard and the stream would both release the permit, and the count could rise
      // to 5.
      guard.permits = nullptr;  // the stream holds the permit now
      return ConsentedStream(fd, &permits);
    }
    if (err == ETIMEDOUT) break;
  }
  // err is still 0 when the deadline passed before the first address was tried.
  if (err == 0 || err == ETIMEDOUT) return error::fail(timed_out());
  return error::fail(dial_error(std::strerror(err)));
}

// The token holds no data; having one means the switch was on when this ran.
Result<AiTranslationConsent> ai_translation_consent(const ConsentSettings& settings) {
  auto switches = settings();
  if (!switches) return error::fail(std::move(switches.error()));
  if (!switches->allow_ai_translation) {
    return error::fail(error::variants::ConsentedChannelDisabled{.channel = "ai_translation"});
  }
  return AiTranslationConsent{};
}

}  // namespace quarnel::network
