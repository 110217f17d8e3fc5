/*
 * Shows what the player is doing in the Discord client, over a Unix socket. start_presence_with
 * creates the single Worker and its thread; presence_send queues messages, which that thread
 * applies to a PresenceState before sending the resulting view. A followed game has a thread of
 * its own that turns log lines into phases and sends them through the same queue. worker_mutex
 * guards the Worker pointer, the Worker's mutex its queue and end flags, and followers_mutex the
 * stop flags. Presence must be started first, since earlier messages are dropped.
 */
#include "presence/presence.hpp"

#include <fmt/format.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <atomic>
#include <cstring>
#include <memory>

#include "diag/diag.hpp"
#include "presence/log_scan.hpp"
#include "process/log_tail.hpp"
#include "quarnel/build_config.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"

namespace quarnel::presence {

namespace fs = std::filesystem;

namespace {

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Lowers its own copy, so "RU-ru" matches while "rus" does not. The cast to unsigned char is
// needed because tolower is undefined for negative values other than EOF.
bool is_russian(std::string language) {
  for (auto& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return language == "ru" || language.starts_with("ru-");
}

// Joins several lambdas into one visitor; the alternative held picks the one that runs. Each visit
// below names its alternatives one by one, so adding an alternative to a variant breaks the build
// until it is handled.
template <class... F>
struct overload : F... {
  using F::operator()...;
};
template <class... F>
overload(F...) -> overload<F...>;

// Holds one socket descriptor, with -1 for none. It is a local of run_loop, so leaving that
// function closes the socket.
class Connection {
 public:
  ~Connection() { close_socket(); }
  bool open() const { return fd_ >= 0; }

  // Connects to the first socket that answers and sends the handshake.
  bool connect_to(const std::string& app_id) {
    for (const auto& path : discord_socket_candidates()) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return false;
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      const std::string text = path.string();
      // `>=` keeps one byte for the terminating zero, which the memcpy below copies too.
      if (text.size() >= sizeof addr.sun_path) {
        ::close(fd);
        continue;
      }
      std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        continue;
      }
      // send and read_frame work on fd_, so it is set before the handshake. If that fails,
      // close_socket resets it and the next path is tried.
      fd_ = fd;
      util::Json hello = {{"client_id", app_id}, {"v", 1}};
      if (send(frame(0, hello.dump())) && read_frame()) return true;
      close_socket();
    }
    return false;
  }

  bool send(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // The kernel may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
      // peer into an error return; without it SIGPIPE would by default end the process.
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  void close_socket() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  // The handshake's answer; its content is not needed, only that the client spoke.
  bool read_frame() {
    unsigned char header[8];
    if (!read_exact(header, 8)) return false;
    std::uint32_t length = 0;
    std::memcpy(&length, header + 4, 4);
    // Bounds the buffer allocated from a number the peer sent: more than 1 MiB counts as a failed
    // handshake.
    if (length > (1u << 20)) return false;
    std::string payload(length, '\0');
    return read_exact(payload.data(), length);
  }
  bool read_exact(void* out, std::size_t size) {
    auto* p = static_cast<char*>(out);
    while (size > 0) {
      const ssize_t n = ::recv(fd_, p, size, 0);
      // 0 means the peer closed the connection, which before `size` bytes have come is as much a
      // failure as an error.
      if (n <= 0) return false;
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  int fd_ = -1;
};

// One thread runs run() while others call send() and close(). After the constructor state_ belongs
// to that thread alone, so mutex_ has to cover just queue_, closed_ and ended_.
class Worker {
 public:
  Worker(std::string app_id, const instances::GeneralSettings& settings)
      : app_id_(std::move(app_id)), state_(now_ms()) {
    // Applied before the thread exists, so a user who has switched presence off gets no connection
    // at startup.
    state_.apply({PresenceMsg::Settings{settings}});
  }

  // False once the worker has ended.
  bool send(PresenceMsg message) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      queue_.push_back(std::move(message));
    }
    cv_.notify_one();
    return true;
  }

  // Every sender is gone: the worker ends, closing its connection. Waits a moment for it.
  void close() {
    std::unique_lock lock(mutex_);
    closed_ = true;
    cv_.notify_all();
    // The wait releases mutex_, which run_loop needs to see closed_ and run needs to set ended_.
    // After 5 seconds it returns even if the thread has not ended.
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return ended_; });
  }

