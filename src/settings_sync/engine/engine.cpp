/*
 * Brings one kind of game settings in an instance and its shared copy to the same content. A sync
 * point checks the version gate, settles an interrupted write, and then either joins the two sides
 * or merges them against the baseline, the content both last agreed on. The shared copy is written
 * first, then a pending record, the game file and the baseline, so a stop between two writes can
 * be told apart on the next run. Replacing the shared copy skips the merge and pushes the
 * instance's content out.
 */
#include "settings_sync/engine/engine.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdlib>

#include "diag/diag.hpp"
#include "platform/trash.hpp"
#include "settings_sync/engine/options.hpp"
#include "settings_sync/engine/records.hpp"

namespace quarnel::settings_sync {

namespace fs = std::filesystem;
namespace v = error::variants;
using Tag = KindOutcome::Tag;

std::string_view unsupported_token(Unsupported why) {
  switch (why) {
    case Unsupported::HistoryTooOld: return "history_too_old";
    case Unsupported::HotbarsNotRecorded: return "hotbars_not_recorded";
    case Unsupported::HotbarsNotInstalled: return "hotbars_not_installed";
    case Unsupported::HotbarsNotRelease: return "hotbars_not_release";
    case Unsupported::OptionsTooOld: return "options_too_old";
    case Unsupported::OptionsTooNew: return "options_too_new";
    case Unsupported::OptionsNotRelease: return "options_not_release";
    case Unsupported::OptionsNotInstalled: return "options_not_installed";
  }
  // Reached only by a value outside the enum; the switch has no default, so the compiler can warn
  // when a new reason lacks a token.
  return "options_not_installed";
}

std::string_view wait_reason_token(WaitReason why) {
  return why == WaitReason::FirstLaunch ? "first_launch" : "game_save";
}

// Only the unsupported and waiting outcomes carry "why"; the other tags leave their reason fields
// meaningless, so they are not written out.
util::OrderedJson outcome_json(const KindOutcome& outcome) {
  util::OrderedJson out = util::OrderedJson::object();
  switch (outcome.tag) {
    case Tag::Synced: out["kind"] = "synced"; break;
    case Tag::Joined: out["kind"] = "joined"; break;
    case Tag::Unsupported:
      out["kind"] = "unsupported";
      out["why"] = unsupported_token(outcome.unsupported);
      break;
    case Tag::OlderThanShared: out["kind"] = "older_than_shared"; break;
    case Tag::Waiting:
      out["kind"] = "waiting";
      out["why"] = wait_reason_token(outcome.waiting);
      break;
  }
  return out;
}

// The other outcomes leave the join pending, so that a later sync point can still carry it out.
bool outcome_completes_join(const KindOutcome& outcome) {
  return outcome.tag == Tag::Synced || outcome.tag == Tag::Joined;
}

// The Trash's own message goes to the log only; the caller sees a plain io_error whatever the
// cause.
std::error_code recycle_file(const fs::path& path) {
  if (const auto failed = platform::recycle_path(path)) {
    diag::write(fmt::format("settings sync: the Trash refused {} ({})", path.string(), *failed));
    return std::make_error_code(std::errc::io_error);
  }
  return {};
}

namespace {

// Parks the process at the named checkpoint, so a test can kill it there.
std::error_code test_stop_point(std::string_view checkpoint) {
  // Read once, on the first checkpoint, so changing the variable later in the process has no
  // effect.
  static const std::string wanted = [] {
    const char* value = std::getenv("QUARNEL_TEST_SYNC_STOP_AT");
    return std::string(value ? value : "");
  }();
  if (wanted.empty() || wanted != checkpoint) return {};
  static const char kLine[] = "stopped\n";
  // A raw write skips stdio buffering, so the line is out before the process parks; the minus one
  // leaves off the terminating zero, giving 8 bytes.
  if (::write(1, kLine, sizeof kLine - 1) < 0) ::_exit(3);
  for (;;) ::pause();
}

// The wait reason is only a filler here, as it is read for the Waiting tag alone.
KindOutcome unsupported(Unsupported why) { return {Tag::Unsupported, why, WaitReason::FirstLaunch}; }

}  // namespace

SyncEnvironment standard_environment() { return {test_stop_point, recycle_file}; }

// Null means the kind may sync. Servers have no version limit, history and options ask their own
// gates, and hotbars need the facts to be those of a release.
std::optional<Unsupported> kind_gate(Kind kind, const GameVersionFacts& facts) {
  switch (kind) {
    case Kind::Servers:
      return std::nullopt;
    case Kind::History:
      if (history_gate(facts)) return std::nullopt;
      return Unsupported::HistoryTooOld;
    case Kind::Hotbars:
      switch (facts.state) {
        case FactsState::Release: return std::nullopt;
        case FactsState::NoDataVersion: return Unsupported::HotbarsNotRecorded;
        case FactsState::NotInstalled: return Unsupported::HotbarsNotInstalled;
        case FactsState::NotRelease: return Unsupported::HotbarsNotRelease;
      }
      return Unsupported::HotbarsNotInstalled;
    case Kind::Options: {
      const auto gate = sync_version_gate(facts);
      // A data version means the gate let the game through; the refusal is looked at only without
      // one.
      if (gate.data_version) return std::nullopt;
      switch (gate.refusal) {
        case GateRefusal::TooOld: return Unsupported::OptionsTooOld;
        case GateRefusal::TooNew: return Unsupported::OptionsTooNew;
        case GateRefusal::NotRelease: return Unsupported::OptionsNotRelease;
        case GateRefusal::NotInstalled: return Unsupported::OptionsNotInstalled;
      }
      return Unsupported::OptionsNotInstalled;
    }
  }
  return std::nullopt;
}

std::string_view shared_copy_name(Kind kind) {
  return kind == Kind::Options ? std::string_view("options.json") : game_file_name(kind);
}

Result<std::optional<std::string>> read_shared_copy(const SharedSyncDir& shared, Kind kind) {
  return read_file_if_exists(SyncFile::Shared, kind, shared.path() / shared_copy_name(kind));
}

// Keeps up to three earlier versions in the backups folder. A first write has nothing to back up
// and goes straight to the file.
Result<void> write_shared_copy(const SharedSyncDir& shared, Kind kind, std::string_view bytes) {
  const fs::path path = shared.path() / shared_copy_name(kind);
  auto present = read_shared_copy(shared, kind);
  if (!present) return error::fail(std::move(present.error()));
  if (!*present) return write_file_atomic(SyncFile::Shared, kind, path, bytes);
  // Equal bytes return before the rotation; otherwise repeated writes of the same content would
  // push the older backups out.
  if (**present == bytes) return {};
  const fs::path backups = shared.path() / "backups";
  const auto backup = [&](int n) { return backups / fmt::format("{}.{}", shared_copy_name(kind), n); };
  // Goes from high to low so no backup is overwritten before it has moved: servers.dat.2 becomes
  // .3, then .1 becomes .2, which frees .1. The former .3 is lost, and a gap in the row is
  // skipped.
  for (int n = 2; n >= 1; --n) {
    std::error_code ec;
    fs::rename(backup(n), backup(n + 1), ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
      return error::fail(sync_io_error(SyncFile::Shared, kind, backup(n), ec));
  }
  // The old bytes are in backup 1 before the shared copy is replaced, so a failure in either write
  // still leaves them on disk.
  if (auto r = write_file_atomic(SyncFile::Shared, kind, backup(1), **present); !r) return r;
  return write_file_atomic(SyncFile::Shared, kind, path, bytes);
}

// Forgets the merge records when the instance's own game file is damaged, so its next good version
// joins afresh. Other errors pass through untouched, and the original error is returned even when
// the reset fails.
Error damaged_records_reset(const fs::path& instance_dir, Kind kind, Error error) {
  const auto* file = error.get<v::SettingsSyncFile>();
  if (file && file->file == SyncFile::Game && file->reason == FileReason::Damaged)
    if (auto reset = reset_kind_records(instance_dir, kind); !reset)
      diag::write(fmt::format("settings sync: the records of a damaged {} stay ({})", game_file_name(kind),
                              error::error_display(reset.error())));
  return error;
}

namespace {

Result<void> checkpoint(const SyncEnvironment& env, std::string_view name) {
  if (!env.checkpoint) return {};
  if (const auto ec = env.checkpoint(name)) return error::fail(error::io_failure(std::string(name), ec.message()));
  return {};
}

// Stamp and content must both agree; an absent or waiting file never matches.
bool matches_record(const OwnFileState& own, const SyncRecord& record) {
  if (own.state != OwnFileState::State::Present) return false;
  return payload_stamp(*own.payload) == record.stamp && nbt_equal(payload_to_record_data(*own.payload), record.data);
}

// A baseline that already says the same is left as it is, so a sync point that changes nothing
// writes no file. `data_matches`: the caller has already found the record's data the payload's.
Result<void> keep_baseline(const fs::path& instance_dir, Kind kind, const std::optional<SyncRecord>& present,
                           const GameVersionFacts& facts, const SyncPayload& payload, bool data_matches = false) {
  if (present && present->mc == facts.version && present->stamp == payload_stamp(payload) &&
      (data_matches || record_data_matches(present->data, payload)))
    return {};
  return write_sync_record(instance_dir, kind, RecordWhich::Baseline, record_from_payload(facts, payload));
}

std::string_view set_aside_name(Kind kind) {
  return kind == Kind::Hotbars ? "hotbar (before shared hotbars).nbt" : "options (before shared settings).txt";
}

}  // namespace

// Does the whole sync of one kind. The result says Joined when no usable baseline existed at the
// start and Synced when one did; waiting, unsupported and too-old cases come back as outcomes,
// while errors mean that a file could not be read, parsed or written.
Result<KindOutcome> run_sync_point(const fs::path& instance_dir, const SharedSyncDir& shared,
                                   const GameVersionFacts& facts, Kind kind, Join join,
                                   const SyncEnvironment& env) {
  if (const auto why = kind_gate(kind, facts)) return unsupported(*why);
  const fs::path game_file = instance_dir / ".minecraft" / game_file_name(kind);
  const auto damage = [&](Error e) { return error::fail(damaged_records_reset(instance_dir, kind, std::move(e))); };

  // An interrupted write: its pending record becomes the baseline when the file holds it.
  auto pending = read_sync_record(instance_dir, kind, RecordWhich::Pending);
  if (!pending) return damage(std::move(pending.error()));
  if (*pending) {
    auto own = capture_own_file(kind, game_file, facts);
    if (!own) return damage(std::move(own.error()));
    // A match means the stop came after the game file was written, so only the baseline was still
    // due. Without a match the game file was not replaced or has changed since, and the old
    // baseline stays valid.
    if (matches_record(*own, **pending))
      if (auto r = write_sync_record(instance_dir, kind, RecordWhich::Baseline, **pending); !r)
        return damage(std::move(r.error()));
    // Dropped in both cases, so the same interruption is not settled twice.
    if (auto r = remove_pending_record(instance_dir, kind); !r) return damage(std::move(r.error()));
  }

  auto captured = capture_own_file(kind, game_file, facts);
  if (!captured) return damage(std::move(captured.error()));
  OwnFileState own = std::move(*captured);
  std::optional<SyncPayload> own_payload;
  if (own.state == OwnFileState::State::Present) own_payload = std::move(own.payload);

  auto baseline = read_sync_record(instance_dir, kind, RecordWhich::Baseline);
  if (!baseline) return error::fail(std::move(baseline.error()));
  if (*baseline) {
    bool keep = true;
    // While the file waits for a game save, the baseline holds only if the file's version line
    // equals its stamp. Waiting for a first launch drops it.
    if (own.state == OwnFileState::State::Waiting)
      keep = own.why == WaitReason::GameSave && own.version_line == (*baseline)->stamp;
    else if (own_payload && kind == Kind::Options)
      keep = (*baseline)->stamp && payload_stamp(*own_payload) >= (*baseline)->stamp;
    if (!keep) {
      if (auto r = reset_kind_records(instance_dir, kind); !r) return error::fail(std::move(r.error()));
      baseline->reset();
    }
  }
  // Computed after the check above, so a baseline dropped there counts as a fresh join.
  const bool joining = !*baseline;
  const auto done = [&] { return KindOutcome{joining ? Tag::Joined : Tag::Synced}; };
  // Returns before the shared copy is read, so a waiting instance neither changes it nor fails
  // because of it.
  if (own.state == OwnFileState::State::Waiting) return KindOutcome{Tag::Waiting, {}, own.why};

  const fs::path shared_path = shared.path() / shared_copy_name(kind);
  auto shared_bytes = read_shared_copy(shared, kind);
  if (!shared_bytes) return error::fail(std::move(shared_bytes.error()));
  std::optional<SyncPayload> shared_payload;
  if (*shared_bytes) {
    auto parsed = parse_sync_payload(kind, **shared_bytes);
    if (!parsed) return error::fail(sync_parse_error(SyncFile::Shared, kind, shared_path, parsed.error()));
    shared_payload = std::move(*parsed);
  }

  // Shared hotbars stamped 20 cannot go into a game at 10, so this instance stops here with
  // nothing written. MakeShared goes on, since it puts this instance's side forward.
  if (kind == Kind::Hotbars && join != Join::MakeShared && facts.state == FactsState::Release && shared_payload)
    if (const auto d = payload_stamp(*shared_payload); d && *d > facts.data_version)
      return KindOutcome{Tag::OlderThanShared};

  // A server list that neither this instance nor the shared copy changed since the baseline
  // merges to the shared list as it is: the merge's key tables over three lists of a thousand
  // servers would only rebuild it.
  const bool untouched = kind == Kind::Servers && !joining && own_payload && shared_payload &&
                         record_data_matches((*baseline)->data, *own_payload) &&
                         payloads_equal(*own_payload, *shared_payload);
  SyncPayload fresh = empty_payload(kind);
  if (untouched) {
    fresh = std::move(*shared_payload);
  } else if (joining) {
    fresh = join_payloads(kind, join, own_payload, shared_payload);
  } else {
    auto base = sync_section_from_nbt(kind, (*baseline)->data, (*baseline)->stamp);
    if (!base)
      return error::fail(sync_parse_error(SyncFile::Records, kind,
                                          sync_record_path(instance_dir, kind, RecordWhich::Baseline), base.error()));
    // A file missing on one side is not merged as if its entries had been deleted; the side that
    // exists is handed to the join instead, and two missing files give an empty payload.
    if (!own_payload && !shared_payload) fresh = empty_payload(kind);
    else if (!own_payload) fresh = join_payloads(kind, join, std::nullopt, shared_payload);
    else if (!shared_payload) fresh = join_payloads(kind, join, own_payload, std::nullopt);
    else fresh = merge_payloads(*base, *own_payload, *shared_payload, facts);
  }

  // Without a shared copy, an empty result creates none.
  const bool write_shared = !untouched && (shared_payload ? !payloads_equal(*shared_payload, fresh)
                                                          : !payload_empty(fresh));
  if (write_shared) {
    auto bytes = encode_for_shared(fresh);
    if (!bytes) return error::fail(std::move(bytes.error()));
    // The shared copy comes before the instance. A stop right after it leaves the old baseline in
    // place, so the next run compares the unchanged game file with the new shared copy and carries
    // on.
    if (auto r = write_shared_copy(shared, kind, *bytes); !r) return error::fail(std::move(r.error()));
    if (auto r = checkpoint(env, kAfterCapture); !r) return error::fail(std::move(r.error()));
  }

  // The result is newer than this game can take, for example stamped 20 against 10, so the game
  // file is left alone. The baseline records what the instance itself holds, and the sync still
  // counts as done.
  if (kind == Kind::Hotbars && facts.state == FactsState::Release)
    if (const auto d = payload_stamp(fresh); d && *d > facts.data_version) {
      if (auto r = keep_baseline(instance_dir, kind, *baseline, facts, own_payload ? *own_payload : fresh); !r)
        return error::fail(std::move(r.error()));
      return done();
    }

  // fresh is moved from here, so later steps may use only content.
  const SyncPayload content = payload_for_instance(own_payload, std::move(fresh), facts);
  // An untouched list is this instance's but for the entries an older game hides, which it drops.
  const bool changes = untouched   ? std::get<worlds::SyncServerList>(content).size() !=
                                       std::get<worlds::SyncServerList>(*own_payload).size()
                       : own_payload ? !payloads_equal(*own_payload, content)
                                     : !payload_empty(content);
  // The game file already holds the content, or there is nothing to put in a missing one; only the
  // baseline may need an update.
  if (!changes) {
    if (auto r = keep_baseline(instance_dir, kind, *baseline, facts, own_payload ? *own_payload : content, untouched);
        !r)
      return error::fail(std::move(r.error()));
    return done();
  }

  // A first join can replace the player's own hotbars or options, so the old file is kept aside
  // beforehand. Later merges, and the other two kinds, make no such copy.
  if ((kind == Kind::Hotbars || kind == Kind::Options) && joining && own_payload)
    if (auto r = with_set_aside_copy(kind, game_file, set_aside_name(kind), env.dispose); !r)
      return error::fail(std::move(r.error()));
  // One record serves twice, as pending before the game file is written and as baseline
  // afterwards, so the check at the next start compares exactly what was meant to be written.
  const SyncRecord record = record_from_payload(facts, content);
  if (auto r = write_sync_record(instance_dir, kind, RecordWhich::Pending, record); !r)
    return error::fail(std::move(r.error()));
  if (auto r = checkpoint(env, kAfterPending); !r) return error::fail(std::move(r.error()));
  auto bytes = encode_for_game(content);
  if (!bytes) return error::fail(std::move(bytes.error()));
  if (auto r = write_file_atomic(SyncFile::Game, kind, game_file, *bytes); !r) return error::fail(std::move(r.error()));
  if (auto r = checkpoint(env, kAfterInstance); !r) return error::fail(std::move(r.error()));
  // Must follow the game file: a baseline saved earlier would claim content the file does not
  // hold, and the next merge would take the difference for a change by the player.
  if (auto r = write_sync_record(instance_dir, kind, RecordWhich::Baseline, record); !r)
    return error::fail(std::move(r.error()));
  if (auto r = remove_pending_record(instance_dir, kind); !r) return error::fail(std::move(r.error()));
  return done();
}

// Never parses the present shared copy, so it works when that copy is damaged; its old bytes still
// go to the backups. The instance's file is captured and encoded first, so a failure there leaves
// the shared copy as it was.
Result<KindOutcome> replace_shared_copy(const fs::path& instance_dir, const SharedSyncDir& shared,
                                        const GameVersionFacts& facts, Kind kind) {
  if (const auto why = kind_gate(kind, facts)) return unsupported(*why);
  const fs::path game_file = instance_dir / ".minecraft" / game_file_name(kind);
  auto own = capture_own_file(kind, game_file, facts);
  if (!own) return error::fail(std::move(own.error()));
  if (own->state == OwnFileState::State::Waiting) return KindOutcome{Tag::Waiting, {}, own->why};
  // An instance without the file counts as empty, and that emptiness replaces the shared content.
  const SyncPayload payload = own->state == OwnFileState::State::Present ? *own->payload : empty_payload(kind);
  auto bytes = encode_for_shared(payload);
  if (!bytes) return error::fail(std::move(bytes.error()));
  if (auto r = write_shared_copy(shared, kind, *bytes); !r) return error::fail(std::move(r.error()));
  if (auto r = write_sync_record(instance_dir, kind, RecordWhich::Baseline, record_from_payload(facts, payload)); !r)
    return error::fail(std::move(r.error()));
  // A leftover pending record belongs to a write that this replacement has overtaken, so it must
  // not reach the next sync point.
  if (auto r = remove_pending_record(instance_dir, kind); !r) return error::fail(std::move(r.error()));
  return KindOutcome{Tag::Synced};
}

}  // namespace quarnel::settings_sync
