/*
 * Declares what a sync point moves between an instance's game file, the shared copy and the sync
 * records. Content enters through the capture and parse functions, a join or a merge combines the
 * two sides, and separate encoders produce the bytes for the game and for the shared copy. For the
 * records, a payload becomes an NBT tag plus a stamp kept beside it, and sync_section_from_nbt
 * takes both back. The later groups declare helpers for servers, history and hotbars.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "instances/options_lines.hpp"
#include "settings_sync/engine/facts.hpp"
#include "settings_sync/sidecar.hpp"
#include "worlds/nbt.hpp"
#include "worlds/servers_dat.hpp"
#include "worlds/synced_options.hpp"

// The content one kind syncs, its record form, and the per-kind operations of a sync point.
namespace quarnel::settings_sync {

namespace nbt = worlds::nbt;
using worlds::Neutral;
using OptionValues = worlds::OptionsSection;

struct HistoryPayload {
  std::vector<std::string> lines;
  // merge_history takes and returns bare lines, so whoever builds the merged payload has to set
  // this flag again.
  bool crlf = false;
};

struct HotbarsPayload {
  // The map sorts by name and holds a name once, so the order of the members in the file is not
  // kept.
  std::map<std::string, nbt::Tag> rows;  // the root's members but "DataVersion", by name
  // Held apart from the rows so that it can be compared alone: read_sync_state checks the shared
  // one against the instance's version and skips the check when there is none.
  std::optional<std::int32_t> data_version;
  // hotbars_from_root gets this from its caller, because the parsed root does not show how the
  // bytes were stored.
  bool uncompressed = true;
};

struct OptionsDocument {
  instances::OptionsLines lines;
  // A payload with a document holds option values twice, here and in OptionsPayload::values. These
  // plain structs do not keep the two in step.
  OptionValues values;
  std::int32_t version = 0;  // the file's "version" line, the DataVersion it was read for
};

struct OptionsPayload {
  std::optional<OptionsDocument> document;  // none: values alone (shared copy, records, merges)
  OptionValues values;
};

// Alternatives in kind order.
using SyncPayload = std::variant<worlds::SyncServerList, HistoryPayload, HotbarsPayload, OptionsPayload>;

Kind payload_kind(const SyncPayload& payload);

enum class WaitReason { FirstLaunch, GameSave };

// The state says which of the other fields mean anything, so test it first: `why` reads
// FirstLaunch even for an absent file. A failure to read is not a state but the error of
// capture_own_file.
struct OwnFileState {
  enum class State { Absent, Waiting, Present } state = State::Absent;
  WaitReason why = WaitReason::FirstLaunch;       // Waiting
  std::optional<std::int32_t> version_line;       // Waiting: the file's "version" value
  std::optional<SyncPayload> payload;             // Present
};

// NBT equality: compounds unordered, lists in order, floats by bit pattern, doubles by value.
bool nbt_equal(const nbt::Tag& a, const nbt::Tag& b);

Result<OwnFileState> capture_own_file(Kind kind, const std::filesystem::path& game_file,
                                      const GameVersionFacts& facts);
// The error is bare text without a file or path. Callers add those, as hotbar_files does through
// sync_parse_error.
tl::expected<SyncPayload, std::string> parse_sync_payload(Kind kind, std::string_view bytes);
tl::expected<SyncPayload, std::string> sync_section_from_nbt(Kind kind, const nbt::Tag& data,
                                                            std::optional<std::int32_t> stamp);
// Becomes SyncRecord::data. The stamp is not expected in it: record_from_payload gets that from
// payload_stamp for the same payload.
nbt::Tag payload_to_record_data(const SyncPayload& payload);
// Whether record data says the same as `payload_to_record_data(payload)` would.
bool record_data_matches(const nbt::Tag& data, const SyncPayload& payload);
// With none, write_sync_record leaves the "stamp" entry out.
std::optional<std::int32_t> payload_stamp(const SyncPayload& payload);
bool payloads_equal(const SyncPayload& a, const SyncPayload& b);
bool payload_empty(const SyncPayload& payload);
Result<std::string> encode_for_game(const SyncPayload& payload);
Result<std::string> encode_for_shared(const SyncPayload& payload);
// Either side may be missing, and there is no baseline to compare with, unlike in merge_payloads.
SyncPayload join_payloads(Kind kind, Join join, const std::optional<SyncPayload>& own,
                          const std::optional<SyncPayload>& shared);
// The baseline is what lets a merge tell a removal from an addition: an entry in the baseline and
// in `shared` but not in `own` was removed here, while one in `own` alone is new.
SyncPayload merge_payloads(const SyncPayload& baseline, const SyncPayload& own,
                           const SyncPayload& shared, const GameVersionFacts& facts);
SyncPayload payload_for_instance(const std::optional<SyncPayload>& own, SyncPayload fresh,
                                 const GameVersionFacts& facts);
SyncPayload empty_payload(Kind kind);

// Saved servers.
struct ServerKey {
  std::string text;
  // Lets two servers with equal text have different keys, such as {"a", 0} and {"a", 1}.
  std::size_t occurrence = 0;
  // Compares the text first and then the occurrence, so {"a", 1} sorts before {"b", 0}. The
  // default also supplies ==.
  friend auto operator<=>(const ServerKey&, const ServerKey&) = default;
};
std::vector<ServerKey> server_keys(const worlds::SyncServerList& list);
worlds::SyncServerList join_server_lists(const worlds::SyncServerList& shared,
                                         const worlds::SyncServerList& own);
worlds::SyncServerList merge_server_lists(const worlds::SyncServerList& baseline,
                                          const worlds::SyncServerList& own,
                                          const worlds::SyncServerList& shared);
worlds::SyncServerList visible_servers(worlds::SyncServerList list, const GameVersionFacts& facts);
tl::expected<std::string, std::string> servers_dat_bytes(const worlds::SyncServerList& list);

// Command history.
tl::expected<HistoryPayload, std::string> parse_history(std::string_view bytes);
Result<std::optional<HistoryPayload>> read_history_file(const std::filesystem::path& path);
std::string render_history(const HistoryPayload& history);
std::vector<std::string> merge_history(std::span<const std::string> baseline,
                                       std::span<const std::string> own,
                                       std::span<const std::string> shared);

// Hotbars: the root's DataVersion split off.
tl::expected<HotbarsPayload, std::string> hotbars_from_root(nbt::NamedTag root, bool uncompressed);

}  // namespace quarnel::settings_sync
