/*
 * Stores, loads and deletes the NBT files that hold a kind's last sync for one instance. Loading
 * goes from path to bytes to parsed root to SyncRecord, and a file that does not exist gives an
 * empty optional, not an error. Writing builds the root that parse_sync_record expects. Reader,
 * writer and removers take their paths from sync_record_path, so they agree on the names.
 */
#include "settings_sync/engine/records.hpp"

#include "settings_sync/file_ops.hpp"

namespace quarnel::settings_sync {

namespace fs = std::filesystem;

std::string_view record_kind_name(Kind kind) { return util::to_token(kind); }

fs::path records_dir(const fs::path& instance_dir) { return instance_dir / "quarnel" / "settings-sync"; }

// A kind with the token "x" has the files x.baseline and x.pending. Changing a token would
// therefore leave the records already on disk unfound.
fs::path sync_record_path(const fs::path& instance_dir, Kind kind, RecordWhich which) {
  return records_dir(instance_dir) /
         (std::string(record_kind_name(kind)) + (which == RecordWhich::Baseline ? ".baseline" : ".pending"));
}

// "mc" and "data" are required; "stamp" may be absent, but one of the wrong type fails the whole
// record. The data tag is accepted with any type, so its shape is left to whoever turns it into a
// payload.
tl::expected<SyncRecord, std::string> parse_sync_record(std::string_view bytes) {
  auto root = nbt::read_capped(bytes);
  if (!root) return tl::unexpected("parse: " + root.error());
  auto* c = std::get_if<nbt::Compound>(&root->tag.value);
  if (!c) return tl::unexpected(std::string("parse: the root is not a compound"));
  SyncRecord out;
  const nbt::Tag* mc = c->find("mc");
  // A missing tag and one that is not a string both end as null, so the single check below covers
  // the two cases.
  const auto* mc_text = mc ? std::get_if<std::string>(&mc->value) : nullptr;
  if (!mc_text) return tl::unexpected(std::string("parse: no Minecraft version"));
  out.mc = *mc_text;
  if (const nbt::Tag* stamp = c->find("stamp")) {
    const auto* n = std::get_if<std::int32_t>(&stamp->value);
    if (!n) return tl::unexpected(std::string("parse: the stamp is not an int"));
    out.stamp = *n;
  }
  nbt::Tag* data = c->find("data");
  if (!data) return tl::unexpected(std::string("parse: no data"));
  // The root is local and dropped on return, so its data can be moved out instead of copying the
  // whole tree.
  out.data = std::move(*data);
  return out;
}

Result<std::optional<SyncRecord>> read_sync_record(const fs::path& instance_dir, Kind kind, RecordWhich which) {
  const fs::path path = sync_record_path(instance_dir, kind, which);
  // Two layers: the outer one fails when reading fails, the inner one is empty when there is no
  // file. Hence the two tests and the double dereference.
  auto bytes = read_file_if_exists(SyncFile::Records, kind, path);
  if (!bytes) return error::fail(std::move(bytes.error()));
  if (!*bytes) return std::optional<SyncRecord>();
  auto record = parse_sync_record(**bytes);
  if (!record) return error::fail(sync_parse_error(SyncFile::Records, kind, path, record.error()));
  return std::optional<SyncRecord>(std::move(*record));
}

Result<void> write_sync_record(const fs::path& instance_dir, Kind kind, RecordWhich which,
                               const SyncRecord& record) {
  const fs::path path = sync_record_path(instance_dir, kind, which);
  nbt::Compound root;
  root.entries.push_back({"mc", nbt::Tag{record.mc}});
  // Left out when there is none, since the parser takes a missing stamp as none but refuses one
  // that is not an int.
  if (record.stamp) root.entries.push_back({"stamp", nbt::Tag{*record.stamp}});
  root.entries.push_back({"data", record.data});
  auto bytes = nbt::write(nbt::NamedTag{"", nbt::Tag{std::move(root)}});
  // Serializing comes before any write, so a failure here leaves the existing record as it was.
  if (!bytes) return error::fail(error::io_failure(path.string(), "serialize: " + bytes.error()));
  return write_file_atomic(SyncFile::Records, kind, path, *bytes);
}

Result<void> remove_pending_record(const fs::path& instance_dir, Kind kind) {
  return remove_file_if_exists(SyncFile::Records, kind, sync_record_path(instance_dir, kind, RecordWhich::Pending));
}

Result<void> reset_kind_records(const fs::path& instance_dir, Kind kind) {
  // The pending record goes first, and a failure stops here with the baseline still in place. The
  // other order could leave a pending record without its baseline.
  if (auto r = remove_pending_record(instance_dir, kind); !r) return r;
  return remove_file_if_exists(SyncFile::Records, kind, sync_record_path(instance_dir, kind, RecordWhich::Baseline));
}

SyncRecord record_from_payload(const GameVersionFacts& facts, const SyncPayload& payload) {
  return SyncRecord{facts.version, payload_stamp(payload), payload_to_record_data(payload)};
}

}  // namespace quarnel::settings_sync
