/*
 * Turns command-line arguments into at most one launch intent and parks it until it is taken. A
 * second start's arguments go through parse_launch_intent into a PendingIntent slot, and the
 * notify callback runs only after that. The slot's mutex lets storing and taking happen on
 * different threads. Matching a launch intent against the instance records on disk is a separate
 * step, resolve_instance_ref.
 */
#include "app/intents/intent.hpp"

#include <algorithm>

#include "diag/diag.hpp"
#include "instances/instance_file.hpp"

namespace quarnel::app {

ipc::EmitResult emit_intent_pending(ipc::EventHub& hub) {
  return ipc::deliver(hub, kIntentPendingEvent, [] { return std::string("null"); });
}
namespace {

// The value after the first `flag`, when there is one that is not itself a flag.
std::optional<std::string> value_after(const std::vector<std::string>& argv,
                                       std::string_view flag) {
  // Skipping the program path needs a non-empty argv, which parse_launch_intent checks first.
  auto it = std::find(argv.begin() + 1, argv.end(), flag);
  // Only the first occurrence counts: "--launch --launch b" yields nothing, because the search
  // does not go on to the second flag.
  if (it == argv.end() || it + 1 == argv.end() || it[1].starts_with("--")) return std::nullopt;
  return it[1];
}

bool starts_with_link(std::string_view arg) {
  constexpr std::string_view prefix = "quarnel:";
  if (arg.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Lowercases ASCII letters only, whatever the locale: 'Q' (81) becomes 'q' (113).
    const char c = arg[i] >= 'A' && arg[i] <= 'Z' ? static_cast<char>(arg[i] + 32) : arg[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<LaunchIntent> parse_launch_intent(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  // Flag values are scanned too, so "--launch quarnel:x" opens the link.
  for (auto it = argv.begin() + 1; it != argv.end(); ++it) {
    if (starts_with_link(*it)) return LaunchIntent{LaunchIntent::OpenUrl{*it}};
  }
  auto instance = value_after(argv, "--launch");
  if (!instance || instance->empty()) return std::nullopt;
  auto world = value_after(argv, "--world");
  auto server = value_after(argv, "--server");
  if (world && server) {
    diag::write("[cli] --world and --server are mutually exclusive; ignoring argv");
    return std::nullopt;
  }
  std::optional<launch::QuickPlay> quick;
  if (world) quick = launch::QuickPlay{launch::QuickPlay::Singleplayer{*world}};
  if (server) quick = launch::QuickPlay{launch::QuickPlay::Multiplayer{*server}};
  return LaunchIntent{LaunchIntent::Launch{std::move(*instance), std::move(quick)}};
}

void PendingIntent::store(LaunchIntent intent) {
  std::lock_guard lock(mutex_);
  intent_ = std::move(intent);
}

std::optional<LaunchIntent> PendingIntent::take() {
  std::lock_guard lock(mutex_);
  // The exchange empties the slot under the lock; moving out alone would leave an engaged optional
  // behind.
  return std::exchange(intent_, std::nullopt);
}

void on_second_instance(PendingIntent& pending, const std::function<void()>& restore,
                        const std::function<void()>& notify, const std::vector<std::string>& argv) {
  if (restore) restore();
  auto intent = parse_launch_intent(argv);
  if (!intent) return;
  // Stored before notify, so a page that reacts at once finds the intent.
  pending.store(std::move(*intent));
  if (notify) notify();
}

LaunchIntent resolve_instance_ref(LaunchIntent intent, const std::filesystem::path& instances_dir) {
  auto* launch = std::get_if<LaunchIntent::Launch>(&intent.value);
  if (!launch) return intent;
  std::vector<std::filesystem::path> folders;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(instances_dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    folders.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes duplicate uids resolve the same way each time.
  std::sort(folders.begin(), folders.end());
  std::optional<std::string> by_id;
  for (const auto& folder : folders) {
    auto record = instances::read_instance_json(folder / "instance.json");
    if (!record) continue;  // unreadable records are skipped
    // A uid match ends the search even if an earlier record's id matched.
    if (record->uid == launch->instance) {
      launch->instance = record->id;
      return intent;
    }
    if (!by_id && record->id == launch->instance) by_id = record->id;
  }
  if (by_id) launch->instance = *by_id;
  return intent;
}

}  // namespace quarnel::app
