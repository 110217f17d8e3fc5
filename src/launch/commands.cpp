/*
 * Answers the launch commands that arrive over IPC. Installing, launching and the quick-play
 * question each turn the instance id into its record and version through the same loader;
 * launching then adds the active account and hands everything to `start`. Each check returns its
 * own error at once, so nothing later runs after a refusal. Stopping needs just the id and reads
 * no files.
 */
#include "launch/commands.hpp"

#include <fmt/format.h>

#include <chrono>

#include "accounts/microsoft/signin.hpp"
#include "accounts/offline_name.hpp"
#include "accounts/store.hpp"
#include "core/app.hpp"
#include "data_root/folders/write_guard.hpp"
#include "diag/diag.hpp"
#include "instances/store.hpp"
#include "launch/playtime.hpp"
#include "launch/quick_play_check.hpp"
#include "launch/spawn.hpp"
#include "process/datapack_update_guard.hpp"
#include "process/instance_claims.hpp"
#include "process/repair_flag.hpp"
#include "versions/ids.hpp"
#include "versions/pipeline.hpp"

namespace quarnel::launch {

namespace {

// Fractional seconds since 1970; a clock set before that reads as 0.
double now_unix_seconds() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const double s = std::chrono::duration<double>(now).count();
  return s < 0 ? 0 : s;
}

struct LoadedInstance {
  instances::InstanceFile record;
  std::string version_id;
};

// An id without a folder and a folder without instance.json both answer InstanceNotFound. A file
// that exists but cannot be loaded keeps the loader's own error, so the two cases stay apart for
// the caller.
Result<LoadedInstance> load_instance_by_id(const data_root::DataRoot& root, const std::string& id) {
  auto dir = root.instance_dir(id);
  std::error_code ec;
  if (!dir || !std::filesystem::exists(*dir / "instance.json", ec))
    return error::fail(error::variants::InstanceNotFound{.id = id});
  auto record = instances::load_instance_file(root, id);
  if (!record) return error::fail(std::move(record.error()));
  auto version_id = versions::instance_version_id(*record);
  if (!version_id) return error::fail(error::variants::NoVersionSelected{});
  return LoadedInstance{std::move(*record), std::move(*version_id)};
}

Result<accounts::Account> active_account(const data_root::DataRoot& root) {
  auto store = accounts::load_accounts(root.account_json_path());
  if (!store) return error::fail(std::move(store.error()));
  const accounts::Account* active = store->active();
  if (!active) return error::fail(error::variants::AccountNotSet{});
  // Returned by value, so the caller does not depend on `store`, which is destroyed here.
  return *active;
}

Result<std::uint32_t> launch_instance(core::App& app, std::string instance_id,
                                      std::optional<QuickPlay> quick_play,
                                      std::optional<LaunchOptions> options) {
  const data_root::DataRoot& root = app.data_root();
  if (auto r = data_root::reject_if_root_unusable(root); !r) return error::fail(std::move(r.error()));
  // The first two checks take no id, so a repair or a held datapack guard refuses every instance;
  // maintenance blocks just the one it is active for.
  if (process::repair_in_progress().load() || process::DatapackUpdateGuard::is_held() ||
      process::maintenance_is_active(instance_id))
    return error::fail(error::variants::InstanceBusy{});
  // An empty `path_fits` skips the check. An id without a folder passes here too and is reported
  // by the load below.
  const auto fits = current_launch_seams().path_fits;
  if (auto dir = root.instance_dir(instance_id); dir && fits && !fits(*dir / ".minecraft"))
    return error::fail(
        error::variants::PathNotLaunchable{.data_root = !fits(root.instances_dir())});
  if (quick_play)
    if (auto r = validate_quick_play(*quick_play); !r) return error::fail(std::move(r.error()));
  auto loaded = load_instance_by_id(root, instance_id);
  if (!loaded) return error::fail(std::move(loaded.error()));
  auto account = active_account(root);
  if (!account) return error::fail(std::move(account.error()));
  // Refreshed two minutes early, so that the token does not run out while the game starts: with an
  // expiry of 1000, any launch from second 880 on refreshes. An account without an expiry is used
  // as it is.
  if (account->kind == accounts::AccountKind::Microsoft && account->expires_at &&
      *account->expires_at <= now_unix_seconds() + 120)
    *account = accounts::microsoft::refresh_for_launch(root, *account);
  // Read after the refresh, which replaces the whole account. The stored name is checked at each
  // launch, not trusted from when it was entered.
  if (account->kind == accounts::AccountKind::Offline) {
    if (auto rejection = accounts::validate_offline_name(account->name))
      return error::fail(
          error::variants::OfflineNameInvalid{.name = account->name, .reason = *rejection});
  }
  return start(app, loaded->version_id, quick_play, loaded->record, *account,
               options.value_or(LaunchOptions{}));
}

Result<std::vector<instances::TaskDetail>> install_instance(core::App& app, std::string instance_id) {
  const data_root::DataRoot& root = app.data_root();
  if (auto r = data_root::reject_if_root_unusable(root); !r) return error::fail(std::move(r.error()));
  auto loaded = load_instance_by_id(root, instance_id);
  if (!loaded) return error::fail(std::move(loaded.error()));
  return versions::install_version_files(app, loaded->version_id, instance_id);
}

// An instance that cannot be loaded is an error here, not false; false is left for what its
// version record says.
Result<bool> instance_quick_play_support(core::App& app, std::string instance_id) {
  auto loaded = load_instance_by_id(app.data_root(), instance_id);
  if (!loaded) return error::fail(std::move(loaded.error()));
  return quick_play_support_at(
      versions::version_json_path(app.data_root().versions_dir(), loaded->version_id));
}

// Answers success whether or not a game was running, as nothing is read back from the stop.
Result<std::monostate> stop_instance(std::string instance_id) {
  stop_instance_game(instance_id);
  return std::monostate{};
}

}  // namespace

// The name lists follow the order of each function's parameters, so a changed signature needs its
// list changed with it. Stopping is the one command registered as Sync.
void register_launch_commands(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&install_instance>(
      "install_instance", ipc::Mode::Async, {"app", "instance_id"},
      " Installs the instance's version without launching it: version JSON, loader files, Java,\n"
      " libraries, assets and client jar. Files already present with the right SHA-1 are\n"
      " skipped. Answers one row per file; progress goes out as \"install-progress\"."));
  registry.add(ipc::def_command<&launch_instance>(
      "launch_instance", ipc::Mode::Async, {"app", "instance_id", "quick_play", "options"},
      " Starts the instance's game with the active account and answers its process id. The\n"
      " instance must be installed; a missing file is the launch's error."));
  registry.add(ipc::def_command<&instance_quick_play_support>(
      "instance_quick_play_support", ipc::Mode::Async, {"app", "instance_id"},
      " Whether the instance's installed version can start straight into a world or onto a\n"
      " server (its game arguments react to a quick-play feature). False when the version\n"
      " record is missing or unreadable."));
  registry.add(ipc::def_command<&stop_instance>(
      "stop_instance", ipc::Mode::Sync, {"instance_id"},
      " Kill the running Minecraft process for `instance_id` if any. Idempotent."));
}

}  // namespace quarnel::launch
