/*
 * Keeps an instance's held projects in a JSON file and serves them over IPC. A change reads the
 * whole list, edits it in memory and replaces the file, all under one mutex, because two
 * overlapping changes could otherwise each write a list that lacks the other's entry. The command
 * that changes a hold also takes a shared write claim on the instance first; listing takes neither
 * the claim nor the mutex.
 */
#include "mods/updates/holds.hpp"

#include <algorithm>
#include <mutex>
#include <tuple>

#include "core/app.hpp"
#include "ipc/record.hpp"
#include "mods/installed/installed_registry.hpp"
#include "process/instance_claims.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"

namespace quarnel::mods {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

constexpr std::string_view kHoldsFile = "holds.json";

struct OnDisk {
  std::vector<HeldProject> held;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::holds", "OnDisk"};
  static constexpr auto kFields = std::tuple(ipc::field("held", &OnDisk::held).defaulted());
};

// One mutex serves all instances, so changes to different instances wait for each other as well.
// The local static is built on first use, which the language makes thread-safe.
std::mutex& holds_lock() {
  static std::mutex lock;
  return lock;
}

// The reader's own words, without the record layer's "parse: " label.
std::string reader_text(const Error& failure) {
  const auto* io = failure.get<v::Io>();
  std::string text = io ? io->details : failure.message();
  // Seven is the length of "parse: ", so "parse: missing field" becomes "missing field"; text
  // without the label stays whole.
  if (text.starts_with("parse: ")) text.erase(0, 7);
  return text;
}

}  // namespace

fs::path holds_path(const fs::path& instance_dir) { return instance_dir / "quarnel" / kHoldsFile; }

tl::expected<std::vector<HeldProject>, std::string> parse_holds(std::string_view text) {
  auto record = ipc::read_record<OnDisk>(text, kHoldsFile);
  if (!record) return tl::unexpected(reader_text(record.error()));
  return std::move(record->held);
}

Result<std::string> holds_text(const std::vector<HeldProject>& held) {
  return ipc::record_file_text(OnDisk{held}, kHoldsFile);
}

Result<std::vector<HeldProject>> read_holds(const fs::path& instance_dir) {
  const fs::path file = holds_path(instance_dir);
  std::string text;
  if (const auto read = util::read_file_bytes(file, text)) {
    // Only a missing file counts as an empty list. If other read errors did too, set_hold would
    // write a new list over holds it had failed to read.
    if (read == std::errc::no_such_file_or_directory) return std::vector<HeldProject>{};
    return error::fail(instance_path_error(file, read));
  }
  auto held = parse_holds(text);
  if (!held)
    return error::fail(v::ModsDecode{.platform = std::string(kHoldsFile), .details = held.error()});
  return std::move(*held);
}

Result<void> set_hold(const fs::path& instance_dir, ModSource source, const std::string& project_id,
                      bool hold) {
  // Taken before the read and kept until the file is replaced, so the list being edited cannot go
  // stale through another call here.
  std::lock_guard lock(holds_lock());
  auto held = read_holds(instance_dir);
  if (!held) return error::fail(std::move(held.error()));
  // Removing before adding makes the call repeatable: holding a project twice leaves one entry,
  // and releasing one that is not held changes no entry. Repeats of this project in the file go as
  // well.
  std::erase_if(*held, [&](const HeldProject& h) {
    return h.source == source && h.project_id == project_id;
  });
  if (hold) held->push_back({source, project_id});
  // Orders by source, then by id as text, so within one source "10" comes before "9".
  std::stable_sort(held->begin(), held->end(), [](const HeldProject& a, const HeldProject& b) {
    return std::tie(a.source, a.project_id) < std::tie(b.source, b.project_id);
  });
  const fs::path file = holds_path(instance_dir);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return error::fail(instance_path_error(file, ec));
  // The text is complete before the file is touched, so a failure to encode leaves the old list in
  // place.
  auto text = holds_text(*held);
  if (!text)
    return error::fail(
        v::ModsInstancePath{.path = file.string(), .details = reader_text(text.error())});
  if (const auto written = util::replace_file(file, *text))
    return error::fail(instance_path_error(file, written));
  return {};
}

Result<std::monostate> mods_set_hold(core::App& app, std::string instance_id, ModSource source,
                                     std::string project_id, bool hold) {
  // The claim lives in this local until the function returns, so it covers the whole read and
  // write below.
  auto claim = process::claim_shared_write(instance_id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  if (auto done = set_hold(*dir, source, project_id, hold); !done)
    return error::fail(std::move(done.error()));
  return std::monostate{};
}

Result<std::vector<HeldProject>> mods_list_holds(core::App& app, std::string instance_id) {
  auto dir = app.data_root().instance_dir(instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  return read_holds(*dir);
}

void register_hold_commands(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  registry.add(ipc::def_command<&mods_list_holds>(
      "mods_list_holds", Mode::Async, {"app", "instanceId"},
      " The instance's held projects (`mods_set_hold`). Read-only."));
  registry.add(ipc::def_command<&mods_set_hold>(
      "mods_set_hold", Mode::Async, {"app", "instanceId", "source", "projectId", "hold"},
      " Hold a project at its installed version («Не обновлять») or release it.\n"
      " Keyed by project, so it survives updates and restores. Shared claim."));
}

}  // namespace quarnel::mods
