#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "model/installed_mod.hpp"
#include "util/token_enum.hpp"

// An instance's journal: one JSON line per recorded moment in `.quarnel/journal.jsonl`, oldest
// first. The History view reads it newest first.
namespace quarnel::instances::journal {

inline constexpr std::string_view kModule = "quarnel_lib::journal";

// The most entries a read returns (and a trim keeps).
inline constexpr std::uint32_t kMaxEntries = 400;
// The page the read command answers when the caller asks for 0 entries.
inline constexpr std::uint32_t kDefaultPage = 200;
// An append considers a trim only once the journal is larger than this, so the full read and
// parse is paid rarely.
inline constexpr std::uint64_t kTrimThresholdBytes = 262'144;

// A contract with the front end: every value needs its row in the History view.
enum class ContentAction {
  ModInstalled,
  ModUpdated,
  ModRemoved,
  ModRestored,
  ModEnabled,
  ModDisabled,
  AssetInstalled,
  AssetUpdated,
  AssetRemoved,
  ModpackImported,
  ModpackUpdated,
  IntegrityRepaired,
  DataCopied,
};

inline constexpr util::EnumName<ContentAction> kContentActionNames[] = {
    {ContentAction::ModInstalled, "mod_installed", "ModInstalled"},
    {ContentAction::ModUpdated, "mod_updated", "ModUpdated"},
    {ContentAction::ModRemoved, "mod_removed", "ModRemoved"},
    {ContentAction::ModRestored, "mod_restored", "ModRestored"},
    {ContentAction::ModEnabled, "mod_enabled", "ModEnabled"},
    {ContentAction::ModDisabled, "mod_disabled", "ModDisabled"},
    {ContentAction::AssetInstalled, "asset_installed", "AssetInstalled"},
    {ContentAction::AssetUpdated, "asset_updated", "AssetUpdated"},
    {ContentAction::AssetRemoved, "asset_removed", "AssetRemoved"},
    {ContentAction::ModpackImported, "modpack_imported", "ModpackImported"},
    {ContentAction::ModpackUpdated, "modpack_updated", "ModpackUpdated"},
    {ContentAction::IntegrityRepaired, "integrity_repaired", "IntegrityRepaired"},
    {ContentAction::DataCopied, "data_copied", "DataCopied"},
};
constexpr std::span<const util::EnumName<ContentAction>> enum_names(ContentAction) {
  return kContentActionNames;
}
QUARNEL_TOKEN_ENUM_JSON(ContentAction)
constexpr ipc::TypeMeta type_meta(ContentAction) {
  return {kModule, "ContentAction", " What kind of change a content row records."};
}

enum class LaunchOutcome { Ok, Crashed, Stopped };

inline constexpr util::EnumName<LaunchOutcome> kLaunchOutcomeNames[] = {
    {LaunchOutcome::Ok, "ok", "Ok"},
    {LaunchOutcome::Crashed, "crashed", "Crashed"},
    {LaunchOutcome::Stopped, "stopped", "Stopped"},
};
constexpr std::span<const util::EnumName<LaunchOutcome>> enum_names(LaunchOutcome) {
  return kLaunchOutcomeNames;
}
QUARNEL_TOKEN_ENUM_JSON(LaunchOutcome)
constexpr ipc::TypeMeta type_meta(LaunchOutcome) {
  return {kModule, "LaunchOutcome",
          " How a run ended: a clean exit, a crash (non-zero or no exit status), or a Stop."};
}

struct JournalEvent {
  struct Content {
    static constexpr const char* tag = "content";
    static constexpr const char* name = "Content";
    static constexpr const char* doc = " A change to the instance's installed content.";
    ContentAction action;
    std::string subject;  // empty for instance-wide actions
    std::optional<std::string> from_version;
    std::optional<std::string> to_version;
    std::optional<double> affected;        // item count of multi-file actions, a whole number
    std::optional<std::string> report_id;  // left out of the line when absent
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("action", self.action, {.doc = " What kind of change."});
      f("subject", self.subject,
        {.doc = " Display name of the affected content (the mod's title, the pack's name); empty "
                "for instance-wide actions."});
      f("from_version", self.from_version, {.doc = " Version of the content before the change."});
      f("to_version", self.to_version, {.doc = " Version of the content after the change."});
      f("affected", self.affected,
        {.doc = " Item count for actions that touch more than one file; always a whole number."});
      f("report_id", self.report_id,
        {.doc = " Task id of the task report this row links to; absent when the action produced "
                "none.",
         .skip_none = true});
    }
    friend bool operator==(const Content&, const Content&) = default;
  };
  struct Launch {
    static constexpr const char* tag = "launch";
    static constexpr const char* name = "Launch";
    static constexpr const char* doc =
        " A launch attempt that has finished; launches in progress are never recorded.";
    LaunchOutcome outcome;
    std::optional<std::int32_t> exit_code;  // absent when no status was ever observed
    double duration_seconds;                // whole seconds
    std::optional<std::string> log_path;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("outcome", self.outcome, {.doc = " How the run ended."});
      f("exit_code", self.exit_code,
        {.doc = " The game process's exit code; absent when it is genuinely unknown."});
      f("duration_seconds", self.duration_seconds,
        {.doc = " Length of the play session in whole seconds."});
      f("log_path", self.log_path, {.doc = " Path of the captured game-console log of this run."});
    }
    friend bool operator==(const Launch&, const Launch&) = default;
  };

  using Value = std::variant<Content, Launch>;
  Value value;
  friend bool operator==(const JournalEvent&, const JournalEvent&) = default;

  static constexpr ipc::TaggedSpec kSpec{kModule, "JournalEvent", "kind",
                                         " What happened: a content change or a finished launch."};
};

