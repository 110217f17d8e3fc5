#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"

// CurseForge's bulk lookups: files by id (for packs that name files only by their CurseForge id)
// and the records of the file and project lookups.
namespace quarnel::mods::modpack::cf_api {

struct BulkHash {
  std::string value;
  std::uint32_t algo = 0;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "BulkHash"};
  static constexpr auto kFields =
      std::tuple(ipc::field("value", &BulkHash::value), ipc::field("algo", &BulkHash::algo));
};

struct BulkFile {
  std::uint64_t id = 0;
  std::optional<std::string> downloadUrl;
  std::vector<BulkHash> hashes;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "BulkFile"};
  static constexpr auto kFields =
      std::tuple(ipc::field("id", &BulkFile::id), ipc::field("downloadUrl", &BulkFile::downloadUrl),
                 ipc::field("hashes", &BulkFile::hashes).defaulted());
};

struct BulkResp {
  std::vector<BulkFile> data;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "BulkResp"};
  static constexpr auto kFields = std::tuple(ipc::field("data", &BulkResp::data));
};

struct ModInfo {
  std::uint64_t id = 0;
  std::optional<std::uint32_t> classId;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "ModInfo"};
  static constexpr auto kFields =
      std::tuple(ipc::field("id", &ModInfo::id), ipc::field("classId", &ModInfo::classId));
};

struct ModsResp {
  std::vector<ModInfo> data;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "ModsResp"};
  static constexpr auto kFields = std::tuple(ipc::field("data", &ModsResp::data));
};

// Where a file comes from and what it hashes to, as CurseForge says.
struct CfFileSource {
  std::optional<std::string> download_url;  // exactly as sent
  std::optional<std::string> sha1;          // the first algo-1 hash, ASCII lower-cased
  friend bool operator==(const CfFileSource&, const CfFileSource&) = default;
};

inline constexpr std::size_t kBulkChunk = 100;

// Each id's source, asked in chunks of at most 100 ids, one request at a time; ids the answer
// does not mention have no entry, a repeated one keeps the later entry. No ids: no request and no
// key needed. A failure of any chunk fails the whole call.
Result<std::map<std::uint64_t, CfFileSource>> cf_get_files(const std::string& base,
                                                           std::span<const std::uint64_t> file_ids,
                                                           const std::optional<std::string>& key);

}  // namespace quarnel::mods::modpack::cf_api
