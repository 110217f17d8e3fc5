#include "headless/headless_server.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "headless/access.hpp"
#include "headless/wire.hpp"
#include "headless/test_seams.hpp"
#include "ipc/command.hpp"
#include "ipc/event_hub.hpp"
#include "ipc/invoke.hpp"
#include "util/json.hpp"
#include "util/record_reader.hpp"

namespace quarnel::headless {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Request = http::request<http::string_body>;

constexpr int kIoThreads = 2;
// The largest any command takes (body_cap); until the request line names the command.
constexpr std::uint64_t kMaxBody = 64ull * 1024 * 1024;
// Browsers send every cookie set for 127.0.0.1 by any local server (cookies ignore ports).
constexpr std::uint32_t kMaxHeader = 64 * 1024;
constexpr std::size_t kMaxNesting = 512;
// Parsed, a value costs tens of bytes; no command's arguments come near this many.
constexpr std::size_t kMaxValues = 256 * 1024;
// After a body this large its memory goes back to the system.
constexpr std::size_t kTrimAfter = 1024 * 1024;
constexpr std::size_t kFirstRead = 4096;
// Clients only answer pings; anything they send is read and thrown away.
constexpr std::size_t kMaxInbound = 64 * 1024;
// Past this much unsent event text the client has stopped reading; it is dropped and reconnects.
constexpr std::size_t kMaxQueuedEventBytes = 64 * 1024 * 1024;
// How long a stop waits for the event sockets to send what they have queued.
constexpr auto kDrainPatience = std::chrono::seconds(2);

// Children (the game) must not inherit the listener or a connection; Asio opens sockets
// without SOCK_CLOEXEC.
void set_cloexec(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

std::int64_t steady_ticks() {
  return std::chrono::steady_clock::now().time_since_epoch().count();
}

// Soft descriptor limit raised to the hard one; the limit in force.
std::uint64_t raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? std::uint64_t{1} << 20 : limit.rlim_cur;
}

// Since when a connection has waited for a request's headers (steady ticks); 0 while it is busy
// with a request or is an event socket, -1 once chosen to make room.
using WaitingSince = std::atomic<std::int64_t>;
constexpr std::int64_t kChosen = -1;

class Connection {
 public:
  virtual ~Connection() = default;
  // Drops the connection at once; only while no io thread runs.
  virtual void close_now() = 0;
  // Runs `done`, from any thread, once what the connection owes its client has gone out.
  virtual void drain(std::function<void()> done) { done(); }
  // Closes it on its own strand unless it has moved on from waiting since it was chosen.
  virtual void make_room() {}

  const std::shared_ptr<WaitingSince> waiting = std::make_shared<WaitingSince>(0);
};

// What every connection shares, kept alive by whoever still holds a piece of it: responders
// and hub listeners can outlive the server.
class Shared {
 public:
  Shared(ipc::Invoker& invoker, ipc::EventHub& hub, AssetHook assets)
      : invoker(invoker), hub(hub), assets(std::move(assets)) {}

  ipc::Invoker& invoker;
  ipc::EventHub& hub;
  const AssetHook assets;
  std::string token;
  std::uint16_t port = 0;
  ServerLimits limits;

  // Responders and hub listeners run on threads of their own; they reach a connection only
  // through here, and only while the io_context is alive.
  template <class Fn>
  void while_open(Fn&& fn) {
    std::lock_guard lock(gate_mutex_);
    if (open_) fn();
  }
  void set_open(bool open) {
    std::lock_guard lock(gate_mutex_);
    open_ = open;
  }

