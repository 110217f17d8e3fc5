/*
 * Carries the GPU preference into the stored values of the managed Java runtimes and takes it back
 * later. follow_gpu_preference is the entry point: a non-auto preference goes through
 * apply_to_runtimes to apply_gpu_preference for each runtime, and auto goes to
 * retire_gpu_preferences. Both read the record and the store, let a plan function without side
 * effects decide, change the store and only then rewrite the record. They do this under one
 * process-wide lock, which an escaping exception poisons for the rest of the run. A token counts
 * as the launcher's own only while it equals what the record says was written.
 */
#include "instances/settings/gpu_follow_up.hpp"

#include <fmt/format.h>

#include <atomic>
#include <exception>
#include <mutex>

#include "instances/settings/settings.hpp"
#include "ipc/record.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;

// The views point at string literals, so they stay valid after the return. Callers take the empty
// result for auto as an order to write nothing.
std::optional<std::string_view> gpu_token_value(GpuPreference preference) {
  switch (preference) {
    case GpuPreference::HighPerformance:
      return "2";
    case GpuPreference::PowerSaving:
      return "1";
    case GpuPreference::Auto:
      break;
  }
  return std::nullopt;
}

std::vector<platform::EnvVar> gpu_launch_env(GpuPreference preference) {
  const auto token = gpu_token_value(preference);
  return token ? platform::prime_offload_env(*token) : std::vector<platform::EnvVar>{};
}

// Skips the write only if both the store and the record already hold the wanted token. With
// "GpuPreference=2;" stored, no entry and "2" wanted, it still plans a write, so that the user's
// own "2" is recorded as the previous token.
Result<std::optional<GpuValueWrite>> plan_gpu_value_write(const GpuValueRead& current,
                                                          const GpuPrefEntry* entry,
                                                          std::string_view desired) {
  if (!current) return error::fail(current.error());
  // A missing value is planned like an empty one: neither has a token, so no previous token is
  // remembered.
  const std::string text = current->value_or("");
  const auto token = platform::gpu_token(text);
  if (token == desired && entry && entry->written == desired) {
    return std::optional<GpuValueWrite>();
  }
  std::optional<std::string> previous;
  // If the stored token is the launcher's own, the older previous token is passed on. With an
  // entry written "2", previous "1", and "1" wanted now, previous stays "1"; taking the current
  // token would record the launcher's "2" as the user's choice. A token that differs from the
  // entry was set by someone else and becomes the new previous one.
  if (token) previous = entry && *token == entry->written ? entry->previous : token;
  return std::optional<GpuValueWrite>(
      GpuValueWrite{platform::gpu_token_set(text, desired), std::move(previous)});
}

Result<GpuValueRevert> plan_gpu_value_revert(const GpuValueRead& current,
                                             const GpuPrefEntry& entry) {
  if (!current) return error::fail(current.error());
  // The value was deleted since, so there is nothing to take back, and restoring the previous
  // token would create the value anew.
  if (!*current) return GpuValueRevert{.leave_alone = true, .value = std::nullopt};
  const auto token = platform::gpu_token(**current);
  // Someone else changed the token since; it is no longer ours to take back.
  if (!token || *token != entry.written)
    return GpuValueRevert{.leave_alone = true, .value = std::nullopt};
  // Only the token changes, and the rest of the text stays. "A=1;GpuPreference=2;" with previous
  // "1" becomes "A=1;GpuPreference=1;", and without a previous token it becomes "A=1;".
  std::string text = entry.previous ? platform::gpu_token_set(**current, *entry.previous)
                                    : platform::gpu_token_removed(**current);
  // Nothing but the launcher's token was there. The result without a value tells the caller to
  // delete the whole value instead of storing an empty text.
  if (text.empty()) return GpuValueRevert{};
  return GpuValueRevert{.value = std::move(text)};
}

