/*
 * Keeps this process's tables of what is under way for a server id: starts, running processes,
 * console watchers, datapack updates, folder claims and uploads. A start claims its slot, adds the
 * running entry while it still holds the slot, and a remove call ends that entry. Console lines go
 * from publish_lines into the queue of each live watcher, where next() takes them out. Slots and
 * claims are move-only and give themselves back when destroyed. The groups of tables have separate
 * mutexes, and no function here takes one lock while holding another.
 */
#include "servers_runtime/server_registry.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "process/tree_kill.hpp"

namespace quarnel::servers_runtime {

ServerStdin::~ServerStdin() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> ServerStdin::write_line(std::string_view line) {
  // Only the end is trimmed; leading blanks stay. A line of nothing but blanks becomes empty and
  // is sent as a lone LF.
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' ||
                           line.back() == '\n')) {
    line.remove_suffix(1);
  }
  std::string bytes(line);
  bytes += '\n';
  // Held across the whole loop, not per write call: a line that needs several partial writes would
  // otherwise let another command in between them.
  std::lock_guard lock(mutex_);
  std::size_t done = 0;
  // A pipe may accept only part of the bytes. With 7 to send and 4 taken, done becomes 4 and the
  // next call offers the last 3.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 sets no errno, so it gets a fixed text instead of whatever an earlier call
      // left there.
      const std::string why = n == 0 ? "failed to write whole buffer" : std::strerror(errno);
      return error::fail(error::variants::ServerSpawnFailed{.details = "stdin write: " + why});
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

LineWatcher::Next LineWatcher::next(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // The predicate is checked again on each wake-up, so a spurious one, or one whose line another
  // reader took, goes back to waiting until the same deadline.
  changed_.wait_until(lock, deadline, [&] { return !lines_.empty() || closed_; });
  // Lines are looked at before closed_, so what was buffered at the close is still handed out. A
  // waiting line is returned even when the deadline has already passed.
  if (!lines_.empty()) {
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }
  if (closed_) return Closed{};
  return TimedOut{};
}

std::size_t LineWatcher::missed() const {
  std::lock_guard lock(mutex_);
  return missed_;
}

void LineWatcher::push(const std::string& line) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    // The publisher never waits for a slow reader. At 256 buffered lines the front one makes room
    // and is counted, so 300 unread pushes leave the last 256 and missed_ at 44.
    if (lines_.size() == kLineWatcherCapacity) {
      lines_.pop_front();
      ++missed_;
    }
    lines_.push_back(line);
  }
  changed_.notify_all();
}

void LineWatcher::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  // Wakes every waiter, since each of them must see the end; lines_ is left as it is for next() to
  // drain.
  changed_.notify_all();
}

ServerRegistry::StartSlot::~StartSlot() {
  // A moved-from slot has a null owner and releases nothing, so a slot that passes through several
  // hands is given back once.
  if (owner_) owner_->release_start(id_);
}

std::optional<ServerRegistry::StartSlot> ServerRegistry::claim_start_slot(
    std::string_view server_id) {
  std::lock_guard lock(mutex_);
  if (running_.contains(server_id)) return std::nullopt;
  if (!starting_.emplace(server_id).second) return std::nullopt;
  // The temporary moved into the optional is destroyed while mutex_ is still locked. Its owner is
  // null by then; otherwise its destructor would call release_start and lock the same mutex again.
  return StartSlot(this, std::string(server_id));
}

void ServerRegistry::release_start(const std::string& server_id) {
  std::lock_guard lock(mutex_);
  starting_.erase(server_id);
}

void ServerRegistry::add_running(std::string_view server_id, std::uint32_t pid,
                                 std::shared_ptr<ServerStdin> stdin_handle) {
  std::lock_guard lock(mutex_);
  // Replaces an entry already there, pid and stdin handle together. The starting set is not
  // touched: the slot's holder gives that up on its own.
  running_.insert_or_assign(std::string(server_id), Running{pid, std::move(stdin_handle)});
}

bool ServerRegistry::remove_running(std::string_view server_id) {
  std::lock_guard lock(mutex_);
  auto it = running_.find(server_id);
  if (it == running_.end()) return false;
  running_.erase(it);
  return true;
}

bool ServerRegistry::remove_running_if(std::string_view server_id, std::uint32_t pid) {
  std::lock_guard lock(mutex_);
  auto it = running_.find(server_id);
  // If process 10 was replaced by 20 under the same id, the late exit of 10 finds pid 20 here and
  // leaves the entry alone.
  if (it == running_.end() || it->second.pid != pid) return false;
  running_.erase(it);
  return true;
}

void ServerRegistry::clear_running() {
  std::lock_guard lock(mutex_);
  running_.clear();
}