  std::uint64_t enroll(std::weak_ptr<Connection> connection,
                       std::shared_ptr<WaitingSince> waiting) {
    std::lock_guard lock(connections_mutex_);
    const std::uint64_t id = next_id_++;
    connections_.emplace(id, Slot{std::move(connection), std::move(waiting)});
    return id;
  }
  bool full() {
    std::lock_guard lock(connections_mutex_);
    return connections_.size() >= limits.max_connections;
  }
  // Chooses the connection that has waited longest for its headers; null when all are busy.
  std::shared_ptr<Connection> choose_longest_waiting() {
    std::weak_ptr<Connection> chosen;
    std::shared_ptr<WaitingSince> mark;
    std::int64_t oldest = 0;
    {
      std::lock_guard lock(connections_mutex_);
      for (const auto& [id, slot] : connections_) {
        const std::int64_t since = slot.waiting->load();
        if (since > 0 && (!mark || since < oldest)) {
          oldest = since;
          chosen = slot.connection;
          mark = slot.waiting;
        }
      }
    }
    // Locked outside the mutex: the last reference may go here, and withdraw() takes it.
    auto connection = chosen.lock();
    if (!connection || !mark->compare_exchange_strong(oldest, kChosen)) return nullptr;
    return connection;
  }
  void withdraw(std::uint64_t id) {
    std::lock_guard lock(connections_mutex_);
    connections_.erase(id);
  }
  std::vector<std::shared_ptr<Connection>> live() {
    std::vector<std::shared_ptr<Connection>> out;
    std::lock_guard lock(connections_mutex_);
    for (const auto& [id, slot] : connections_) {
      if (auto connection = slot.connection.lock()) out.push_back(std::move(connection));
    }
    return out;
  }

 private:
  std::mutex gate_mutex_;
  bool open_ = false;
  struct Slot {
    std::weak_ptr<Connection> connection;
    std::shared_ptr<WaitingSince> waiting;
  };
  std::mutex connections_mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Slot> connections_;
};

// Runs `fn(session)` on the session's strand if the server still runs and the session lives.
template <class Session, class Fn>
void post_to(Shared& shared, const std::weak_ptr<Session>& weak, Fn fn) {
  shared.while_open([&] {
    auto session = weak.lock();
    if (!session) return;
    auto executor = session->executor();
    // The handler takes the only reference, so a session never dies on a foreign thread.
    net::post(executor,
              [session = std::move(session), fn = std::move(fn)]() mutable { fn(*session); });
  });
}

void add_common_headers(http::fields& fields) {
  fields.set("X-Content-Type-Options", "nosniff");
  // The page's URL carries the token; no request may pass it on as a referrer.
  fields.set("Referrer-Policy", "no-referrer");
}

// Beneath the WebSocket stream: bytes written while a send is pending gather and follow in one
// send when it ends. The event socket puts its frames in directly (`gather_frame`), so a burst
// of events costs a few sends instead of one per event; the WebSocket stream's own frames
// (pongs, pings, the close) come through `async_write_some`, whole, between them. Used on the
// socket's strand only.
class GatheringStream {
 public:
  // Past this many gathered bytes a writer waits for the pending send, so a client that reads
  // slowly still slows the writer.
  static constexpr std::size_t kMaxGatheredBytes = 256 * 1024;

  using executor_type = beast::tcp_stream::executor_type;

  explicit GatheringStream(tcp::socket socket) : next_(std::move(socket)) {}
  ~GatheringStream() { state_->gone = true; }
  GatheringStream(const GatheringStream&) = delete;
  GatheringStream& operator=(const GatheringStream&) = delete;

  executor_type get_executor() noexcept { return next_.get_executor(); }
  beast::tcp_stream& next_layer() noexcept { return next_; }

  template <class Buffers, class Handler>
  auto async_read_some(const Buffers& buffers, Handler&& handler) {
    return next_.async_read_some(buffers, std::forward<Handler>(handler));
  }

  template <class Buffers, class Handler>
  auto async_write_some(const Buffers& buffers, Handler&& handler) {
    return net::async_initiate<Handler, void(beast::error_code, std::size_t)>(
        [this](auto done, const Buffers& data) {
          const std::size_t size = net::buffer_size(data);
          if (state_->failed) {
            return net::post(get_executor(), beast::bind_front_handler(std::move(done),
                                                                      state_->failed, 0));
          }
          const std::size_t at = state_->gathered.size();
          state_->gathered.resize(at + size);
          net::buffer_copy(net::buffer(state_->gathered.data() + at, size), data);
          if (!state_->sending) send();
          if (state_->gathered.size() > kMaxGatheredBytes) {
            state_->held.push_back(
                Held{net::any_completion_handler<void(beast::error_code, std::size_t)>(
                         std::move(done)),
                     size});
            return;
          }
          net::post(get_executor(),
                    beast::bind_front_handler(std::move(done), beast::error_code(), size));
        },
        handler, buffers);
  }

