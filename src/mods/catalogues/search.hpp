#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ipc/codec.hpp"
#include "model/content_kinds.hpp"
#include "model/loader_kind.hpp"
#include "model/mod_source.hpp"
#include "servers_runtime/server_core.hpp"

// Catalogue searches and projects as they cross to the front end.
namespace quarnel::mods {

// What the front end asks a catalogue to search for. Only ever read.
struct ModSearchQuery {
  ModSource source = ModSource::Modrinth;
  ContentKind kind = ContentKind::Mod;  // missing reads as Mod; null is refused
  std::string query;
  std::optional<std::string> mc_version;
  std::optional<instances::LoaderKind> loader;
  ModSort sort = ModSort::Relevance;  // required: there is no default order
  std::uint32_t page_size = 0;
  std::uint32_t offset = 0;
  std::optional<servers_runtime::ServerCore> plugin_core;
  bool server_only = false;  // missing reads as false; null is refused

  friend bool operator==(const ModSearchQuery&, const ModSearchQuery&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::platform", "ModSearchQuery"};
  static constexpr auto kFields = std::tuple(
      ipc::field("source", &ModSearchQuery::source).doc(" The catalogue to search."),
      ipc::field("kind", &ModSearchQuery::kind)
          .doc(" What kind of content to search for.")
          .defaulted(),
      ipc::field("query", &ModSearchQuery::query).doc(" The search text as typed; may be empty."),
      ipc::field("mc_version", &ModSearchQuery::mc_version)
          .doc(" When set, only projects for this game version."),
      ipc::field("loader", &ModSearchQuery::loader)
          .doc(" When set, only projects for this mod loader."),
      ipc::field("sort", &ModSearchQuery::sort).doc(" The order of the hits."),
      ipc::field("page_size", &ModSearchQuery::page_size).doc(" Hits wanted on the page."),
      ipc::field("offset", &ModSearchQuery::offset)
          .doc(" Hits of the whole result list that come before this page."),
      ipc::field("plugin_core", &ModSearchQuery::plugin_core)
          .doc(" Only for `plugin`: the server core whose plugin-loader lineage selects the\n"
               " plugin-loader facets of the search. Ignored for every other kind.")
          .defaulted()
          .skip_none(),
      ipc::field("server_only", &ModSearchQuery::server_only)
          .doc(" Only for `mod`: leave out projects the catalogue marks client-only. Modrinth\n"
               " only; ignored for every other kind.")
          .defaulted());
};

// The short form of one catalogue project: a search hit, a batch entry, a project's head and
// a summary-cache entry.
struct ModSummary {
  ModSource source = ModSource::Modrinth;
  std::string project_id;
  std::optional<std::string> slug;
  std::string name;
  std::string summary;
  std::optional<std::string> icon_url;
  double downloads = 0;
  std::string author;
  std::optional<std::string> updated_at;
  // Null means the source cannot tell (or an entry predates the field), never "none".
  std::optional<std::vector<instances::LoaderKind>> loaders;
  std::optional<bool> library;

  friend bool operator==(const ModSummary&, const ModSummary&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::platform", "ModSummary"};
  static constexpr auto kFields = std::tuple(
      ipc::field("source", &ModSummary::source).doc(" The catalogue of the project."),
      ipc::field("project_id", &ModSummary::project_id).doc(" The project's id in that catalogue."),
      ipc::field("slug", &ModSummary::slug)
          .doc(" The project's short name in web addresses, if any."),
      ipc::field("name", &ModSummary::name).doc(" Display name."),
      ipc::field("summary", &ModSummary::summary).doc(" One-line description."),
      ipc::field("icon_url", &ModSummary::icon_url).doc(" Address of the project's icon, if any."),
      ipc::field("downloads", &ModSummary::downloads)
          .doc(" Download count as the catalogue reports it."),
      ipc::field("author", &ModSummary::author).doc(" Author's name as the catalogue reports it."),
      ipc::field("updated_at", &ModSummary::updated_at)
          .doc(" Last update, as the catalogue's timestamp text."),
      ipc::field("loaders", &ModSummary::loaders)
          .doc(" Loader families the project supports, over every version: it may over-state\n"
               " support, never under-state it. Null only means the source cannot report it;\n"
               " a project whose tags map to no known loader has an empty list.")
          .defaulted(),
      ipc::field("library", &ModSummary::library)
          .doc(" The catalogue files the project as a library or API. Null only means the\n"
               " source cannot report categories; it never means \"not a library\".")
          .defaulted());
};

// One page of search hits.
struct ModSearchPage {
  std::vector<ModSummary> hits;
  std::uint32_t total = 0;
  std::uint32_t offset = 0;
  std::uint32_t page_size = 0;

  friend bool operator==(const ModSearchPage&, const ModSearchPage&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::platform", "ModSearchPage"};
  static constexpr auto kFields = std::tuple(
      ipc::field("hits", &ModSearchPage::hits).doc(" The hits of this page, in catalogue order."),
      ipc::field("total", &ModSearchPage::total)
          .doc(" Hits the catalogue reports for the whole search."),
      ipc::field("offset", &ModSearchPage::offset).doc(" Position of this page's first hit."),
      ipc::field("page_size", &ModSearchPage::page_size).doc(" The page size of the search."));
};

struct GalleryImage {
  std::string url;
  std::optional<std::string> title;

  friend bool operator==(const GalleryImage&, const GalleryImage&) = default;

  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::mods::platform", "GalleryImage",
      " One screenshot/gallery image for a mod or modpack detail view."};
  static constexpr auto kFields =
      std::tuple(ipc::field("url", &GalleryImage::url), ipc::field("title", &GalleryImage::title));
};

// The detail of one project. Written with "summary" twice over: the nested summary object at
// the top, and its one-line description inside it.
struct ModProject {
  ModSummary summary;
  std::string body_html;  // already sanitised; empty when the catalogue has none
  std::vector<GalleryImage> gallery;
  std::optional<std::string> website_url;

  friend bool operator==(const ModProject&, const ModProject&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::platform", "ModProject"};
  static constexpr auto kFields = std::tuple(
      ipc::field("summary", &ModProject::summary)
          .doc(" The project's summary, as a nested object."),
      ipc::field("body_html", &ModProject::body_html)
          .doc(" Sanitised HTML of the long description; empty when the catalogue has none."),
      ipc::field("gallery", &ModProject::gallery)
          .doc(" Screenshots, featured first, then in the catalogue's order."),
      ipc::field("website_url", &ModProject::website_url)
          .doc(" A web address for the project, if any."));
};

}  // namespace quarnel::mods
