#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ipc/codec.hpp"
#include "mods/catalogues/curseforge_records.hpp"

// CurseForge projects and their file listings as the modpack catalogue reads them, with the two
// envelopes around them. Under CurseForge's own key names, read strictly, never written.
namespace quarnel::mods::modpack::cf_api {

using ipc::field;

// `resultCount` is not read.
struct Pag {
  std::uint32_t index = 0;
  std::uint32_t pageSize = 0;
  std::uint32_t totalCount = 0;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "Pag"};
  static constexpr auto kFields =
      std::tuple(field("index", &Pag::index), field("pageSize", &Pag::pageSize),
                 field("totalCount", &Pag::totalCount));
};

struct CfLogo {
  std::optional<std::string> url;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "CfLogo"};
  static constexpr auto kFields = std::tuple(field("url", &CfLogo::url));
};

struct CfScreenshot {
  std::string url;
  std::optional<std::string> title;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "CfScreenshot"};
  static constexpr auto kFields =
      std::tuple(field("url", &CfScreenshot::url), field("title", &CfScreenshot::title));
};

struct CfLinks {
  std::optional<std::string> websiteUrl;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "CfLinks"};
  static constexpr auto kFields = std::tuple(field("websiteUrl", &CfLinks::websiteUrl));
};

struct CfMod {
  std::uint32_t id = 0;
  std::string slug;
  std::string name;
  std::string summary;
  std::uint64_t downloadCount = 0;
  std::optional<std::uint32_t> classId;
  std::optional<CfLogo> logo;
  // false: the author disabled downloads by other launchers; absent: not said.
  std::optional<bool> allowModDistribution;
  std::vector<CfScreenshot> screenshots;
  std::optional<CfLinks> links;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "CfMod"};
  static constexpr auto kFields = std::tuple(
      field("id", &CfMod::id), field("slug", &CfMod::slug), field("name", &CfMod::name),
      field("summary", &CfMod::summary), field("downloadCount", &CfMod::downloadCount),
      field("classId", &CfMod::classId), field("logo", &CfMod::logo),
      field("allowModDistribution", &CfMod::allowModDistribution),
      field("screenshots", &CfMod::screenshots).defaulted(), field("links", &CfMod::links));
};

// One file of a project's listing; ids are 32-bit here, unlike the bulk lookup.
struct CfFile {
  std::uint32_t id = 0;
  std::string displayName;
  std::string fileName;
  std::vector<std::string> gameVersions;  // game versions, loader names and side tags
  std::optional<std::string> downloadUrl;
  std::optional<std::string> fileDate;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "CfFile"};
  static constexpr auto kFields =
      std::tuple(field("id", &CfFile::id), field("displayName", &CfFile::displayName),
                 field("fileName", &CfFile::fileName),
                 field("gameVersions", &CfFile::gameVersions).defaulted(),
                 field("downloadUrl", &CfFile::downloadUrl), field("fileDate", &CfFile::fileDate));
};

// A single answer: `data`, required.
template <class T>
using Env = curseforge::Envelope<T>;

// A list answer; `pagination` missing or null is absent. Not the mod catalogue's envelope: this
// paging block does without `resultCount`.
template <class T>
struct ListEnv {
  std::vector<T> data;
  std::optional<Pag> pagination;
  static constexpr ipc::RecordSpec kSpec{"curseforge", "ListEnv"};
  static constexpr auto kFields =
      std::tuple(field("data", &ListEnv::data), field("pagination", &ListEnv::pagination));
};

}  // namespace quarnel::mods::modpack::cf_api
