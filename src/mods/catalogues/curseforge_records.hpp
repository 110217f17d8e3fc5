/*
 * Describes the JSON answers as plain structs, each with a kFields tuple that ties a JSON member
 * name to the struct member it fills, for the codec in ipc to work from. The small records nest
 * inside Mod and File, and the two envelope templates wrap a payload as a single value or as a
 * list. Codes such as loader, hash algorithm and relation stay raw numbers here, so giving them a
 * meaning is left to the code that uses the records. Optional members can be empty and must be
 * checked before use.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ipc/codec.hpp"

// CurseForge's answers, under CurseForge's own member names. Read strictly, never written.
namespace quarnel::mods::curseforge {

using ipc::field;

struct Pagination {
  std::uint32_t index = 0;
  std::uint32_t pageSize = 0;
  std::uint32_t resultCount = 0;
  std::uint32_t totalCount = 0;

  static constexpr ipc::RecordSpec kSpec{"curseforge", "Pagination"};
  // The tuple has to stand below the members it names: the initialiser of a static member sees
  // only what the class has declared so far. The same holds for every record here.
  static constexpr auto kFields = std::tuple(
      field("index", &Pagination::index), field("pageSize", &Pagination::pageSize),
      field("resultCount", &Pagination::resultCount), field("totalCount", &Pagination::totalCount));
};

struct Author {
  std::string name;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "Author"};
  static constexpr auto kFields = std::tuple(field("name", &Author::name));
};

struct Logo {
  // Optional inside a record that Mod also holds as optional, so reaching an icon address takes
  // two checks: that there is a logo, and that it has a url.
  std::optional<std::string> url;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "Logo"};
  static constexpr auto kFields = std::tuple(field("url", &Logo::url));
};

struct Links {
  std::optional<std::string> websiteUrl;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "Links"};
  static constexpr auto kFields = std::tuple(field("websiteUrl", &Links::websiteUrl));
};

struct Screenshot {
  std::string url;
  std::optional<std::string> title;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "Screenshot"};
  static constexpr auto kFields =
      std::tuple(field("url", &Screenshot::url), field("title", &Screenshot::title));
};

struct Category {
  std::optional<std::string> name;
  std::optional<std::string> slug;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "Category"};
  static constexpr auto kFields =
      std::tuple(field("name", &Category::name), field("slug", &Category::slug));
};

struct FileIndex {
  std::string gameVersion;
  // Empty when the entry names no loader, which differs from a loader with the number 0.
  std::optional<std::uint8_t> modLoader;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "FileIndex"};
  static constexpr auto kFields = std::tuple(field("gameVersion", &FileIndex::gameVersion),
                                             field("modLoader", &FileIndex::modLoader));
};

struct Mod {
  std::uint32_t id = 0;
  std::string slug;
  std::string name;
  std::string summary;
  // 64 bits wide, since a 32-bit count would end at 4,294,967,295.
  std::uint64_t downloadCount = 0;
  std::vector<Author> authors;
  std::optional<Logo> logo;
  std::optional<std::string> dateModified;
  Links links;
  std::vector<Screenshot> screenshots;
  std::vector<FileIndex> latestFilesIndexes;
  std::vector<Category> categories;

  static constexpr ipc::RecordSpec kSpec{"curseforge", "Mod"};
  // Only the last three lists are marked defaulted(). The authors list is not, although it is a
  // vector as well, so a new entry needs a deliberate choice between the two.
  static constexpr auto kFields = std::tuple(
      field("id", &Mod::id), field("slug", &Mod::slug), field("name", &Mod::name),
      field("summary", &Mod::summary), field("downloadCount", &Mod::downloadCount),
      field("authors", &Mod::authors), field("logo", &Mod::logo),
      field("dateModified", &Mod::dateModified), field("links", &Mod::links),
      field("screenshots", &Mod::screenshots).defaulted(),
      field("latestFilesIndexes", &Mod::latestFilesIndexes).defaulted(),
      field("categories", &Mod::categories).defaulted());
};

// One digest of a file. The value means nothing without algo, so pick the entry by its number and
// not by its place in the list.
struct Hash {
  std::string value;
  std::uint32_t algo = 0;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "Hash"};
  static constexpr auto kFields = std::tuple(field("value", &Hash::value), field("algo", &Hash::algo));
};

struct Dependency {
  std::uint32_t modId = 0;
  std::uint8_t relationType = 0;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "Dependency"};
  static constexpr auto kFields = std::tuple(field("modId", &Dependency::modId),
                                             field("relationType", &Dependency::relationType));
};

struct File {
  std::uint32_t id = 0;
  std::uint32_t modId = 0;
  std::string displayName;
  std::string fileName;
  std::uint64_t fileLength = 0;
  std::vector<Hash> hashes;
  std::vector<std::string> gameVersions;
  // A file can come without an address, so having a File does not mean that it can be downloaded.
  std::optional<std::string> downloadUrl;
  std::optional<std::string> fileDate;
  bool isAvailable = false;
  std::uint8_t releaseType = 0;
  std::vector<Dependency> dependencies;

  static constexpr ipc::RecordSpec kSpec{"curseforge", "File"};
  // Unlike in Mod, no entry is marked defaulted(), not even the lists.
  static constexpr auto kFields = std::tuple(
      field("id", &File::id), field("modId", &File::modId),
      field("displayName", &File::displayName), field("fileName", &File::fileName),
      field("fileLength", &File::fileLength), field("hashes", &File::hashes),
      field("gameVersions", &File::gameVersions), field("downloadUrl", &File::downloadUrl),
      field("fileDate", &File::fileDate), field("isAvailable", &File::isAvailable),
      field("releaseType", &File::releaseType), field("dependencies", &File::dependencies));
};

// An answer whose data member holds one value. Inside the template, Envelope means the current
// instantiation, so each T gets its own tuple.
template <class T>
struct Envelope {
  // The braces give a plain number or flag used as T a zero value as well.
  T data{};
  static constexpr ipc::RecordSpec kSpec{"curseforge", "Envelope"};
  static constexpr auto kFields = std::tuple(field("data", &Envelope::data));
};

// An answer whose data member is a list. The paging details are optional, so the length of data is
// the only count that is sure to be there.
template <class T>
struct ListEnvelope {
  std::vector<T> data;
  std::optional<Pagination> pagination;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "ListEnvelope"};
  static constexpr auto kFields = std::tuple(field("data", &ListEnvelope::data),
                                             field("pagination", &ListEnvelope::pagination));
};

}  // namespace quarnel::mods::curseforge
