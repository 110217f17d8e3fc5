/*
 * Looks commands up by name, runs them on the caller's thread or on one of two lazily started
 * worker pools, and builds failure texts for arguments and thrown exceptions. A call goes from
 * invoke through the registry to the entry's run, which decodes, executes and hands the answer to
 * the responder. Worker tasks keep a pointer into the registry and use the dispatcher's own
 * context, so the registry must be filled before calls begin and must outlive the dispatcher.
 */
#include "ipc/dispatcher.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "diag/diag.hpp"
#include "ipc/error_codec.hpp"

namespace quarnel::ipc {

void CommandRegistry::add(CommandEntry entry) {
  if (by_name_.count(entry.name)) throw std::logic_error("command registered twice: " + entry.name);
  // The size is read before the push, so it is the slot the entry is about to fill. An index stays
  // right when the vector grows, where a pointer might not. The name is copied here, before the
  // entry is moved from.
  by_name_.emplace(entry.name, entries_.size());
  entries_.push_back(std::move(entry));
}

// The pointer refers into the entry vector, so a later add may invalidate it.
const CommandEntry* CommandRegistry::find(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : &entries_[it->second];
}

std::vector<CommandDesc> CommandRegistry::describe(TypeCatalog& catalog) const {
  std::vector<CommandDesc> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.describe(catalog));
  return out;
}

// The workers start with the first asynchronous command: an idle server holds no threads for them.
struct Dispatcher::Pool {
  explicit Pool(std::size_t n) : workers(n) {}

  boost::asio::thread_pool& get() {
    std::lock_guard lock(mutex);
    if (!pool) pool.emplace(workers);
    return *pool;
  }
  // Joined outside the lock: a running command may still post another.
  void join() {
    boost::asio::thread_pool* started = nullptr;
    {
      std::lock_guard lock(mutex);
      if (pool) started = &*pool;
    }
    if (started) started->join();
  }

  const std::size_t workers;
  std::mutex mutex;
  std::optional<boost::asio::thread_pool> pool;
};

Dispatcher::Dispatcher(const CommandRegistry& registry, CallContext context, std::size_t workers,
                       std::size_t waiting_workers)
    : registry_(registry),
      context_(std::move(context)),
      pool_(std::make_unique<Pool>(workers)),
      waiting_pool_(std::make_unique<Pool>(waiting_workers)) {}

// Queued tasks use this object's context, so both pools are joined before the members go away.
Dispatcher::~Dispatcher() { drain(); }

void Dispatcher::drain() {
  waiting_pool_->join();
  pool_->join();
}

// False means the name is unknown and the responder was not called, so the caller must produce the
// answer, as invoke_and_wait does.
bool Dispatcher::invoke(std::string_view name, util::Json payload, Responder responder) {
  const CommandEntry* entry = registry_.find(name);
  if (!entry) return false;
  if (entry->mode == Mode::Sync) {
    entry->run(context_, payload, responder);
    return true;
  }
  Pool& pool = entry->mode == Mode::AsyncWaiting ? *waiting_pool_ : *pool_;
  boost::asio::post(pool.get(), [this, entry, payload = std::move(payload),
                                 responder = std::move(responder)]() mutable {
    entry->run(context_, payload, responder);
  });
  return true;
}

Answer invoke_and_wait(Invoker& invoker, std::string_view name, util::Json payload) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<Answer> answer;
  const bool known = invoker.invoke(name, std::move(payload), [&](Answer a) {
    std::lock_guard lock(m);
    answer = std::move(a);
    // Notified under the lock: the mutex and the condition variable live on the waiter's stack,
    // and it cannot return before the lock is released.
    cv.notify_all();
  });
  if (!known) return Answer{false, util::dump_compact(util::Json(command_not_found(name)))};
  std::unique_lock lock(m);
  // A synchronous command has already answered by now; the predicate then holds at once, so the
  // earlier notification is not missed.
  cv.wait(lock, [&] { return answer.has_value(); });
  return std::move(*answer);
}

namespace detail {

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

std::string channel_value_text(const util::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return util::dump_compact(value);
}

namespace {

constexpr std::size_t kMaxIdBytes = 255;

// By the wire key, as declarations name parameters in either case.
bool is_id_key(std::string_view key) {
  // Case matters: "serverId" matches, "grid" does not.
  return key == "id" || key.ends_with("Id") || key.ends_with("Ids") || key.ends_with("Instance");
}

}  // namespace

std::optional<std::string> overlong_id(std::string_view command, std::string_view name,
                                       const util::Json& payload) {
  const std::string key = snake_to_camel(name);
  if (!is_id_key(key) || !payload.is_object()) return std::nullopt;
  const auto it = payload.find(key);
  if (it == payload.end()) return std::nullopt;
  auto too_long = [](const util::Json& value) {
    return value.is_string() && value.get_ref<const std::string&>().size() > kMaxIdBytes;
  };
  // A value that is no text passes here and is left to the decoder. Arrays are searched one level
  // deep, and the first over-long item supplies the reported length.
  const util::Json* found = too_long(*it) ? &*it : nullptr;
  if (!found && it->is_array()) {
    for (const auto& item : *it) {
      if (too_long(item)) {
        found = &item;
        break;
      }
    }
  }
  if (!found) return std::nullopt;
  return invalid_args(key, command,
                      "invalid length " + std::to_string(found->get_ref<const std::string&>().size()) +
                          ", expected an id of at most " + std::to_string(kMaxIdBytes) + " bytes");
}

Answer thrown_answer(std::string_view command, std::string_view what) {
  diag::write("[ipc] command " + std::string(command) + " threw: " + std::string(what));
  // The command name stands in for a path: a throw in "throw_sync" is reported with the path
  // "<throw_sync>".
  const Error error = error::variants::Io{.path = "<" + std::string(command) + ">",
                                          .details = "task panicked: " + std::string(what)};
  return Answer{false, util::dump_compact(error_write(error))};
}

}  // namespace detail

}  // namespace quarnel::ipc
