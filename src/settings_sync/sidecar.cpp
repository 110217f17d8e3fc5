/*
 * Turns an instance's sync record into JSON text and back, and builds the failures that sync steps
 * report. Reading runs from the file's bytes through parse_sidecar, which refuses the whole record
 * at the first malformed member; writing runs through render_sidecar, whose empty result stands
 * for failure. Kinds are keyed by token text rather than by the enum, so unknown names survive a
 * read and a rewrite. The parsers fail with a plain text, which read_sync_settings wraps into a
 * file error; failure_from_error logs such an error and cuts it down to what the record can hold.
 */
#include "settings_sync/sidecar.hpp"

#include <fmt/format.h>

#include "diag/diag.hpp"
#include "settings_sync/file_ops.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"

namespace quarnel::settings_sync {

namespace fs = std::filesystem;
namespace v = error::variants;
using util::Json;
using util::OrderedJson;

// Returns a copy, so a change to it reaches the record only through set.
KindState Sidecar::state(Kind kind) const {
  const auto it = kinds.find(std::string(util::to_token(kind)));
  return it == kinds.end() ? KindState{} : it->second;
}

// Tells a missing member from one that is present but off with its join done; state gives the same
// value for both.
bool Sidecar::has(Kind kind) const { return kinds.contains(std::string(util::to_token(kind))); }

// Replaces the whole state, join included, so a caller changing one field starts from what state
// returned.
void Sidecar::set(Kind kind, KindState s) { kinds[std::string(util::to_token(kind))] = s; }

// Walks the known kinds, not the map: an enabled member whose name is no kind does not count.
bool Sidecar::any_enabled() const {
  for (Kind kind : kAllKinds)
    if (state(kind).enabled) return true;
  return false;
}

fs::path sync_settings_path(const fs::path& instance_dir) {
  return instance_dir / "quarnel" / "settings-sync.json";
}

OrderedJson failure_to_json(const SyncFailure& failure) {
  OrderedJson out = OrderedJson::object();
  // None is written as null rather than left out; failure_from_json takes null and a missing
  // member alike.
  out["kind"] = failure.kind ? OrderedJson(util::to_token(*failure.kind)) : OrderedJson(nullptr);
  out["file"] = failure.file ? OrderedJson(util::to_token(*failure.file)) : OrderedJson(nullptr);
  out["reason"] = util::to_token(failure.reason);
  return out;
}

namespace {

// Keeps three cases apart: none for a missing or null member, the value for a known token, and an
// error text for a wrong type or an unknown token.
template <class E>
tl::expected<std::optional<E>, std::string> optional_token(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::optional<E>();
  if (!it->is_string()) return tl::unexpected(fmt::format("`{}` is not a string", name));
  auto value = util::from_token<E>(it->get<std::string_view>());
  if (!value) return tl::unexpected(fmt::format("unknown `{}` {}", name, it->dump()));
  return std::optional<E>(*value);
}

}  // namespace

tl::expected<SyncFailure, std::string> failure_from_json(const Json& value) {
  if (!value.is_object()) return tl::unexpected(std::string("a failure is not an object"));
  SyncFailure out;
  auto kind = optional_token<Kind>(value, "kind");
  if (!kind) return tl::unexpected(kind.error());
  auto file = optional_token<SyncFile>(value, "file");
  if (!file) return tl::unexpected(file.error());
  auto reason = optional_token<FileReason>(value, "reason");
  if (!reason) return tl::unexpected(reason.error());
  // The check before caught malformed values; this one catches none, so a null reason is reported
  // as missing too.
  if (!*reason) return tl::unexpected(std::string("missing field `reason`"));
  out.kind = *kind;
  out.file = *file;
  out.reason = **reason;
  return out;
}

std::string render_sidecar(const Sidecar& record) {
  OrderedJson out = OrderedJson::object();
  out["version"] = record.version;
  OrderedJson kinds = OrderedJson::object();
  for (const auto& [name, state] : record.kinds) {
    OrderedJson k = OrderedJson::object();
    k["enabled"] = state.enabled;
    k["join"] = util::to_token(state.join);
    kinds[name] = std::move(k);
  }
  out["kinds"] = std::move(kinds);
  out["last_error"] = record.last_error ? failure_to_json(*record.last_error) : OrderedJson(nullptr);
  // A rendered object is never empty text, so the empty string can stand for a failed rendering;
  // write_sync_settings tests for it.
  auto text = util::record_text(out);
  return text ? *text : std::string();
}

tl::expected<Sidecar, std::string> parse_sidecar(std::string_view text) {
  auto doc = util::parse_record_text(text);
  if (!doc) return tl::unexpected(doc.error());
  const Json& root = doc->root();
  if (!root.is_object()) return tl::unexpected(std::string("the record is not an object"));
  Sidecar out;
  const auto version = root.find("version");
  if (version == root.end()) return tl::unexpected(std::string("missing field `version`"));
  // The type test comes first, so the range is read from an unsigned integer only: 4294967295
  // passes, while 4294967296, -1 and 1.0 are refused. The number is not compared with a known
  // version.
  if (!version->is_number_unsigned() || version->get<std::uint64_t>() > 0xFFFFFFFFull)
    return tl::unexpected(fmt::format("`version` {} is not an unsigned 32-bit integer", version->dump()));
  out.version = static_cast<std::uint32_t>(version->get<std::uint64_t>());
  // A missing `kinds` leaves the map empty, but a null one is refused because it is no object.
  if (const auto kinds = root.find("kinds"); kinds != root.end()) {
    if (!kinds->is_object()) return tl::unexpected(std::string("`kinds` is not an object"));
    for (const auto& [name, value] : kinds->items()) {
      if (!value.is_object()) return tl::unexpected(fmt::format("kind `{}` is not an object", name));
      KindState state;
      const auto enabled = value.find("enabled");
      if (enabled == value.end()) return tl::unexpected(fmt::format("kind `{}`: missing field `enabled`", name));
      if (!enabled->is_boolean()) return tl::unexpected(fmt::format("kind `{}`: `enabled` is not a boolean", name));
      state.enabled = enabled->get<bool>();
      auto join = optional_token<Join>(value, "join");
      if (!join) return tl::unexpected(fmt::format("kind `{}`: {}", name, join.error()));
      // A null join is refused: only a missing one reads as done.
      if (const auto j = value.find("join"); j != value.end() && j->is_null())
        return tl::unexpected(fmt::format("kind `{}`: `join` is null", name));
      state.join = join->value_or(Join::Done);
      out.kinds[name] = state;
    }
  }
  if (const auto last = root.find("last_error"); last != root.end() && !last->is_null()) {
    auto failure = failure_from_json(*last);
    if (!failure) return tl::unexpected("last_error: " + failure.error());
    out.last_error = *failure;
  }
  return out;
}

Result<std::optional<Sidecar>> read_sync_settings(const fs::path& instance_dir) {
  const fs::path path = sync_settings_path(instance_dir);
  auto bytes = read_file_if_exists(SyncFile::Settings, std::nullopt, path);
  if (!bytes) return error::fail(std::move(bytes.error()));
  // No file is a success without a record, while a file that cannot be parsed is an error, so
  // callers can tell the two apart.
  if (!*bytes) return std::optional<Sidecar>();
  auto record = parse_sidecar(**bytes);
  if (!record)
    return error::fail(sync_parse_error(SyncFile::Settings, std::nullopt, path, "parse: " + record.error()));
  return std::optional<Sidecar>(std::move(*record));
}

Result<void> write_sync_settings(const fs::path& instance_dir, const Sidecar& record) {
  const fs::path path = sync_settings_path(instance_dir);
  const std::string text = render_sidecar(record);
  // Tested before the write, so a record that cannot be rendered leaves the file as it was.
  if (text.empty()) return error::fail(error::io_failure(path.string(), "serialize: not valid UTF-8"));
  return write_file_atomic(SyncFile::Settings, std::nullopt, path, text);
}

Error sync_parse_error(SyncFile role, std::optional<Kind> kind, const fs::path& path,
                       std::string message) {
  return sync_file_error(role, kind, path, FileReason::Damaged, std::move(message));
}

Error sync_decode_error(SyncFile role, std::optional<Kind> kind, const fs::path& path,
                        const Error& failure) {
  return sync_file_error(role, kind, path, FileReason::Damaged, error::error_display(failure));
}

std::string_view kind_label(std::optional<Kind> kind) {
  return kind ? game_file_name(*kind) : std::string_view("the sync settings");
}

SyncFailure failure_from_error(std::optional<Kind> kind, const Error& error) {
  diag::write(fmt::format("settings sync: {} did not sync ({})", kind_label(kind),
                          error::error_display(error)));
  // Only this error variant carries a file and a reason; everything else becomes Other with no
  // file. The kind comes from the caller in both cases.
  if (const auto* file = error.get<v::SettingsSyncFile>())
    return SyncFailure{kind, file->file, file->reason};
  return SyncFailure{kind, std::nullopt, FileReason::Other};
}

}  // namespace quarnel::settings_sync