  // Adds one unmasked final text frame carrying `payload`; it leaves with the next send.
  void gather_frame(std::string_view payload) {
    auto& out = state_->gathered;
    const std::size_t size = payload.size();
    out.push_back(static_cast<char>(0x81));
    if (size < 126) {
      out.push_back(static_cast<char>(size));
    } else if (size <= 0xFFFF) {
      out.push_back(static_cast<char>(126));
      for (int shift = 8; shift >= 0; shift -= 8) out.push_back(static_cast<char>(size >> shift));
    } else {
      out.push_back(static_cast<char>(127));
      for (int shift = 56; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>(static_cast<std::uint64_t>(size) >> shift));
      }
    }
    out.insert(out.end(), payload.begin(), payload.end());
  }
  std::size_t gathered_bytes() const { return state_->gathered.size(); }
  // Starts sending what was gathered unless a send is pending (it follows that one).
  void send_gathered() {
    if (!state_->sending && !state_->failed && !state_->gathered.empty()) send();
  }

  // Runs `done` once every gathered byte is sent (or the sending failed).
  template <class Handler>
  void async_flush(Handler&& done) {
    send_gathered();
    if (!state_->sending || state_->failed) {
      return net::post(get_executor(),
                       beast::bind_front_handler(std::forward<Handler>(done), state_->failed));
    }
    state_->flushed.emplace_back(std::forward<Handler>(done));
  }

  // Lets go of the handlers waiting on a send that will never end, and of what they hold (the
  // socket itself, often); only while no io thread runs.
  void forget() {
    auto held = std::exchange(state_->held, {});
    auto flushed = std::exchange(state_->flushed, {});
  }

 private:
  struct Held {
    net::any_completion_handler<void(beast::error_code, std::size_t)> done;
    std::size_t size;
  };
  // Outlives the stream while a send is pending: its completion still reaches here.
  struct State {
    bool gone = false;
    bool sending = false;
    beast::error_code failed;
    std::vector<char> gathered, in_flight;
    std::vector<Held> held;
    std::vector<net::any_completion_handler<void(beast::error_code)>> flushed;
  };

  void send() {
    state_->sending = true;
    state_->in_flight.swap(state_->gathered);
    state_->gathered.clear();
    // Their bytes are on their way now, below the limit again.
    auto held = std::move(state_->held);
    state_->held.clear();
    for (auto& h : held) {
      net::post(get_executor(),
                beast::bind_front_handler(std::move(h.done), beast::error_code(), h.size));
    }
    net::async_write(next_, net::buffer(state_->in_flight),
                     [this, state = state_](beast::error_code ec, std::size_t) {
                       if (state->gone) return;
                       sent(ec);
                     });
  }

  void sent(beast::error_code ec) {
    state_->sending = false;
    if (ec) {
      state_->failed = ec;
      auto held = std::move(state_->held);
      state_->held.clear();
      for (auto& h : held) std::move(h.done)(ec, 0);
    } else if (!state_->gathered.empty()) {
      return send();
    }
    auto flushed = std::move(state_->flushed);
    state_->flushed.clear();
    for (auto& f : flushed) std::move(f)(state_->failed);
  }

  beast::tcp_stream next_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The closing handshake's end: what was gathered goes out before the socket shuts.
template <class Handler>
void async_teardown(beast::role_type role, GatheringStream& stream, Handler&& handler) {
  stream.async_flush([&stream, role, handler = std::forward<Handler>(handler)](
                         beast::error_code) mutable {
    beast::async_teardown(role, stream.next_layer(), std::move(handler));
  });
}

class EventSocket : public Connection, public std::enable_shared_from_this<EventSocket> {
 public:
  EventSocket(std::shared_ptr<Shared> shared, tcp::socket socket)
      : shared_(std::move(shared)), ws_(std::move(socket)) {}

  ~EventSocket() override {
    unsubscribe();
    if (id_ != 0) shared_->withdraw(id_);
  }