  void run() {
    // The Connection is a local of run_loop and is gone when that returns, so ended_ also tells
    // close() that the socket is closed.
    run_loop();
    std::lock_guard lock(mutex_);
    ended_ = true;
    cv_.notify_all();
  }

  // Each round waits for messages or a deadline, applies what is queued, and then clears, connects
  // or sends as the new view requires. Network calls happen outside mutex_, so a slow client does
  // not hold up senders.
  void run_loop() {
    using clock = std::chrono::steady_clock;
    Connection pipe;
    // Two levels: the outer one is empty when nothing is known to be on show, the inner one when
    // the activity was cleared or presence is off.
    std::optional<std::optional<PresenceView>> last_sent;
    auto next_attempt = clock::now();
    int backoff = 5;
    bool unreachable_logged = false;
    for (;;) {
      const auto view = state_.view();
      auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
          std::max(next_attempt - clock::now(), clock::duration::zero()));
      // With the current view already sent there is no attempt to wait for: the round lasts 30
      // seconds while something is shown, and an hour while presence is off.
      if (last_sent && *last_sent == view)
        wait = view ? std::chrono::milliseconds(30000) : std::chrono::milliseconds(3600000);
      bool got = false;
      {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, wait, [&] { return !queue_.empty() || closed_; });
        // Draining the whole queue first means a burst of messages leads to one send, of the final
        // state.
        while (!queue_.empty()) {
          state_.apply(queue_.front());
          queue_.pop_front();
          got = true;
        }
        if (closed_) {
          pipe.close_socket();
          return;
        }
      }
      const auto now_view = state_.view();
      // An unchanged view is skipped if messages caused the wake-up or no connection is open. A
      // plain timeout with an open connection goes on and sends the same view again, which is how
      // a client that has gone away gets noticed.
      if (last_sent && *last_sent == now_view && (got || !pipe.open())) continue;
      if (!now_view) {
        if (pipe.open()) {
          if (!pipe.send(frame(1, activity_command(std::nullopt, getpid(), util::random_uuid_v4()))))
            diag::write("[presence] clear failed: the connection closed");
          if (!pipe.send(frame(2, "{}"))) diag::write("[presence] close failed: the connection closed");
          pipe.close_socket();
        }
        // The typed empty value fills the outer level. Plain std::nullopt would empty it and read
        // as nothing sent yet.
        last_sent = std::optional<PresenceView>();
        continue;
      }
      if (!pipe.open()) {
        // A message can end the wait early. The state has taken it in, but the next attempt keeps
        // its time.
        if (clock::now() < next_attempt) continue;
        if (!pipe.connect_to(app_id_)) {
          if (!unreachable_logged)
            diag::write("[presence] Discord is not reachable; retrying in the background");
          unreachable_logged = true;
          next_attempt = clock::now() + std::chrono::seconds(backoff);
          // The pauses between failed attempts run 5, 10, 20, 40, 80, 160 and then 300 seconds; a
          // connection sets them back to 5.
          backoff = std::min(backoff * 2, 300);
          last_sent.reset();
          continue;
        }
        backoff = 5;
        unreachable_logged = false;
      }
      if (pipe.send(frame(1, activity_command(now_view, getpid(), util::random_uuid_v4())))) {
        last_sent = now_view;
      } else {
        pipe.close_socket();
        // Forgetting the last view makes the next round connect again at once, since next_attempt
        // has already passed.
        last_sent.reset();
      }
    }
  }

 private:
  std::string app_id_;
  PresenceState state_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<PresenceMsg> queue_;
  bool closed_ = false;
  bool ended_ = false;
};

std::mutex worker_mutex;
Worker* worker = nullptr;  // published once, lives as long as the process

std::mutex followers_mutex;
// Stop flags by instance id. They are shared because a detached follower may still read its flag
// after the entry here was replaced or erased.
std::map<std::string, std::shared_ptr<std::atomic<bool>>, std::less<>> followers;

bool presence_started() {
  std::lock_guard lock(worker_mutex);
  return worker != nullptr;
}

// WorldStarting carries no name, so the view shows the game's label until WorldPreparing brings
// one. Leaving a world or server counts as being back in the main menu.
std::optional<GamePhase> phase_of(const LogEvent& event) {
  return std::visit(
      overload{
          [](const LogEvent::ClientUp&) -> std::optional<GamePhase> { return GamePhase{GamePhase::MainMenu{}}; },
          [](const LogEvent::WorldStarting&) -> std::optional<GamePhase> {
            return GamePhase{GamePhase::Singleplayer{std::nullopt}};
          },
          [](const LogEvent::WorldPreparing& w) -> std::optional<GamePhase> {
            return GamePhase{GamePhase::Singleplayer{w.name}};
          },
          [](const LogEvent::Connecting& c) -> std::optional<GamePhase> {
            return GamePhase{GamePhase::Server{c.address}};
          },
          [](const LogEvent::Left&) -> std::optional<GamePhase> { return GamePhase{GamePhase::MainMenu{}}; },
      },
      event.value);
}