namespace {

struct GpuPreferencesFile {
  std::vector<GpuPrefEntry> entries;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::platform::gpu", "GpuPreferencesFile"};
  static constexpr auto kFields =
      std::tuple(ipc::field("entries", &GpuPreferencesFile::entries).defaulted());
};

// Without this check an empty home would give a relative path, and the file would land in whatever
// folder the process runs in. No real path can be named in that error, hence the placeholder.
Result<fs::path> in_home(const data_root::DataRoot& root, std::string_view name) {
  if (root.home().empty()) {
    return error::fail(error::variants::Io{.path = "<app_dir>", .details = "no home folder"});
  }
  return root.home() / name;
}

// The lock of every read-and-write of the record together with the store. A failure that
// escapes while it is held leaves the record and the store in an unknown pairing, so the lock
// then refuses everyone until the program restarts.
std::mutex& gpu_lock() {
  static std::mutex m;
  return m;
}
// Nothing sets this back to false, so a poisoned lock lasts as long as the process.
std::atomic<bool>& gpu_lock_poisoned() {
  static std::atomic<bool> poisoned{false};
  return poisoned;
}

// Holds the lock for a scope and notices when the scope is left by an exception. Errors returned
// as a Result leave it unpoisoned.
class GpuLockHold {
 public:
  // The count of exceptions in flight is kept so that the destructor can tell a new one from one
  // that was already unwinding when the guard was made.
  GpuLockHold() : lock_(gpu_lock()), exceptions_(std::uncaught_exceptions()) {}
  // The body runs before lock_ is destroyed, so the flag is set while the mutex is still held and
  // the next holder is sure to see it.
  ~GpuLockHold() {
    if (std::uncaught_exceptions() > exceptions_) gpu_lock_poisoned() = true;
  }
  // Call it after the guard is built. A check made before the wait for the lock could miss a
  // failure of the previous holder.
  static Result<void> check(const fs::path& record) {
    if (gpu_lock_poisoned()) {
      return error::fail(
          error::variants::Io{.path = record.string(),
                              .details = "the GPU preference lock is poisoned — restart Quarnel"});
    }
    return {};
  }

 private:
  std::lock_guard<std::mutex> lock_;
  int exceptions_;
};

}  // namespace

Result<fs::path> gpu_preferences_path(const data_root::DataRoot& root) {
  return in_home(root, "gpu-preferences.json");
}

Result<fs::path> gpu_values_path(const data_root::DataRoot& root) {
  return in_home(root, "gpu-values.json");
}

Result<std::optional<std::vector<GpuPrefEntry>>> read_gpu_preferences(const fs::path& file) {
  std::string text;
  if (const auto ec = util::read_file_bytes(file, text)) {
    // Absence is kept apart from an empty list: retiring returns early for the first and rewrites
    // the file for the second.
    if (ec == std::errc::no_such_file_or_directory) {
      return std::optional<std::vector<GpuPrefEntry>>();
    }
    return error::fail(error::io_error(file.string(), ec));
  }
  auto record = ipc::read_record<GpuPreferencesFile>(text, file.string());
  if (!record) return error::fail(std::move(record.error()));
  return std::optional<std::vector<GpuPrefEntry>>(std::move(record->entries));
}

Result<void> write_gpu_preferences(const fs::path& file, const std::vector<GpuPrefEntry>& entries) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return error::fail(error::io_error(file.parent_path().string(), ec));
  return ipc::write_record(file, GpuPreferencesFile{entries}, file.string());
}

Result<GpuApplyOutcome> apply_gpu_preference(platform::GpuValueStore& store, const fs::path& record,
                                             const fs::path& exe, GpuPreference preference) {
  const auto desired = gpu_token_value(preference);
  // Auto returns before the lock is taken, so it works even when the lock is poisoned.
  if (!desired) return GpuApplyOutcome{};
  GpuLockHold hold;
  if (auto ok = GpuLockHold::check(record); !ok) return error::fail(std::move(ok.error()));
  auto entries = read_gpu_preferences(record);
  if (!entries) return error::fail(std::move(entries.error()));
  std::vector<GpuPrefEntry> list = entries->value_or(std::vector<GpuPrefEntry>{});
  auto entry = std::find_if(list.begin(), list.end(),
                            [&](const GpuPrefEntry& e) { return e.exe == exe.string(); });

  const GpuValueRead current = store.read(exe);
  // A refusal is a successful result that carries a reason. The caller can then log it apart from
  // a real failure, and the unread value is not overwritten.
  if (!current) return GpuApplyOutcome{current.error().message()};
  auto plan = plan_gpu_value_write(current, entry == list.end() ? nullptr : &*entry, *desired);
  if (!plan) return error::fail(std::move(plan.error()));
  if (!*plan) return GpuApplyOutcome{};
  // The store goes first. If it fails, the record is left as it was and claims no token that never
  // got written.
  if (auto set = store.set(exe, (*plan)->value); !set) return error::fail(std::move(set.error()));
  GpuPrefEntry next{exe.string(), std::string(*desired), (*plan)->previous};
  if (entry == list.end()) {
    // push_back can move the list's storage and invalidate entry, which is not used after this
    // point.
    list.push_back(std::move(next));
  } else {
    *entry = std::move(next);
  }
  if (auto written = write_gpu_preferences(record, list); !written) {
    return error::fail(std::move(written.error()));
  }
  return GpuApplyOutcome{};
}