  void run(Request request) {
    id_ = shared_->enroll(weak_from_this(), waiting);
    request_ = std::move(request);
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(kMaxInbound);
    ws_.text(true);
    // Subscribed before the handshake finishes, so a client that sees it misses no event.
    const auto tell = [shared = shared_, weak = weak_from_this()] {
      post_to(*shared, weak, [](EventSocket& socket) { socket.take_inbox(); });
    };
    listener_ = shared_->hub.subscribe(
        [tell, inbox = inbox_](std::string_view event, const std::string& payload) {
          if (inbox->put(event_text(event, payload))) tell();
        },
        [tell, inbox = inbox_](std::string_view event, std::span<const std::string> payloads) {
          std::vector<std::string> texts;
          append_event_texts(texts, event, payloads);
          if (inbox->put_all(std::move(texts))) tell();
        });
    ws_.async_accept(request_,
                     [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
  }

  void close_now() override {
    unsubscribe();
    beast::get_lowest_layer(ws_).close();
    ws_.next_layer().forget();
  }

  net::any_io_executor executor() { return ws_.get_executor(); }

  // The events emitted before a stop still reach the page: they go out, then `done` runs.
  void drain(std::function<void()> done) override {
    net::post(executor(), [self = shared_from_this(), done = std::move(done)]() mutable {
      if (self->closed_) return done();
      self->drained_ = std::move(done);
      self->take_inbox();
    });
  }

  // Moves what the emitters left in the inbox to the queue, in their order.
  void take_inbox() {
    for (std::string& text : inbox_->take()) {
      if (closed_) return;
      if (queued_bytes_ + text.size() > kMaxQueuedEventBytes) return drop();
      queued_bytes_ += text.size();
      queue_.push_back(std::move(text));
    }
    pump();
  }

 private:
  void on_accept(beast::error_code ec) {
    if (ec) return drop();
    accepted_ = true;
    read();
    pump();
  }

  // Reading keeps pings, pongs and the close handshake moving.
  void read() {
    ws_.async_read(inbound_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->drop();
      self->inbound_.clear();
      self->read();
    });
  }

  // Moves queued events into the stream's gathered bytes and sends them; past the limit it
  // waits for the pending send first.
  void pump() {
    if (!accepted_ || waiting_ || closed_) return;
    auto& out = ws_.next_layer();
    // After the closing handshake nothing more may be sent.
    if (!ws_.is_open()) return finish_drain();
    while (!queue_.empty() && out.gathered_bytes() < GatheringStream::kMaxGatheredBytes) {
      out.gather_frame(queue_.front());
      queued_bytes_ -= queue_.front().size();
      queue_.pop_front();
    }
    out.send_gathered();
    if (queue_.empty()) return finish_drain();
    waiting_ = true;
    out.async_flush([self = shared_from_this()](beast::error_code ec) {
      self->waiting_ = false;
      if (ec) return self->drop();
      self->pump();
    });
  }

  void drop() {
    if (closed_) return;
    closed_ = true;
    unsubscribe();
    beast::get_lowest_layer(ws_).close();
    if (auto done = std::exchange(drained_, {})) done();
  }

  // From pump(), once the queue is empty or nothing more may be sent: while draining, waits
  // for the gathered bytes to leave.
  void finish_drain() {
    if (!drained_) return;
    if (!ws_.is_open()) return std::exchange(drained_, {})();
    ws_.next_layer().async_flush([self = shared_from_this()](beast::error_code) {
      if (auto done = std::exchange(self->drained_, {})) done();
    });
  }

  void unsubscribe() {
    if (listener_ == 0) return;
    shared_->hub.unsubscribe(listener_);
    listener_ = 0;
  }

  // Events on their way from the emitting threads to the strand: one post carries all that
  // arrive before the strand takes them.
  class Inbox {
   public:
    // True when the strand must be told.
    bool put(std::string text) {
      std::lock_guard lock(mutex_);
      texts_.push_back(std::move(text));
      return std::exchange(told_, true) == false;
    }
    bool put_all(std::vector<std::string> texts) {
      std::lock_guard lock(mutex_);
      if (texts_.empty()) {
        texts_ = std::move(texts);
      } else {
        texts_.insert(texts_.end(), std::make_move_iterator(texts.begin()),
                      std::make_move_iterator(texts.end()));
      }
      return std::exchange(told_, true) == false;
    }
    std::vector<std::string> take() {
      std::lock_guard lock(mutex_);
      told_ = false;
      return std::exchange(texts_, {});
    }

   private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
    bool told_ = false;
  };

  std::shared_ptr<Shared> shared_;
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  std::uint64_t id_ = 0;
  std::uint64_t listener_ = 0;
  websocket::stream<GatheringStream> ws_;
  Request request_;
  beast::flat_buffer inbound_;
  std::deque<std::string> queue_;
  std::size_t queued_bytes_ = 0;
  std::function<void()> drained_;
  bool accepted_ = false;
  bool waiting_ = false;
  bool closed_ = false;
};

class HttpSession;

// One command call's answer slot. The first to settle it wins; a responder dropped without
// an answer settles it with an error, so the request cannot hang for ever.
class Pending {
 public:
  Pending(std::shared_ptr<Shared> shared, std::weak_ptr<HttpSession> session, std::string name)
      : shared_(std::move(shared)), session_(std::move(session)), name_(std::move(name)) {}
  ~Pending() { deliver(500, json_string("Command " + name_ + " gave no answer")); }

