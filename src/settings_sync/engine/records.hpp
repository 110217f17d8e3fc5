#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "error/error.hpp"
#include "settings_sync/engine/payload.hpp"

// An instance's records of the last sync, per kind: the baseline and, while the game file is
// being written, the pending record. Plain NBT under quarnel/settings-sync.
namespace quarnel::settings_sync {

enum class RecordWhich { Baseline, Pending };

struct SyncRecord {
  std::string mc;
  std::optional<std::int32_t> stamp;
  nbt::Tag data;
};

std::string_view record_kind_name(Kind kind);
std::filesystem::path records_dir(const std::filesystem::path& instance_dir);
std::filesystem::path sync_record_path(const std::filesystem::path& instance_dir, Kind kind, RecordWhich which);

// The record from its file bytes, or the reader's message.
tl::expected<SyncRecord, std::string> parse_sync_record(std::string_view bytes);
Result<std::optional<SyncRecord>> read_sync_record(const std::filesystem::path& instance_dir, Kind kind,
                                                   RecordWhich which);
Result<void> write_sync_record(const std::filesystem::path& instance_dir, Kind kind, RecordWhich which,
                               const SyncRecord& record);
Result<void> remove_pending_record(const std::filesystem::path& instance_dir, Kind kind);
// Both records gone: the next sync point of the kind is a join.
Result<void> reset_kind_records(const std::filesystem::path& instance_dir, Kind kind);

SyncRecord record_from_payload(const GameVersionFacts& facts, const SyncPayload& payload);

}  // namespace quarnel::settings_sync