struct JournalEntry {
  // Whole milliseconds since the Unix epoch; a double because the bindings have no 64-bit integer.
  double at_unix_ms = 0;
  JournalEvent event;
  friend bool operator==(const JournalEntry&, const JournalEntry&) = default;

  static constexpr ipc::RecordSpec kSpec{kModule, "JournalEntry",
                                         " One recorded moment in an instance's life."};
  static constexpr auto kFields =
      std::tuple(ipc::field("at_unix_ms", &JournalEntry::at_unix_ms)
                     .doc(" Wall-clock time of the recorded action, in whole milliseconds since "
                          "1970-01-01 00:00:00 UTC."),
                 ipc::field("event", &JournalEntry::event).doc(" What happened."));
};

// The entry's line, without the line feed. The form is fixed to the byte: a trim rewrites kept
// entries through it and they must come out unchanged.
std::string render_line(const JournalEntry& entry);

// One line's entry, or why the line is unreadable. A bad line never yields a partial entry.
Result<JournalEntry> parse_line(std::string_view line);

// Every readable entry of a journal text, in file order. CR before LF is dropped; blank and
// unreadable lines are skipped.
std::vector<JournalEntry> parse_journal(std::string_view text);

// `<instance_dir>/.quarnel/journal.jsonl`
std::filesystem::path journal_path(const std::filesystem::path& instance_dir);

// The newest `limit` entries (0 counts as 1, at most kMaxEntries), newest first. No journal is
// an empty list; one that cannot be read an Io error for its path. A line that is not UTF-8 (an
// append torn by a crash inside a character) is unreadable like any other bad line.
// Blocking file work.
Result<std::vector<JournalEntry>> journal_read(const std::filesystem::path& instance_dir,
                                               std::uint32_t limit);

// Stamps `event` with the current time and appends it. From a thread of the asynchronous runtime
// the append goes to the blocking pool and this returns at once; elsewhere it is done before
// returning. The caller never learns the outcome: recording must not fail what it records.
void journal_record(const std::filesystem::path& instance_dir, JournalEvent event);

// Appends one line under the journal lock, then, once the file is past kTrimThresholdBytes and
// holds more than kMaxEntries readable entries, rewrites it whole with the newest kMaxEntries.
// The instance folder must still exist: an entry for a deleted instance is dropped rather than
// bringing its folder back. Failures go to the launcher log.
void journal_append(const std::filesystem::path& instance_dir, const JournalEntry& entry);

// Deletes the journal under the journal lock; no journal is success. Reports and other files of
// the metadata folder stay.
Result<void> journal_clear(const std::filesystem::path& instance_dir);

// How a content row names a mod: its display name and installed version.
struct JournalSubject {
  std::string name;
  std::optional<std::string> version;
  friend bool operator==(const JournalSubject&, const JournalSubject&) = default;
};

// The first installed-mod row whose SHA-1 equals `sha1` ignoring ASCII case, from the instance's
// reconciled listing. A failed listing finds nothing; the caller then records no row.
std::optional<JournalSubject> journal_subject_by_sha1(
    const Result<std::vector<mods::InstalledMod>>& listing, std::string_view sha1);

}  // namespace quarnel::instances::journal