  bool settle() { return !settled_.exchange(true); }
  void deliver(int status, std::string body);

 private:
  std::shared_ptr<Shared> shared_;
  std::weak_ptr<HttpSession> session_;
  std::string name_;
  std::atomic<bool> settled_{false};
};

class HttpSession : public Connection, public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(std::shared_ptr<Shared> shared, tcp::socket socket)
      : shared_(std::move(shared)), stream_(std::move(socket)) {}

  ~HttpSession() override {
    if (id_ != 0) shared_->withdraw(id_);
  }

  void run() {
    id_ = shared_->enroll(weak_from_this(), waiting);
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_header(); });
  }

  // Past the connection limit with every connection busy: 503, then closed. Never enrolled.
  void turn_away() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      self->respond(http::status::service_unavailable,
                    json_string("Too many connections; try again shortly"), true);
    });
  }

  void close_now() override {
    stream_.close();
    waiting_.reset();
  }

  void make_room() override {
    net::post(stream_.get_executor(), [self = shared_from_this()] {
      if (self->waiting->load() == kChosen) self->stream_.close();
    });
  }

  net::any_io_executor executor() { return stream_.get_executor(); }

  void finish_call(int status, std::string body) {
    waiting_.reset();
    respond(static_cast<http::status>(status), std::move(body), false);
  }

 private:
  // The next request may be long in coming (keep-alive), but once its first byte is here its
  // headers must follow within the header time: a client that stops half-way is dropped.
  void read_header() {
    parser_.emplace();
    parser_->body_limit(kMaxBody);
    parser_->header_limit(kMaxHeader);
    waiting->store(steady_ticks());
    if (buffer_.size() > 0) return read_rest_of_header();
    stream_.expires_after(shared_->limits.idle);
    stream_.async_read_some(buffer_.prepare(kFirstRead),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec) {
                                self->waiting->store(0);
                                return self->stream_.close();
                              }
                              self->buffer_.commit(n);
                              self->read_rest_of_header();
                            });
  }

  void read_rest_of_header() {
    stream_.expires_after(shared_->limits.header_time);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  // Refusals come before the body is read, so a stranger cannot make us buffer 64 MiB.
  void on_header(beast::error_code ec) {
    waiting->store(0);
    if (ec) return on_read_error(ec);
    const Request& request = parser_->get();
    version_ = request.version();
    keep_alive_ = request.keep_alive();
    if (const auto refusal = check(request)) {
      return respond(static_cast<http::status>(refusal->status), json_string(refusal->reason),
                     true);
    }
    const std::string_view target = request.target();
    const std::string_view path = target.substr(0, target.find('?'));
    body_cap_ = path.starts_with("/ipc/") ? body_cap(path.substr(5)) : body_cap("");
    if (const auto length = parser_->content_length(); length && *length > body_cap_) {
      return on_read_error(http::error::body_limit);
    }
    parser_->body_limit(body_cap_);
    if (parser_->is_done()) return route();
    if (beast::iequals(request[http::field::expect], "100-continue")) {
      auto go_on =
          std::make_shared<http::response<http::empty_body>>(http::status::continue_, version_);
      http::async_write(stream_, *go_on,
                        [self = shared_from_this(), go_on](beast::error_code ec, std::size_t) {
                          if (!ec) self->read_body();
                        });
      return;
    }
    read_body();
  }

  void read_body() {
    stream_.expires_after(shared_->limits.idle);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return self->on_read_error(ec);
                       self->route();
                     });
  }

  void on_read_error(beast::error_code ec) {
    keep_alive_ = false;
    if (ec == http::error::body_limit) {
      return respond(http::status::payload_too_large,
                     json_string("Request body is larger than " +
                                 std::to_string(body_cap_ / (1024 * 1024)) + " MiB"),
                     true);
    }
    if (ec == http::error::header_limit) {
      return respond(http::status::request_header_fields_too_large,
                     json_string("Request headers are too large"), true);
    }
    const bool malformed =
        ec.category() == http::make_error_code(http::error::bad_target).category();
    if (malformed && ec != http::error::end_of_stream && ec != http::error::partial_message) {
      return respond(http::status::bad_request, json_string("Malformed request"), true);
    }
    stream_.close();
  }

  std::optional<Refusal> check(const Request& request) const {
    RequestFacts facts;
    facts.target = request.target();
    for (auto [it, end] = request.equal_range(http::field::host); it != end; ++it) {
      facts.hosts.push_back(it->value());
    }
    for (auto [it, end] = request.equal_range(http::field::origin); it != end; ++it) {
      facts.origins.push_back(it->value());
    }
    for (auto [it, end] = request.equal_range("X-Quarnel-Token"); it != end; ++it) {
      facts.tokens.push_back(it->value());
    }
    for (auto [it, end] = request.equal_range(http::field::cookie); it != end; ++it) {
      facts.cookies.push_back(it->value());
    }
    return refuse(facts, shared_->token, shared_->port);
  }

  void route() {
    try {
      dispatch_request();
    } catch (const std::exception& e) {
      keep_alive_ = false;
      respond(http::status::internal_server_error, json_string(e.what()), true);
    }
  }

  void dispatch_request() {
    const Request& request = parser_->get();
    const std::string_view target = request.target();
    if (target.empty() || target.front() != '/') {
      return respond(http::status::bad_request, json_string("Malformed request target"), true);
    }
    const std::string_view path = target.substr(0, target.find('?'));

    if (websocket::is_upgrade(request)) {
      if (request.method() == http::verb::get && path == "/events") return upgrade();
      return respond(http::status::not_found, json_string("Not found"), true);
    }
    switch (request.method()) {
      case http::verb::post:
        if (path.starts_with("/ipc/")) return call(std::string(path.substr(5)));
        return respond(http::status::method_not_allowed, json_string("Method not allowed"), false);
      case http::verb::get:
        if (path == "/events") {
          return respond(http::status::upgrade_required, json_string("WebSocket only"), false);
        }
        return serve_asset(std::string(path), query_param(target, "token").has_value());
      default:
        return respond(http::status::method_not_allowed, json_string("Method not allowed"), false);
    }
  }

  void upgrade() {
    auto socket = std::make_shared<EventSocket>(shared_, stream_.release_socket());
    socket->run(parser_->release());
  }

  void call(std::string name) {
    std::string& body = parser_->get().body();
    if (body.size() > kTrimAfter) large_ = true;
    util::Json payload = util::Json::object();
    if (!body.empty()) {
      if (!util::nesting_within(body, kMaxNesting)) {
        return respond(http::status::bad_request, json_string("Request body is nested too deeply"),
                       false);
      }
      if (!values_within(body, kMaxValues)) {
        return respond(http::status::payload_too_large,
                       json_string("Request body holds too many values"), false);
      }
      auto parsed = util::parse_record_text(body, util::RepeatedKeys::KeepLast);
      if (!parsed) {
        return respond(http::status::bad_request, json_string("Request body is not JSON"), false);
      }
      if (auto refused = repeated_member(*parsed, name)) {
        return respond(http::status::bad_request, json_string(*refused), false);
      }
      payload = parsed->root();
    }
    body = {};
    if (auto picked = picked_files_seam(name, payload)) {
      return respond(http::status::ok, util::dump_compact(*picked), false);
    }

    auto pending = std::make_shared<Pending>(shared_, weak_from_this(), name);
    waiting_ = shared_from_this();
    stream_.expires_never();  // a command may take as long as it needs
    bool found = false;
    try {
      found = shared_->invoker.invoke(name, std::move(payload), [pending](ipc::Answer answer) {
        pending->deliver(answer.ok ? 200 : 400, std::move(answer.json));
      });
    } catch (const std::exception& e) {
      if (pending->settle()) {
        waiting_.reset();
        respond(http::status::internal_server_error, json_string(e.what()), false);
      }
      return;
    }
    if (!found && pending->settle()) {
      waiting_.reset();
      respond(http::status::bad_request, json_string(ipc::command_not_found(name)), false);
    }
  }

  // A page loaded with ?token= (already checked) gets the token as a cookie, so the files it
  // loads next and its own requests pass without the token in their URLs.
  void serve_asset(const std::string& path, bool token_in_query) {
    std::optional<Asset> asset;
    if (shared_->assets) asset = shared_->assets(path);
    if (!asset) return respond(http::status::not_found, json_string("Not found"), false);
    if (asset->status < 200 || asset->status > 599) {
      return respond(http::status::internal_server_error,
                     json_string("Asset hook gave status " + std::to_string(asset->status)), false);
    }
    response_ = {};
    response_.version(version_);
    response_.result(static_cast<unsigned>(asset->status));
    add_common_headers(response_);
    if (!asset->content_type.empty()) {
      response_.set(http::field::content_type, asset->content_type);
    }
    for (const auto& [name, value] : asset->headers) response_.set(name, value);
    if (token_in_query) {
      response_.set(http::field::set_cookie, token_cookie_name(shared_->port) + "=" +
                                                 shared_->token +
                                                 "; Path=/; HttpOnly; SameSite=Strict");
    }
    response_.body() = std::move(asset->body);
    send();
  }

  void respond(http::status status, std::string body, bool close) {
    response_ = {};
    response_.version(version_);
    response_.result(status);
    add_common_headers(response_);
    response_.set(http::field::content_type, "application/json");
    response_.set(http::field::cache_control, "no-store");
    response_.body() = std::move(body);
    if (close) keep_alive_ = false;
    send();
  }

  void send() {
    response_.keep_alive(keep_alive_);
    response_.prepare_payload();
    stream_.expires_after(shared_->limits.idle);
    http::async_write(
        stream_, response_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_written(ec); });
  }

  void on_written(beast::error_code ec) {
    if (large_) {
      // The body, its buffer and what parsing it took go back to the system, not only to malloc.
      large_ = false;
      parser_.reset();
      buffer_.shrink_to_fit();
      ::malloc_trim(0);
    }
    if (ec) return stream_.close();
    if (!keep_alive_) {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      return;
    }
    read_header();
  }

  std::shared_ptr<Shared> shared_;
  std::uint64_t id_ = 0;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> response_;
  unsigned version_ = 11;
  bool keep_alive_ = false;
  std::uint64_t body_cap_ = kMaxBody;
  bool large_ = false;
  // Holds the session while a command answers; nothing else would.
  std::shared_ptr<HttpSession> waiting_;
};

