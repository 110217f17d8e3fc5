/*
 * Dials a server under the user's consent, sends one status request and turns the reply into an
 * outcome with a latency. ping_server_status gets the connection and hands its descriptor to
 * server_list_ping, which runs an Exchange on an io_context of its own and blocks until that has
 * no work left. The handlers all run on the calling thread, so the members of Exchange need no
 * lock. The result is ready once run() has returned.
 */
#include "servers/ping/ping.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <limits>

#include "diag/diag.hpp"

namespace quarnel::servers {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// The exchange as a chain of reads on one thread. The timer is set once for the whole chain, so a
// server that drips its reply a byte at a time is cut off like one that sends nothing.
class Exchange {
 public:
  Exchange(tcp::socket& socket, asio::steady_timer& timer) : socket_(socket), timer_(timer) {}

  // The request moves into a member because async_write reads the buffer after this call has
  // returned.
  void start(std::string request) {
    request_ = std::move(request);
    timer_.async_wait([this](const error_code& ec) {
      // Cancelling cannot recall a wait that has already expired and is queued with no error;
      // done_ catches that case.
      if (ec || done_) return;  // the exchange ended first
      // Closing cannot undo a read that has already completed and is queued as a success, so the
      // last read checks this flag as well.
      expired_ = true;
      error_code ignored;
      socket_.close(ignored);  // aborts the pending read or write
    });
    asio::async_write(socket_, asio::buffer(request_), [this](const error_code& ec, std::size_t) {
      if (ec) return finish();
      read_length_byte();
    });
  }

  std::optional<ServerStatus> result() { return std::move(result_); }

 private:
  void read_length_byte() {
    asio::async_read(socket_, asio::buffer(&byte_, 1), [this](const error_code& ec, std::size_t) {
      if (ec) return finish();
      length_.push_back(static_cast<char>(byte_));
      if (byte_ & 0x80) {
        // A fifth byte with its top bit still set ends the exchange, as a VarInt has at most 5. A
        // length of 300 comes as AC 02: AC has the bit and asks for another byte, 02 ends it.
        if (length_.size() == kMaxVarIntBytes) return finish();
        return read_length_byte();
      }
      const auto length = read_varint(length_);
      // Checked before the resize, so an announced length cannot allocate more than
      // kMaxStatusFrame bytes.
      if (!length || !frame_length_accepted(length->value)) return finish();
      frame_.resize(length->value);
      asio::async_read(socket_, asio::buffer(frame_), [this](const error_code& ec, std::size_t) {
        if (!ec && !expired_) {
          if (auto text = status_text_of_frame(frame_)) result_ = parse_status_json(*text);
        }
        finish();
      });
    });
  }

  // Every end of the chain comes through here, including an abort by the timer. Without the
  // cancel, run() would wait out the rest of the limit after a quick reply.
  void finish() {
    done_ = true;
    timer_.cancel();
  }

  tcp::socket& socket_;
  asio::steady_timer& timer_;
  std::string request_;
  std::uint8_t byte_ = 0;
  std::string length_;
  std::string frame_;
  std::optional<ServerStatus> result_;
  bool expired_ = false;
  bool done_ = false;
};

ServerPingOutcome no_answer() { return {ServerPingOutcome::NoAnswer{}}; }

}  // namespace

std::optional<ServerStatus> server_list_ping(int fd, std::string_view host, std::uint16_t port,
                                             std::chrono::milliseconds limit) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  // The family is asked of the socket because assign must be told the protocol. Until assign
  // succeeds the descriptor is ours to close; after that the socket's destructor does it.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    close(fd);
    return std::nullopt;
  }
  asio::io_context io;
  tcp::socket socket(io);
  error_code ec;
  socket.assign(local.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), fd, ec);
  if (ec) {
    close(fd);
    return std::nullopt;
  }
  // The limit starts counting here, at construction, not when start() begins to wait.
  asio::steady_timer timer(io, limit);
  Exchange exchange(socket, timer);
  exchange.start(status_request(host, port));
  io.run();
  return exchange.result();
}

Result<ServerPingOutcome> ping_server_status(const network::ConsentSettings& settings,
                                             std::string_view host, std::uint16_t port,
                                             const PingLimits& limits) {
  auto stream = network::consented_dial(settings, network::ConsentChannel::ServerPing, host, port,
                                        limits.connect);
  if (!stream) {
    // Consent turned off is the one dial error passed on to the caller.
    if (stream.error().get<error::variants::ConsentedChannelDisabled>()) {
      return error::fail(std::move(stream.error()));
    }
    return no_answer();  // unreadable settings, no such host, refused, too slow: nothing to log
  }
  // The permit stays with `stream` until the ping returns; the socket moves to the exchange.
  const auto start = std::chrono::steady_clock::now();
  auto status = server_list_ping(stream->release_fd(), host, port, limits.exchange);
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  if (!status) {
    diag::write("slp: no usable status response from a saved server");
    return no_answer();
  }
  // The count of milliseconds is 64 bits wide, so it is capped at 4,294,967,295 before the cast
  // instead of wrapping.
  return ServerPingOutcome{ServerPingOutcome::Online{
      .players_online = status->players_online,
      .players_max = status->players_max,
      .version_name = std::move(status->version_name),
      .motd = std::move(status->motd),
      .motd_json = std::move(status->motd_json),
      .favicon = std::move(status->favicon),
      .latency_ms = static_cast<std::uint32_t>(
          std::min<std::int64_t>(elapsed.count(), std::numeric_limits<std::uint32_t>::max())),
  }};
}

}  // namespace quarnel::servers