bool ServerRegistry::is_running(std::string_view server_id) const {
  std::lock_guard lock(mutex_);
  return running_.contains(server_id);
}

bool ServerRegistry::is_starting(std::string_view server_id) const {
  std::lock_guard lock(mutex_);
  return starting_.contains(server_id);
}

std::optional<std::uint32_t> ServerRegistry::running_pid(std::string_view server_id) const {
  std::lock_guard lock(mutex_);
  auto it = running_.find(server_id);
  if (it == running_.end()) return std::nullopt;
  return it->second.pid;
}

std::shared_ptr<ServerStdin> ServerRegistry::running_stdin(std::string_view server_id) const {
  std::lock_guard lock(mutex_);
  auto it = running_.find(server_id);
  if (it == running_.end()) return nullptr;
  // The caller gets a share of the handle, so it can write after this lock is gone, and the
  // descriptor stays open until the last share is dropped, even if the entry is removed meanwhile.
  return it->second.stdin_handle;
}

std::vector<std::pair<std::string, std::uint32_t>> ServerRegistry::running_servers() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, std::uint32_t>> out;
  for (const auto& [id, entry] : running_) out.emplace_back(id, entry.pid);
  return out;
}

std::vector<std::string> ServerRegistry::starting_servers() const {
  std::lock_guard lock(mutex_);
  return {starting_.begin(), starting_.end()};
}

bool ServerRegistry::any_server_starting() const {
  std::lock_guard lock(mutex_);
  return !starting_.empty();
}

std::shared_ptr<LineWatcher> ServerRegistry::watch_server_log_line(std::string_view server_id) {
  auto watcher = std::make_shared<LineWatcher>();
  // Asked before, not while, the watchers' lock is held: the two locks are never nested.
  if (!is_running(server_id)) {
    watcher->close();
    return watcher;
  }
  std::lock_guard lock(watchers_mutex_);
  auto& list = watchers_[std::string(server_id)];
  // Only weak references are kept, so a subscription ends when its caller drops the pointer. The
  // dead entries are swept here, at the next subscription to the same server.
  std::erase_if(list, [](const std::weak_ptr<LineWatcher>& w) { return w.expired(); });
  list.push_back(watcher);
  return watcher;
}

void ServerRegistry::publish_lines(std::string_view server_id, std::span<const std::string> lines) {
  if (lines.empty()) return;
  std::vector<std::shared_ptr<LineWatcher>> live;
  {
    std::lock_guard lock(watchers_mutex_);
    auto it = watchers_.find(server_id);
    if (it == watchers_.end()) return;
    for (const auto& w : it->second) {
      // Taking shared ownership keeps each watcher alive through the pushes below, which run
      // without watchers_mutex_ and so do not hold up new subscriptions.
      if (auto s = w.lock()) live.push_back(std::move(s));
    }
  }
  for (const auto& w : live) {
    for (const std::string& line : lines) w->push(line);
  }
}

void ServerRegistry::clear_line_watchers(std::string_view server_id) {
  std::vector<std::weak_ptr<LineWatcher>> list;
  {
    std::lock_guard lock(watchers_mutex_);
    auto it = watchers_.find(server_id);
    if (it == watchers_.end()) return;
    // The list is taken out under the lock and closed after it. A watcher added from now on starts
    // a new list and is not closed by this call.
    list = std::move(it->second);
    watchers_.erase(it);
  }
  for (const auto& w : list) {
    if (auto s = w.lock()) s->close();
  }
}

bool ServerRegistry::begin_datapack_update(std::string_view server_id) {
  std::lock_guard lock(datapack_mutex_);
  // False when the id is already in the set, so a second caller can tell that the update under way
  // is not its own.
  return datapack_updates_.emplace(server_id).second;
}

void ServerRegistry::end_datapack_update(std::string_view server_id) {
  std::lock_guard lock(datapack_mutex_);
  if (auto it = datapack_updates_.find(server_id); it != datapack_updates_.end()) {
    datapack_updates_.erase(it);
  }
}

bool ServerRegistry::is_datapack_update_active(std::string_view server_id) const {
  std::lock_guard lock(datapack_mutex_);
  return datapack_updates_.contains(server_id);
}

ServerRegistry& servers() {
  // Never destroyed: a server's console readers and exit watcher are detached threads that may
  // still look up their entry while the process runs its static destructors.
  static auto* const registry = new ServerRegistry;
  return *registry;
}

void kill_all_servers(ServerRegistry& registry) {
  // Walks a copy of the table, so the registry's lock is not held while process trees are killed.
  for (const auto& [id, pid] : registry.running_servers()) {
    process::kill_process_tree(pid);
    registry.clear_line_watchers(id);
  }
  registry.clear_running();
}

ServerClaims::Claim::Claim(ServerClaims* owner, Kind kind, std::string server_id)
    : owner_(owner), kind_(kind), server_id_(std::move(server_id)) {}

