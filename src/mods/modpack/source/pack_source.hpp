#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "instances/neighbour_records.hpp"
#include "ipc/codec.hpp"
#include "model/loader_kind.hpp"
#include "model/mod_source.hpp"
#include "mods/catalogues/search.hpp"
#include "util/token_enum.hpp"

// One interface over every modpack catalogue, so the modpack commands never branch on the
// catalogue themselves. Each operation but `caps` blocks its thread; callers run them off the
// IPC thread.
namespace quarnel::mods::modpack {

enum class ModpackSort { Relevance, Downloads, Newest, Updated };
inline constexpr util::EnumName<ModpackSort> modpack_sort_names[] = {
    {ModpackSort::Relevance, "relevance", "Relevance"},
    {ModpackSort::Downloads, "downloads", "Downloads"},
    {ModpackSort::Newest, "newest", "Newest"},
    {ModpackSort::Updated, "updated", "Updated"},
};
constexpr std::span<const util::EnumName<ModpackSort>> enum_names(ModpackSort) {
  return modpack_sort_names;
}
constexpr ipc::TypeMeta type_meta(ModpackSort) {
  return {"quarnel_lib::modpack::schema", "ModpackSort", " The order of modpack search hits."};
}
QUARNEL_TOKEN_ENUM_JSON(ModpackSort)

// What a catalogue can do, so the front end needs no branches per catalogue.
struct SourceCaps {
  bool needs_api_key = false;
  bool supports_server_filter = false;
  bool can_export = false;

  friend bool operator==(const SourceCaps&, const SourceCaps&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::modpack::source", "SourceCaps",
                                         " What a modpack catalogue can do."};
  static constexpr auto kFields =
      std::tuple(ipc::field("needs_api_key", &SourceCaps::needs_api_key)
                     .doc(" The catalogue works only with the user's stored API key."),
                 ipc::field("supports_server_filter", &SourceCaps::supports_server_filter)
                     .doc(" The catalogue's search filters by game version and loader itself."),
                 ipc::field("can_export", &SourceCaps::can_export)
                     .doc(" An instance may be exported in this catalogue's pack format."));
};

struct ModpackSearchPage {
  std::vector<instances::ModpackHit> hits;
  std::uint32_t total = 0;
  std::uint32_t offset = 0;
  std::uint32_t limit = 0;

  friend bool operator==(const ModpackSearchPage&, const ModpackSearchPage&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::modpack::schema", "ModpackSearchPage",
                                         " One page of modpack search hits."};
  static constexpr auto kFields = std::tuple(ipc::field("hits", &ModpackSearchPage::hits),
                                             ipc::field("total", &ModpackSearchPage::total),
                                             ipc::field("offset", &ModpackSearchPage::offset),
                                             ipc::field("limit", &ModpackSearchPage::limit));
};

struct ModpackVersionEntry {
  std::string id;
  std::string name;
  std::string version_number;
  std::vector<std::string> game_versions;
  std::vector<std::string> loaders;  // as the catalogue names them
  std::string date_published;

  friend bool operator==(const ModpackVersionEntry&, const ModpackVersionEntry&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::modpack::schema", "ModpackVersionEntry",
                                         " One version of a modpack."};
  static constexpr auto kFields = std::tuple(
      ipc::field("id", &ModpackVersionEntry::id), ipc::field("name", &ModpackVersionEntry::name),
      ipc::field("version_number", &ModpackVersionEntry::version_number),
      ipc::field("game_versions", &ModpackVersionEntry::game_versions),
      ipc::field("loaders", &ModpackVersionEntry::loaders),
      ipc::field("date_published", &ModpackVersionEntry::date_published));
};

struct ModpackProject {
  std::string body_html;
  std::vector<GalleryImage> gallery;
  std::optional<std::string> website_url;

  friend bool operator==(const ModpackProject&, const ModpackProject&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::modpack::schema", "ModpackProject",
                                         " What a modpack's overview adds to its search hit."};
  static constexpr auto kFields =
      std::tuple(ipc::field("body_html", &ModpackProject::body_html),
                 ipc::field("gallery", &ModpackProject::gallery),
                 ipc::field("website_url", &ModpackProject::website_url));
};

// One modpack catalogue. An object lives for one command call and is never shared.
class PackSource {
 public:
  virtual ~PackSource() = default;

  virtual SourceCaps caps() const = 0;
  virtual Result<ModpackSearchPage> search(const std::string& query, std::uint32_t page,
                                           const std::optional<std::string>& mc_version,
                                           std::optional<instances::LoaderKind> loader,
                                           ModpackSort sort, std::uint32_t page_size) = 0;
  virtual Result<std::vector<ModpackVersionEntry>> versions(const std::string& project_id) = 0;
  virtual Result<ModpackProject> project(const std::string& project_id) = 0;
  // The absolute path of the staged pack file.
  virtual Result<std::string> stage(const data_root::DataRoot& root, const std::string& project_id,
                                    const std::string& version_id) = 0;
  // The pack an import link names by slug or id.
  virtual Result<instances::ModpackHit> resolve(const std::string& project_ref) = 0;
};

// A fresh source for the catalogue. Only catalogues without modpacks have one so far.
std::unique_ptr<PackSource> pack_source_for(ModSource source);

}  // namespace quarnel::mods::modpack