Result<GpuRetireCounts> retire_gpu_preferences(platform::GpuValueStore& store,
                                               const fs::path& record) {
  GpuLockHold hold;
  if (auto ok = GpuLockHold::check(record); !ok) return error::fail(std::move(ok.error()));
  auto entries = read_gpu_preferences(record);
  if (!entries) return error::fail(std::move(entries.error()));
  GpuRetireCounts counts;
  if (!*entries) return counts;

  std::vector<GpuPrefEntry> kept;
  // Left in the record so that a later retire tries again.
  const auto keep = [&](GpuPrefEntry& entry, std::string line) {
    settings_log(std::move(line));
    ++counts.kept;
    kept.push_back(std::move(entry));
  };
  for (auto& entry : **entries) {
    const fs::path exe(entry.exe);
    const GpuValueRead current = store.read(exe);
    if (!current) {
      keep(entry, fmt::format("[gpu] keeping the record for {}: {}", entry.exe,
                              current.error().message()));
      continue;
    }
    const auto plan = plan_gpu_value_revert(current, entry);
    // The token is gone or no longer the launcher's, so the entry is dropped and the store left
    // alone.
    if (!plan || plan->leave_alone) {
      ++counts.forgotten;
      continue;
    }
    const auto done = plan->value ? store.set(exe, *plan->value) : store.remove(exe);
    if (!done) {
      keep(entry, fmt::format("[gpu] could not restore {}: {}", entry.exe, done.error().message()));
      continue;
    }
    ++counts.restored;
  }
  // Written once after the loop, even when no entry is kept; the file then stays with an empty
  // list.
  if (auto written = write_gpu_preferences(record, kept); !written) {
    return error::fail(std::move(written.error()));
  }
  return counts;
}

fs::path runtime_executable(const fs::path& runtime_dir) { return runtime_dir / "bin" / "java"; }

namespace {

// Each runtime takes the lock for itself, and a failure or refusal is logged without stopping the
// others.
void apply_to_runtimes(const data_root::DataRoot& root, platform::GpuValueStore& store,
                       const fs::path& record, GpuPreference preference) {
  const fs::path jres = root.jres_dir();
  std::error_code ec;
  fs::directory_iterator it(jres, ec);
  if (ec) {
    // A missing folder just means that no runtime is installed, so it isn't worth a log line.
    if (ec != std::errc::no_such_file_or_directory) {
      settings_log(fmt::format("[gpu] cannot list {}: {}", jres.string(), ec.message()));
    }
    return;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      settings_log(
          fmt::format("[gpu] cannot read an entry of {}: {}", jres.string(), ec.message()));
      break;
    }
    const fs::path exe = runtime_executable(it->path());
    std::error_code stat_ec;
    (void)fs::status(exe, stat_ec);
    if (stat_ec) {
      // An entry without bin/java, or a plain file among the folders, is no runtime and is skipped
      // quietly. Other errors are logged.
      if (stat_ec != std::errc::no_such_file_or_directory &&
          stat_ec != std::errc::not_a_directory) {
        settings_log(fmt::format("[gpu] cannot stat {}: {}", exe.string(), stat_ec.message()));
      }
      continue;
    }
    auto applied = apply_gpu_preference(store, record, exe, preference);
    if (!applied) {
      settings_log(
          fmt::format("[gpu] apply failed for {}: {}", exe.string(), applied.error().message()));
    } else if (applied->refused) {
      settings_log(fmt::format("[gpu] refused for {}: {}", exe.string(), *applied->refused));
    }
  }
}

}  // namespace

void follow_gpu_preference(const data_root::DataRoot& root, platform::GpuValueStore& store,
                           GpuPreference before, GpuPreference after) {
  const auto record = gpu_preferences_path(root);
  if (!record) {
    settings_log(fmt::format("[gpu] cannot resolve the record path, OS store untouched: {}",
                             record.error().message()));
    return;
  }
  // A change away from auto or back to it counts as chosen. Only auto to auto depends on the
  // record, where entries kept by an earlier retire are tried again.
  const bool chosen = before != GpuPreference::Auto || after != GpuPreference::Auto;
  const auto entries = read_gpu_preferences(*record);  // unlocked: only to decide
  const bool has_entries = entries && *entries && !(*entries)->empty();
  if (!chosen && !has_entries) return;

  // Runs even when the preference is unchanged, so runtimes added since get the value too. For
  // those already done, the plan finds nothing to write.
  if (after != GpuPreference::Auto) {
    apply_to_runtimes(root, store, *record, after);
    return;
  }
  auto counts = retire_gpu_preferences(store, *record);
  if (!counts) {
    settings_log(fmt::format("[gpu] retire failed: {}", counts.error().message()));
    return;
  }
  settings_log(fmt::format("[gpu] retired: {} restored, {} forgotten, {} kept", counts->restored,
                           counts->forgotten, counts->kept));
}

}  // namespace quarnel::instances
