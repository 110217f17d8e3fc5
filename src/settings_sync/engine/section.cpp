/*
 * Builds the picture of one instance's sync settings and converts engine outcomes to their wire
 * form. read_sync_state loads the sidecar, probes the hotbars and options files once, then lays
 * the findings over one row per kind. A file that cannot be read does not end the work: the
 * failure is logged and becomes a state in the result. The version gate outranks the probes, so a
 * refused kind shows the refusal whatever its files hold.
 */
#include "settings_sync/engine/section.hpp"

#include <fmt/format.h>

#include "diag/diag.hpp"
#include "settings_sync/engine/options.hpp"
#include "settings_sync/shared_dir.hpp"
#include "worlds/level_dat.hpp"

namespace quarnel::settings_sync {

namespace fs = std::filesystem;
namespace v = error::variants;
using Tag = KindOutcome::Tag;

SyncOutcome to_wire(const KindOutcome& outcome) {
  // Without a default case the compiler can warn when a new Tag is not handled here. The return
  // after the switch covers values outside the enumerators.
  switch (outcome.tag) {
    case Tag::Synced: return {SyncOutcome::Synced{}};
    case Tag::Joined: return {SyncOutcome::Joined{}};
    // `outcome.unsupported` is read under this tag alone, as `outcome.waiting` is under Waiting.
    // The other tags carry no reason.
    case Tag::Unsupported: {
      SyncOutcome::Unsupported_ u;
      u.why = outcome.unsupported;
      return {u};
    }
    case Tag::OlderThanShared: return {SyncOutcome::OlderThanShared{}};
    case Tag::Waiting: {
      SyncOutcome::Waiting w;
      w.why = outcome.waiting;
      return {w};
    }
  }
  return {SyncOutcome::Synced{}};
}

namespace {

// An error without sync file details still has to yield a file and a reason, so it is reported as
// Shared and Other.
Availability::Unreadable unreadable_of(const Error& error) {
  if (const auto* file = error.get<v::SettingsSyncFile>()) return {file->file, file->reason};
  return {SyncFile::Shared, FileReason::Other};
}

Availability unsupported_availability(Unsupported why) {
  Availability::Unsupported_ u;
  u.why = why;
  return {u};
}

// When `unreadable` is set, the other fields may be partly filled: if the shared copy parses and
// the own file then fails to read, `shared` is already true. Test `unreadable` first, as
// read_sync_state does.
struct HotbarFiles {
  std::optional<Availability::Unreadable> unreadable;
  bool shared = false;
  std::optional<std::int32_t> shared_data_version;
  bool own = false;
};

HotbarFiles hotbar_files(const SharedSyncDir& shared, const fs::path& instance_dir) {
  HotbarFiles out;
  // Works on `out` by reference, so what was found before the failure stays in the copy it
  // returns.
  const auto fail = [&](const Error& e) {
    diag::write(fmt::format("settings sync: the hotbars cannot be read ({})", error::error_display(e)));
    out.unreadable = unreadable_of(e);
    return out;
  };
  const fs::path path = shared.path() / shared_copy_name(Kind::Hotbars);
  auto bytes = read_file_if_exists(SyncFile::Shared, Kind::Hotbars, path);
  if (!bytes) return fail(bytes.error());
  // No shared copy is not a failure: `shared` stays false and there is no version to compare.
  if (*bytes) {
    auto level = worlds::parse_level_dat(**bytes, true);
    if (!level) return fail(sync_decode_error(SyncFile::Shared, Kind::Hotbars, path, level.error()));
    // Also run to check the content, so a shared copy that decodes but is not a valid hotbars root
    // counts as unreadable.
    auto hotbars = hotbars_from_root(std::move(level->root), level->uncompressed);
    if (!hotbars) return fail(sync_parse_error(SyncFile::Shared, Kind::Hotbars, path, hotbars.error()));
    out.shared = true;
    out.shared_data_version = hotbars->data_version;
  }
  // Only the file's presence matters here, for join_asks. Its content is not parsed.
  auto own = read_file_if_exists(SyncFile::Game, Kind::Hotbars,
                                 instance_dir / ".minecraft" / game_file_name(Kind::Hotbars));
  if (!own) return fail(own.error());
  out.own = own->has_value();
  return out;
}

struct OptionFiles {
  Availability availability;
  bool join_asks = false;
};

// Checks the shared copy before the instance's own file, so when both are damaged the shared one
// is reported.
OptionFiles option_files(const SharedSyncDir& shared, const fs::path& instance_dir, std::int32_t d) {
  const auto fail = [&](const Error& e) {
    diag::write(fmt::format("settings sync: the game options cannot be read ({})", error::error_display(e)));
    return OptionFiles{{unreadable_of(e)}, false};
  };
  const fs::path path = shared.path() / shared_copy_name(Kind::Options);
  auto bytes = read_file_if_exists(SyncFile::Shared, Kind::Options, path);
  if (!bytes) return fail(bytes.error());
  // The parsed values are dropped; parsing just shows whether the shared copy can be used.
  if (*bytes)
    if (auto values = read_shared_options(**bytes); !values)
      return fail(sync_parse_error(SyncFile::Shared, Kind::Options, path, values.error()));
  auto own = read_options_document(SyncFile::Game, Kind::Options,
                                   instance_dir / ".minecraft" / game_file_name(Kind::Options), d);
  if (!own) return fail(own.error());
  // While the own file is waiting, the question of which options to keep is not raised, even if a
  // shared copy exists.
  if (const auto* waiting = std::get_if<OptionsWaiting>(&*own)) {
    Availability::Waiting w;
    w.why = waiting->why;
    return {{w}, false};
  }
  // Both reads have succeeded and the own file is not waiting, so the shared copy's presence alone
  // decides join_asks.
  return {{Availability::Available{}}, bytes->has_value()};
}

}  // namespace

SectionState read_sync_state(const fs::path& data_root, const fs::path& instance_dir, const GameVersionFacts& facts) {
  SectionState out;
  out.sidecar.value = SidecarStatus::Readable{};
  // Stays at its defaults when the sidecar is missing or unreadable, and the rows then take
  // `enabled` and `join` from those. Only the unreadable case changes the status; a missing file
  // still counts as Readable.
  Sidecar record;
  if (auto read = read_sync_settings(instance_dir); !read) {
    diag::write(fmt::format("settings sync: the sync settings cannot be read ({})", error::error_display(read.error())));
    SidecarStatus::Unreadable u;
    const auto* file = read.error().get<v::SettingsSyncFile>();
    u.reason = file ? file->reason : FileReason::Other;
    out.sidecar.value = u;
  } else if (*read) {
    record = std::move(**read);
  }
  const auto shared = shared_sync_dir(data_root);
  const HotbarFiles hotbars = hotbar_files(shared, instance_dir);
  const auto gate = sync_version_gate(facts);
  std::optional<OptionFiles> options;
  // Without a data version `options` stays empty, which is why the loop tests it before
  // dereferencing.
  if (gate.data_version) options = option_files(shared, instance_dir, *gate.data_version);

  for (Kind kind : kAllKinds) {
    KindView view;
    view.kind = kind;
    const KindState state = record.state(kind);
    view.enabled = state.enabled;
    view.join = state.join;
    view.availability.value = Availability::Available{};
    // Comes first, so for a refused kind the probe results are ignored and join_asks stays false.
    if (const auto refusal = kind_gate(kind, facts)) {
      view.availability = unsupported_availability(*refusal);
    } else if (kind == Kind::Hotbars) {
      // Unreadable wins over the version check. With a shared version of 200, an instance at 100
      // gets OlderThanShared and one at 200 stays Available.
      if (hotbars.unreadable) view.availability.value = *hotbars.unreadable;
      else if (hotbars.shared_data_version && *hotbars.shared_data_version > facts.data_version)
        view.availability.value = Availability::OlderThanShared{};
      // Does not depend on the version check, so it can be true on a row marked OlderThanShared.
      view.join_asks = !hotbars.unreadable && hotbars.shared && hotbars.own;
    } else if (kind == Kind::Options && options) {
      view.availability = options->availability;
      view.join_asks = options->join_asks;
    }
    out.kinds.push_back(std::move(view));
  }
  out.last_error = record.last_error;
  return out;
}

}  // namespace quarnel::settings_sync
