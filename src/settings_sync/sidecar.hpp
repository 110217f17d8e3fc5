#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "settings_sync/sync_failure.hpp"
#include "util/json.hpp"

// An instance's membership record, `quarnel/settings-sync.json`, and the failures every sync
// step reports.
namespace quarnel::settings_sync {

// A join still to complete at the next sync point that can apply the kind.
enum class Join { Done, UseShared, MakeShared };

inline constexpr util::EnumName<Join> join_names[] = {
    {Join::Done, "done", "Done"},
    {Join::UseShared, "use_shared", "UseShared"},
    {Join::MakeShared, "make_shared", "MakeShared"},
};
constexpr std::span<const util::EnumName<Join>> enum_names(Join) { return join_names; }
QUARNEL_TOKEN_ENUM_JSON(Join)
constexpr ipc::TypeMeta type_meta(Join) {
  return {"quarnel_lib::settings_sync", "Join",
          " A join still to complete at the next sync point that can apply the kind."};
}

inline constexpr Kind kAllKinds[] = {Kind::Servers, Kind::History, Kind::Hotbars, Kind::Options};

struct KindState {
  bool enabled = false;
  Join join = Join::Done;
  friend bool operator==(const KindState&, const KindState&) = default;
};

struct Sidecar {
  std::uint32_t version = 1;
  // By member name in byte order; names that are no kind are kept as they were read.
  std::map<std::string, KindState> kinds;
  std::optional<SyncFailure> last_error;

  // Off (enabled false, join done) when the record has no member for the kind.
  KindState state(Kind kind) const;
  bool has(Kind kind) const;
  void set(Kind kind, KindState state);
  bool any_enabled() const;
  friend bool operator==(const Sidecar&, const Sidecar&) = default;
};

std::filesystem::path sync_settings_path(const std::filesystem::path& instance_dir);

// The record's JSON text, and its reader: the failure text for anything that is not a record.
std::string render_sidecar(const Sidecar& record);
tl::expected<Sidecar, std::string> parse_sidecar(std::string_view text);

// None when the instance has no record.
Result<std::optional<Sidecar>> read_sync_settings(const std::filesystem::path& instance_dir);
Result<void> write_sync_settings(const std::filesystem::path& instance_dir, const Sidecar& record);

// Damaged file failures with their log line; a decoding failure gives its display text.
Error sync_parse_error(SyncFile role, std::optional<Kind> kind, const std::filesystem::path& path,
                       std::string message);
Error sync_decode_error(SyncFile role, std::optional<Kind> kind, const std::filesystem::path& path,
                        const Error& failure);

// The failure of one kind's step (none: the sync settings themselves), after its log line.
SyncFailure failure_from_error(std::optional<Kind> kind, const Error& error);

// The kind's word in log lines, "the sync settings" for none.
std::string_view kind_label(std::optional<Kind> kind);

// A SyncFailure as a JSON object {kind, file, reason}, and back (reason required).
util::OrderedJson failure_to_json(const SyncFailure& failure);
tl::expected<SyncFailure, std::string> failure_from_json(const util::Json& value);

}  // namespace quarnel::settings_sync
