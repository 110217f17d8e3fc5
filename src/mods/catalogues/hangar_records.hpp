/*
 * Describes Hangar's answers as plain structs which the ipc codec can fill. Each struct pairs a
 * kSpec, which names the record, with a kFields tuple that ties a key to a member, so a member
 * left out of the tuple has no key to be read from. Records nest by value: a Page holds its
 * Pagination and a vector of results, and a Version holds its Download entries.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ipc/codec.hpp"

// Hangar's answers, under Hangar's own member names. Read strictly, never written.
namespace quarnel::mods::hangar {

using ipc::field;

// These are unsigned, so a subtraction wraps instead of going negative: 10 - 25 gives 4294967281.
struct Pagination {
  std::uint32_t count = 0;
  std::uint32_t limit = 0;
  std::uint32_t offset = 0;
  static constexpr ipc::RecordSpec kSpec{"hangar", "HangarPagination"};
  static constexpr auto kFields = std::tuple(field("count", &Pagination::count),
                                             field("limit", &Pagination::limit),
                                             field("offset", &Pagination::offset));
};

struct Namespace {
  std::string owner;
  std::string slug;
  static constexpr ipc::RecordSpec kSpec{"hangar", "HangarNamespace"};
  static constexpr auto kFields =
      std::tuple(field("owner", &Namespace::owner), field("slug", &Namespace::slug));
};

struct Stats {
  std::uint64_t downloads = 0;
  static constexpr ipc::RecordSpec kSpec{"hangar", "HangarStats"};
  static constexpr auto kFields = std::tuple(field("downloads", &Stats::downloads));
};

struct Project {
  std::string name;
  // Its key is "namespace", a C++ keyword that cannot name a member.
  Namespace ns;
  Stats stats;
  std::optional<std::string> description;
  std::optional<std::string> avatarUrl;
  std::optional<std::string> lastUpdated;
  static constexpr ipc::RecordSpec kSpec{"hangar", "HangarProject"};
  static constexpr auto kFields = std::tuple(
      field("name", &Project::name), field("namespace", &Project::ns),
      field("stats", &Project::stats), field("description", &Project::description),
      field("avatarUrl", &Project::avatarUrl), field("lastUpdated", &Project::lastUpdated));
};

struct FileInfo {
  std::string name;
  // A double is exact for whole numbers up to 2^53; converting to an integer type needs a range
  // check first.
  double sizeBytes = 0;
  std::string sha256Hash;
  static constexpr ipc::RecordSpec kSpec{"hangar", "HangarFileInfo"};
  static constexpr auto kFields =
      std::tuple(field("name", &FileInfo::name), field("sizeBytes", &FileInfo::sizeBytes),
                 field("sha256Hash", &FileInfo::sha256Hash));
};

struct Download {
  // Nothing here ties the three optional members together, so test each before use, fileInfo
  // included before reading its hash.
  std::optional<std::string> downloadUrl;
  std::optional<std::string> externalUrl;
  std::optional<FileInfo> fileInfo;
  static constexpr ipc::RecordSpec kSpec{"hangar", "HangarDownload"};
  static constexpr auto kFields = std::tuple(field("downloadUrl", &Download::downloadUrl),
                                             field("externalUrl", &Download::externalUrl),
                                             field("fileInfo", &Download::fileInfo));
};

struct Version {
  std::string name;
  std::optional<std::string> createdAt;
  // Look keys up with find: operator[] would insert an empty Download and make a missing platform
  // seem present.
  std::map<std::string, Download> downloads;
  std::map<std::string, std::vector<std::string>> platformDependencies;
  static constexpr ipc::RecordSpec kSpec{"hangar", "HangarVersion"};
  static constexpr auto kFields = std::tuple(
      field("name", &Version::name), field("createdAt", &Version::createdAt),
      field("downloads", &Version::downloads).defaulted(),
      field("platformDependencies", &Version::platformDependencies).defaulted());
};

// Every instantiation shares the kSpec name "HangarPage", so that name alone does not tell which T
// was being read.
template <class T>
struct Page {
  Pagination pagination;
  std::vector<T> result;
  static constexpr ipc::RecordSpec kSpec{"hangar", "HangarPage"};
  static constexpr auto kFields =
      std::tuple(field("pagination", &Page::pagination), field("result", &Page::result));
};

}  // namespace quarnel::mods::hangar