void Pending::deliver(int status, std::string body) {
  if (!settle()) return;
  post_to(*shared_, session_, [status, body = std::move(body)](HttpSession& session) mutable {
    session.finish_call(status, std::move(body));
  });
}

}  // namespace

struct HeadlessServer::Impl {
  Impl(ipc::Invoker& invoker, ipc::EventHub& hub, AssetHook assets, ServerLimits limits)
      : shared(std::make_shared<Shared>(invoker, hub, std::move(assets))) {
    shared->limits = limits;
  }

  void accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
      if (ec) {
        // Out of descriptors, most likely: wait a little instead of spinning.
        retry.expires_after(std::chrono::milliseconds(100));
        retry.async_wait([this](beast::error_code wait_ec) {
          if (!wait_ec) accept();
        });
        return;
      }
      set_cloexec(socket.native_handle());
      auto session = std::make_shared<HttpSession>(shared, std::move(socket));
      if (shared->full()) {
        if (auto waiting = shared->choose_longest_waiting()) {
          waiting->make_room();
        } else {
          session->turn_away();
          return accept();
        }
      }
      session->run();
      accept();
    });
  }

  void run_io() {
    for (;;) {
      try {
        ioc.run();
        return;
      } catch (const std::exception&) {
        // A handler threw; its connection is gone, the others carry on.
      }
    }
  }

  // Gives every connection up to kDrainPatience to send what it owes; a client that does not
  // read cannot hold the program's exit longer.
  std::vector<std::shared_ptr<Connection>> drain() {
    struct Left {
      std::mutex mutex;
      std::condition_variable changed;
      std::size_t count = 0;
    };
    auto left = std::make_shared<Left>();
    auto connections = shared->live();
    left->count = connections.size();
    for (const auto& connection : connections) {
      connection->drain([left] {
        std::lock_guard lock(left->mutex);
        --left->count;
        left->changed.notify_all();
      });
    }
    std::unique_lock lock(left->mutex);
    left->changed.wait_for(lock, kDrainPatience, [&] { return left->count == 0; });
    // Held until the io threads are joined, so none of them dies on this thread while they run.
    return connections;
  }

  void stop() {
    if (!started || stopped) return;
    stopped = true;
    const auto drained = drain();
    shared->set_open(false);
    ioc.stop();
    for (auto& thread : threads) thread.join();
    threads.clear();
    beast::error_code ignored;
    acceptor.close(ignored);
    retry.cancel();
    for (const auto& connection : shared->live()) connection->close_now();
    // Handlers still queued hold the last references; the io_context's destructor frees them.
  }

  std::shared_ptr<Shared> shared;
  net::io_context ioc{kIoThreads};
  tcp::acceptor acceptor{ioc};
  net::steady_timer retry{ioc};
  std::vector<std::thread> threads;
  bool started = false;
  bool stopped = false;
};