ServerClaims::Claim::Claim(Claim&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      kind_(other.kind_),
      server_id_(std::move(other.server_id_)) {}

ServerClaims::Claim& ServerClaims::Claim::operator=(Claim&& other) noexcept {
  // Without this check a self-assignment would release the claim it is meant to keep.
  if (this != &other) {
    release();
    owner_ = std::exchange(other.owner_, nullptr);
    kind_ = other.kind_;
    server_id_ = std::move(other.server_id_);
  }
  return *this;
}

ServerClaims::Claim::~Claim() { release(); }

void ServerClaims::Claim::release() {
  // The owner is cleared before drop runs, so a second release, or the destructor of a moved-from
  // claim, does nothing and a count goes down once per claim.
  if (owner_) std::exchange(owner_, nullptr)->drop(kind_, server_id_);
}

Result<ServerClaims::Claim> ServerClaims::claim_maintenance(std::string_view server_id) {
  const std::string id(server_id);
  std::lock_guard lock(mutex_);
  // The three checks and the insertion share one lock, so no writer or reader can get in between
  // them.
  if (maintenance_.contains(id)) {
    return error::fail(error::variants::ServerMaintenanceInProgress{.id = id});
  }
  if (content_writers_.contains(id)) return error::fail(error::variants::ServerContentBusy{.id = id});
  if (tree_readers_.contains(id)) return error::fail(error::variants::ServerTreeBusy{.id = id});
  maintenance_.insert(id);
  return Claim(this, Kind::Maintenance, id);
}

Result<ServerClaims::Claim> ServerClaims::claim_content_write(std::string_view server_id) {
  const std::string id(server_id);
  std::lock_guard lock(mutex_);
  if (maintenance_.contains(id)) {
    return error::fail(error::variants::ServerMaintenanceInProgress{.id = id});
  }
  // The first claim creates the entry at 0 and raises it to 1; later ones add to it.
  ++content_writers_[id];
  return Claim(this, Kind::ContentWrite, id);
}

Result<ServerClaims::Claim> ServerClaims::claim_tree_read(std::string_view server_id) {
  const std::string id(server_id);
  std::lock_guard lock(mutex_);
  if (maintenance_.contains(id)) {
    return error::fail(error::variants::ServerMaintenanceInProgress{.id = id});
  }
  ++tree_readers_[id];
  return Claim(this, Kind::TreeRead, id);
}

void ServerClaims::drop(Kind kind, const std::string& server_id) {
  std::lock_guard lock(mutex_);
  if (kind == Kind::Maintenance) {
    maintenance_.erase(server_id);
    return;
  }
  auto& table = kind == Kind::ContentWrite ? content_writers_ : tree_readers_;
  auto it = table.find(server_id);
  // Going from 2 to 1 keeps the entry and from 1 to 0 erases it. No zero count stays behind, which
  // lets the queries and claim_maintenance test for presence alone.
  if (it != table.end() && --it->second == 0) table.erase(it);
}

bool ServerClaims::under_maintenance(std::string_view server_id) const {
  std::lock_guard lock(mutex_);
  return maintenance_.contains(server_id);
}

bool ServerClaims::content_writes_active(std::string_view server_id) const {
  std::lock_guard lock(mutex_);
  return content_writers_.contains(server_id);
}

bool ServerClaims::any_active() const {
  std::lock_guard lock(mutex_);
  return !maintenance_.empty() || !content_writers_.empty() || !tree_readers_.empty();
}

ServerClaims& server_claims() {
  static ServerClaims claims;
  return claims;
}

Uploads::CancelFlag Uploads::begin(std::string_view server_id) {
  std::lock_guard lock(mutex_);
  auto flag = std::make_shared<std::atomic<bool>>(false);
  // A refused call leaves the running upload's flag in place; the one just made is thrown away.
  if (!active_.emplace(std::string(server_id), flag).second) return nullptr;
  return flag;
}

void Uploads::end(std::string_view server_id) {
  std::lock_guard lock(mutex_);
  if (auto it = active_.find(server_id); it != active_.end()) active_.erase(it);
}

void Uploads::cancel(std::string_view server_id) {
  std::lock_guard lock(mutex_);
  // Only raises the flag. The entry stays, and begin() keeps refusing this server, until end() is
  // called.
  if (auto it = active_.find(server_id); it != active_.end()) it->second->store(true);
}

bool Uploads::is_active(std::string_view server_id) const {
  std::lock_guard lock(mutex_);
  return active_.contains(server_id);
}

bool Uploads::any_active() const {
  std::lock_guard lock(mutex_);
  return !active_.empty();
}

Uploads& uploads() {
  static Uploads registry;
  return registry;
}

}  // namespace quarnel::servers_runtime