// Runs on a detached thread, so it takes its arguments by value and shares the stop flag.
void follow(std::string instance_id, fs::path log, std::shared_ptr<std::atomic<bool>> stop) {
  process::LogTail tail;
  tail.path = std::move(log);
  tail.since = fs::file_time_type::clock::now() - std::chrono::seconds(2);
  while (!stop->load()) {
    for (const auto& line : process::tail_log_file(tail))
      if (auto event = classify_log_line(line))
        if (auto phase = phase_of(*event))
          presence_send({PresenceMsg::GameUpdate{instance_id, std::move(*phase)}});
    // One second between reads, slept in ten steps so that a stop is noticed after about 100 ms.
    for (int i = 0; i < 10 && !stop->load(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

void PresenceState::apply(const PresenceMsg& message) {
  std::visit(overload{
                 [&](const PresenceMsg::Settings& s) {
                   enabled_ = s.settings.discord_presence_enabled;
                   hide_server_ = s.settings.discord_presence_hide_server;
                   russian_ = is_russian(s.settings.language);
                 },
                 [&](const PresenceMsg::GameStarted& g) {
                   // Starting an instance again replaces its entry, which puts its phase back to
                   // Starting and gives it the highest seq.
                   games_.insert_or_assign(
                       g.instance_id,
                       Game{{GamePhase::Starting{}}, g.label, g.started_at_ms, ++seq_counter_});
                 },
                 [&](const PresenceMsg::GameUpdate& u) {
                   ++seq_counter_;
                   // A follower can still deliver an update after GameExited. It finds no entry
                   // here and must not create one, or the ended game would show again.
                   if (auto it = games_.find(u.instance_id); it != games_.end()) {
                     it->second.phase = u.phase;
                     it->second.seq = seq_counter_;
                   }
                 },
                 [&](const PresenceMsg::GameExited& e) {
                   if (auto it = games_.find(e.instance_id); it != games_.end()) games_.erase(it);
                 },
             },
             message.value);
}

std::optional<PresenceView> PresenceState::view() const {
  if (!enabled_) return std::nullopt;
  const auto text = [&](const char* en, const char* ru) { return std::string(russian_ ? ru : en); };
  if (games_.empty())
    return PresenceView{text("In the launcher", "В лаунчере"), std::nullopt, "state_rorodozu",
                        started_at_ms_};
  const Game* latest = nullptr;
  // The game with the newest event is shown. If a starts (seq 1), b starts (2) and a is updated
  // (3), a wins; once a exits, b is shown. Each entry takes a fresh number, so there are no ties.
  for (const auto& [id, game] : games_)
    if (!latest || game.seq > latest->seq) latest = &game;
  const Game& g = *latest;
  return std::visit(
      overload{
          [&](const GamePhase::Starting&) {
            return PresenceView{text("Starting Minecraft", "Запускает Minecraft"), g.label,
                                "state_rorodozu", g.started_at_ms};
          },
          [&](const GamePhase::MainMenu&) {
            return PresenceView{text("In the main menu", "В главном меню"), g.label, "state_menu",
                                g.started_at_ms};
          },
          [&](const GamePhase::Singleplayer& s) {
            return PresenceView{text("Playing singleplayer", "Одиночная игра"),
                                s.world.value_or(g.label), "state_singleplayer", g.started_at_ms};
          },
          [&](const GamePhase::Server& s) {
            // The label takes the address's place, so a hidden address does not get into the view
            // at all.
            if (hide_server_)
              return PresenceView{text("On a server", "На сервере"), g.label, "state_server",
                                  g.started_at_ms};
            return PresenceView{text("Playing on a server", "Играет на сервере"), s.address,
                                "state_server", g.started_at_ms};
          },
      },
      g.phase.value);
}

std::string frame(std::uint32_t opcode, const std::string& payload) {
  std::string out(8, '\0');
  const auto length = static_cast<std::uint32_t>(payload.size());
  // Shifting gives the same bytes on every host. A length of 300 (0x12C) becomes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) {
    out[static_cast<std::size_t>(i)] = static_cast<char>((opcode >> (8 * i)) & 0xFF);
    out[static_cast<std::size_t>(4 + i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
  }
  return out + payload;
}

std::string activity_command(const std::optional<PresenceView>& view, std::uint32_t pid,
                             const std::string& nonce) {
  // Without a view this stays a JSON null, and the command still carries the "activity" key with
  // it.
  util::Json activity = nullptr;
  if (view) {
    activity = {{"details", view->text},
                {"timestamps", {{"start", view->start_ms}}},
                {"assets",
                 {{"large_image", "quarnel_logo"},
                  {"large_text", "Quarnel"},
                  {"small_image", view->small_image},
                  {"small_text", view->text}}}};
    // The key is added just when there is a second line; otherwise it is absent, not null.
    if (view->second_line) activity["state"] = *view->second_line;
  }
  // nlohmann's object keeps its keys sorted, as the client expects.
  util::Json command = {{"cmd", "SET_ACTIVITY"},
                        {"args", {{"pid", pid}, {"activity", activity}}},
                        {"nonce", nonce}};
  return command.dump();
}

std::vector<fs::path> discord_socket_candidates() {
  std::vector<fs::path> dirs;
  // Unset and empty variables are skipped, as an empty one would give a relative path. With just
  // XDG_RUNTIME_DIR set the result has 20 paths: ten there, then ten in /tmp.
  for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"})
    if (const char* v = std::getenv(var); v && *v) dirs.emplace_back(v);
  dirs.emplace_back("/tmp");
  std::vector<fs::path> out;
  for (const auto& dir : dirs)
    for (int i = 0; i < 10; ++i) out.push_back(dir / fmt::format("discord-ipc-{}", i));
  return out;
}

void start_presence(const instances::GeneralSettings& settings) {
  start_presence_with(settings, build::kDiscordAppId);
}

void start_presence_with(const instances::GeneralSettings& settings, std::string app_id) {
  app_id = std::string(util::trim_white_space(app_id));
  // Returning before `worker` is set is what keeps presence off: the other functions find a null
  // pointer and do nothing.
  if (app_id.empty()) {
    diag::write("[presence] no Discord application id in this build: Rich Presence is off");
    return;
  }
  std::lock_guard lock(worker_mutex);
  if (worker) return;
  // Not deleted, because the detached thread and callers that have copied the pointer use it
  // without worker_mutex.
  worker = new Worker(std::move(app_id), settings);
  try {
    std::thread([w = worker] { w->run(); }).detach();
  } catch (const std::exception& e) {
    diag::write(fmt::format("[presence] cannot start the presence thread: {}", e.what()));
  }
}

void presence_send(PresenceMsg message) {
  Worker* w = nullptr;
  {
    // The lock covers just the copy of the pointer, so worker_mutex is not held while waiting for
    // the Worker's own mutex.
    std::lock_guard lock(worker_mutex);
    w = worker;
  }
  if (w && !w->send(std::move(message))) diag::write("[presence] the presence thread has stopped");
}

void stop_presence() {
  Worker* w = nullptr;
  {
    std::lock_guard lock(worker_mutex);
    w = worker;
  }
  // The pointer stays set, so later messages reach the closed Worker, are refused, and leave a
  // line in the log.
  if (w) w->close();
}

void presence_follow_log(const std::string& instance_id, const std::string& label,
                         std::int64_t started_at_ms, const fs::path& game_dir) {
  if (!presence_started()) return;
  // Queued before the follower starts, so that its first update finds the game in the state.
  presence_send({PresenceMsg::GameStarted{instance_id, label, started_at_ms}});
  auto stop = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(followers_mutex);
    // A follower left from an earlier run of this instance is told to stop; otherwise two threads
    // would report for the same id.
    if (auto it = followers.find(instance_id); it != followers.end()) it->second->store(true);
    followers.insert_or_assign(instance_id, stop);
  }
  std::thread(follow, instance_id, game_dir / "logs" / "latest.log", stop).detach();
}

void presence_game_exited(const std::string& instance_id) {
  if (!presence_started()) return;
  {
    std::lock_guard lock(followers_mutex);
    if (auto it = followers.find(instance_id); it != followers.end()) {
      // The thread is not waited for. An update it sends after GameExited is ignored by
      // PresenceState::apply.
      it->second->store(true);
      followers.erase(it);
    }
  }
  presence_send({PresenceMsg::GameExited{instance_id}});
}

}  // namespace quarnel::presence