HeadlessServer::HeadlessServer(ipc::Invoker& invoker, ipc::EventHub& hub, AssetHook assets,
                               ServerLimits limits)
    : impl_(std::make_unique<Impl>(invoker, hub, std::move(assets), limits)) {}

HeadlessServer::~HeadlessServer() { stop(); }

Result<std::uint16_t> HeadlessServer::start() {
  Impl& s = *impl_;
  if (s.stopped) {
    return error::fail(
        error::variants::Io{.path = "<headless_listener>", .details = "the server was stopped"});
  }
  if (s.started) return s.shared->port;

  auto token = make_token();
  if (!token) return error::fail(token.error());

  // Well below the descriptor limit, so the program's own file work always has descriptors.
  const std::uint64_t descriptors = raise_descriptor_limit();
  if (s.shared->limits.max_connections == 0) {
    s.shared->limits.max_connections =
        static_cast<std::size_t>(std::clamp<std::uint64_t>(descriptors / 4, 32, 4096));
  }

  beast::error_code ec;
  const tcp::endpoint endpoint(net::ip::address_v4::loopback(), 0);
  s.acceptor.open(endpoint.protocol(), ec);
  if (!ec) set_cloexec(s.acceptor.native_handle());
  if (!ec) s.acceptor.bind(endpoint, ec);
  if (!ec) s.acceptor.listen(net::socket_base::max_listen_connections, ec);
  tcp::endpoint bound;
  if (!ec) bound = s.acceptor.local_endpoint(ec);
  if (ec) {
    beast::error_code ignored;
    s.acceptor.close(ignored);
    return error::fail(error::io_error("<headless_listener>", ec));
  }

  s.shared->token = std::move(*token);
  s.shared->port = bound.port();
  s.shared->set_open(true);
  s.started = true;
  s.accept();
  for (int i = 0; i < kIoThreads; ++i) s.threads.emplace_back([&s] { s.run_io(); });
  return s.shared->port;
}

void HeadlessServer::stop() { impl_->stop(); }

std::uint16_t HeadlessServer::port() const { return impl_->shared->port; }

const std::string& HeadlessServer::token() const { return impl_->shared->token; }

std::string HeadlessServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port()) + "/?token=" + token();
}

}  // namespace quarnel::headless
