/*
 * Defines plain data records and token enums that cross the JSON boundary through ipc::Codec. Each
 * record pairs its members with a kSpec, which names it, and a kFields tuple, which ties a JSON
 * key to a member pointer. The codec walks that tuple both to write and to read, so the tuple and
 * not the member list decides what appears in the JSON and in which order. The enums supply a
 * names table through overloads chosen by enum type. A ModpackSummary embeds ModpackFile entries,
 * so a change to either one changes the text of staged summaries.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "instances/neighbour_records.hpp"
#include "ipc/codec.hpp"
#include "model/loader_kind.hpp"
#include "model/mod_source.hpp"
#include "mods/catalogues/search.hpp"
#include "mods/installed/installed_pack_origin.hpp"
#include "util/token_enum.hpp"

// The records every piece of modpack code shares: what the catalogues answer, what a pack holds,
// and the summary the FTB and ATLauncher stagings write in place of an archive.
namespace quarnel::mods::modpack {

// Written to JSON by the token in the table below, not by number, so reordering the enumerators
// leaves the JSON unchanged while editing a token does not.
enum class ModpackSort { Relevance, Downloads, Newest, Updated };
inline constexpr util::EnumName<ModpackSort> modpack_sort_names[] = {
    {ModpackSort::Relevance, "relevance", "Relevance"},
    {ModpackSort::Downloads, "downloads", "Downloads"},
    {ModpackSort::Newest, "newest", "Newest"},
    {ModpackSort::Updated, "updated", "Updated"},
};
// The unnamed parameter only selects the overload by type; its value is ignored. The span points
// at a namespace-scope array, so it stays valid after the call.
constexpr std::span<const util::EnumName<ModpackSort>> enum_names(ModpackSort) {
  return modpack_sort_names;
}
constexpr ipc::TypeMeta type_meta(ModpackSort) {
  return {"quarnel_lib::modpack::schema", "ModpackSort", " The order of modpack search hits."};
}
QUARNEL_TOKEN_ENUM_JSON(ModpackSort)

struct ModpackSearchPage {
  // Nothing ties the three counters below to hits.size(). Whoever fills the page has to set them,
  // otherwise they stay 0 even when hits holds entries.
  std::vector<instances::ModpackHit> hits;
  std::uint32_t total = 0;
  std::uint32_t offset = 0;
  std::uint32_t limit = 0;

  friend bool operator==(const ModpackSearchPage&, const ModpackSearchPage&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::modpack::schema", "ModpackSearchPage",
                                         " One page of modpack search hits."};
  // A static member's initializer sees only members declared above it, so the data members must
  // stay ahead of this tuple.
  static constexpr auto kFields = std::tuple(ipc::field("hits", &ModpackSearchPage::hits),
                                             ipc::field("total", &ModpackSearchPage::total),
                                             ipc::field("offset", &ModpackSearchPage::offset),
                                             ipc::field("limit", &ModpackSearchPage::limit));
};

// Game versions, loaders and the date stay plain text here. A loader that LoaderKind does not know
// can therefore still be carried, and code that needs a LoaderKind has to convert it itself.
struct ModpackVersionEntry {
  std::string id;
  std::string name;
  std::string version_number;
  std::vector<std::string> game_versions;
  std::vector<std::string> loaders;  // as the catalogue names them
  // Not parsed here; comparing two of these as text gives time order only when both use the same
  // layout and time zone.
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

// Carries no project id, so a caller has to remember which search hit it belongs to.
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

// The kind of a pack: which catalogue's format it was read from.
enum class ModpackFormat { Modrinth, Curseforge, Ftb, Atlauncher };
// The middle column is the JSON token and is matched exactly: "modrinth" reads, while "Modrinth"
// fails as an unknown variant. Changing a token makes summaries already staged with the old one
// unreadable.
inline constexpr util::EnumName<ModpackFormat> modpack_format_names[] = {
    {ModpackFormat::Modrinth, "modrinth", "Modrinth"},
    {ModpackFormat::Curseforge, "curseforge", "Curseforge"},
    {ModpackFormat::Ftb, "ftb", "Ftb"},
    {ModpackFormat::Atlauncher, "atlauncher", "Atlauncher"},
};
constexpr std::span<const util::EnumName<ModpackFormat>> enum_names(ModpackFormat) {
  return modpack_format_names;
}
constexpr ipc::TypeMeta type_meta(ModpackFormat) {
  return {"quarnel_lib::modpack::schema", "ModpackFormat", " The kind of a modpack."};
}
// These rows carry no enum value, so a text belongs to a format by position alone. Keep the order
// of the enumerators, and add a row here whenever a format is added.
inline constexpr std::string_view modpack_format_docs[] = {
    " A Modrinth pack: a `.mrpack` archive with `modrinth.index.json`.",
    " A CurseForge pack: a `.zip` archive with `manifest.json`.",
    " Feed The Beast: reached only through its API; no local archive format.",
    " ATLauncher: reached through its API and file mirror; no local archive format.",
};
constexpr std::span<const std::string_view> variant_docs(ModpackFormat) {
  return modpack_format_docs;
}
// Reading accepts the bare token and also an object with the token as its key and null as its
// value, such as {"atlauncher":null}.
QUARNEL_TOKEN_ENUM_JSON(ModpackFormat)

// One file of a pack that the import fetches by itself.
struct ModpackFile {
  std::string project_id;
  std::string version_id;
  std::string name;
  std::string filename;
  std::string install_path;  // relative to the game folder, "/" between names
  std::string sha1;
  // Stays nullopt whether the key is absent or null on reading, yet is written as an explicit
  // null.
  std::optional<std::string> md5;
  std::string url;
  // A double, so 300, 300.0 and 3e2 all read as the same size, and it is written back with a
  // fraction as 300.0. Whole byte counts are exact up to 2 to the power of 53.
  double size = 0;
  EnvSupport env_client = EnvSupport::Required;
  ModSource source = ModSource::Modrinth;

  friend bool operator==(const ModpackFile&, const ModpackFile&) = default;

  using F = ModpackFile;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::modpack::schema", "ModpackFile",
                                         " One file of a pack that the import downloads."};
  // Key order in the written JSON follows this tuple. The empty string marks an unknown id or a
  // missing address, so test these strings with empty() and not for null; only md5 is optional.
  static constexpr auto kFields = std::tuple(
      ipc::field("project_id", &F::project_id)
          .doc(" The file's catalogue project id; empty when unknown."),
      ipc::field("version_id", &F::version_id)
          .doc(" The file's catalogue version or file id; empty when unknown."),
      ipc::field("name", &F::name), ipc::field("filename", &F::filename),
      ipc::field("install_path", &F::install_path)
          .doc(" Where it goes, relative to the instance's game folder."),
      ipc::field("sha1", &F::sha1).doc(" Expected SHA-1, lower-case hexadecimal."),
      ipc::field("md5", &F::md5)
          .doc(" Expected MD5, only for ATLauncher files that publish no SHA-1.")
          .defaulted(),
      ipc::field("url", &F::url).doc(" Download address; empty for a file from the overrides."),
      ipc::field("size", &F::size).doc(" Bytes."), ipc::field("env_client", &F::env_client),
      ipc::field("source", &F::source));
};

// A parsed pack as shown before an import; also the whole content of a staged FTB or ATLauncher
// summary file.
struct ModpackSummary {
  // The initial values here and below serve code that builds a summary by hand. They are no
  // fallback for reading: text that lacks has_client_overrides is rejected with a missing-field
  // error instead of reading as false.
  ModpackFormat format = ModpackFormat::Modrinth;
  std::string name;
  std::string version;
  std::string game_version;
  instances::LoaderKind loader = instances::LoaderKind::Vanilla;
  // Text without this key still reads and gives nullopt, unlike the plain fields around it.
  // Writing keeps the key and gives null.
  std::optional<std::string> loader_version;
  std::vector<ModpackFile> files;
  std::vector<ModpackUnresolvable> unresolvable;
  bool has_overrides = false;
  bool has_client_overrides = false;
  bool has_saves_in_overrides = false;

  friend bool operator==(const ModpackSummary&, const ModpackSummary&) = default;

  using S = ModpackSummary;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::modpack::schema", "ModpackSummary",
                                         " A parsed modpack, shown before it is imported."};
  // The staged file is written and read through this tuple. A further plain field would make text
  // staged before it fail to read, since its key would be missing. Unknown keys are skipped, so
  // text with an additional key still reads, but a repeated key is an error.
  static constexpr auto kFields = std::tuple(
      ipc::field("format", &S::format), ipc::field("name", &S::name),
      ipc::field("version", &S::version), ipc::field("game_version", &S::game_version),
      ipc::field("loader", &S::loader), ipc::field("loader_version", &S::loader_version),
      ipc::field("files", &S::files).doc(" Files the import downloads, in the pack's order."),
      ipc::field("unresolvable", &S::unresolvable)
          .doc(" Files left to the user, in the pack's order."),
      ipc::field("has_overrides", &S::has_overrides),
      ipc::field("has_client_overrides", &S::has_client_overrides),
      ipc::field("has_saves_in_overrides", &S::has_saves_in_overrides)
          .doc(" Either overrides tree holds worlds."));
};

// The summary as the staged file holds it: compact JSON, nothing before or after; bytes that
// are not UTF-8 become U+FFFD as in every reply.
std::string serialize_modpack_summary(const ModpackSummary& summary);
// Read back with read_answer<ModpackSummary> (mods/catalogues/catalogue_http.hpp).

// What an import link resolved to.
struct ResolvedImportUrl {
  instances::ModpackHit hit;
  // Both causes of nullopt look the same to the caller: a link without a version, and a link to a
  // version that is no longer listed.
  std::optional<std::string> version_id;

  friend bool operator==(const ResolvedImportUrl&, const ResolvedImportUrl&) = default;

  // Names a different module path from the other records in this header, although the C++
  // namespace is the same. Keep it when copying the pattern.
  static constexpr ipc::RecordSpec kSpec{
      "quarnel_lib::commands::modpack_cmds", "ResolvedImportUrl",
      " The pack, and perhaps the version, an import link names."};
  static constexpr auto kFields = std::tuple(
      ipc::field("hit", &ResolvedImportUrl::hit),
      ipc::field("version_id", &ResolvedImportUrl::version_id)
          .doc(" `null` when the link named no version, or one the catalogue no longer lists."));
};

}  // namespace quarnel::mods::modpack
