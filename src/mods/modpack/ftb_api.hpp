/*
 * Declares the records that FTB answers are read into and the functions that request them. Each
 * record has a kSpec that names it and a kFields tuple that ties every key to a member. The reads
 * build on each other: a list gives pack ids, a pack's detail gives its version ids, and a version
 * gives the files with their addresses. The version request takes the pack id too, so a caller has
 * to keep it from the earlier step.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "mods/catalogues/catalogue_http.hpp"

// The FTB modpack API's answers under its own key names, and its requests. Every key may be
// absent and then takes its empty value; null is accepted only for a file's "curseforge".
namespace quarnel::mods::modpack {

using ipc::field;

struct FtbSearchResp {
  // Bare ids: a pack's name, art and versions have to come from ftb_get_pack, so showing a full
  // list of 200 takes up to 200 further requests.
  std::vector<std::uint64_t> packs;
  static constexpr ipc::RecordSpec kSpec{"ftb", "FtbSearchResp"};
  static constexpr auto kFields = std::tuple(field("packs", &FtbSearchResp::packs).defaulted());
};

// Shared by FtbVersionRef and FtbVersion, so a change to these fields alters how both are read.
struct FtbTarget {
  std::string name;
  std::string version;
  std::string type;
  static constexpr ipc::RecordSpec kSpec{"ftb", "FtbTarget"};
  static constexpr auto kFields = std::tuple(field("name", &FtbTarget::name).defaulted(),
                                             field("version", &FtbTarget::version).defaulted(),
                                             field("type", &FtbTarget::type).defaulted());
};

struct FtbArt {
  std::string url;
  std::string type;
  static constexpr ipc::RecordSpec kSpec{"ftb", "FtbArt"};
  static constexpr auto kFields = std::tuple(field("url", &FtbArt::url).defaulted(),
                                             field("type", &FtbArt::type).defaulted());
};

struct FtbAuthor {
  std::string name;
  static constexpr ipc::RecordSpec kSpec{"ftb", "FtbAuthor"};
  static constexpr auto kFields = std::tuple(field("name", &FtbAuthor::name).defaulted());
};

struct FtbLink {
  std::string name;
  std::string link;
  std::string type;
  static constexpr ipc::RecordSpec kSpec{"ftb", "FtbLink"};
  static constexpr auto kFields = std::tuple(field("name", &FtbLink::name).defaulted(),
                                             field("link", &FtbLink::link).defaulted(),
                                             field("type", &FtbLink::type).defaulted());
};

struct FtbVersionRef {
  // An absent key also gives 0, so a zero id cannot be told from a missing one.
  std::uint64_t id = 0;
  std::string name;
  std::string type;
  std::vector<FtbTarget> targets;
  // Unlike id above, this has no initialiser here; its starting value is whatever SignedInt sets
  // for itself.
  SignedInt updated;
  static constexpr ipc::RecordSpec kSpec{"ftb", "FtbVersionRef"};
  static constexpr auto kFields = std::tuple(
      field("id", &FtbVersionRef::id).defaulted(), field("name", &FtbVersionRef::name).defaulted(),
      field("type", &FtbVersionRef::type).defaulted(),
      field("targets", &FtbVersionRef::targets).defaulted(),
      field("updated", &FtbVersionRef::updated).defaulted());
};

struct FtbPackDetail {
  std::uint64_t id = 0;
  std::string name;
  std::string synopsis;
  std::string description;  // Markdown
  std::vector<FtbArt> art;
  std::vector<FtbAuthor> authors;
  // Zero stands both for a pack without installs and for an answer that lacks the key.
  std::uint64_t installs = 0;
  std::vector<FtbVersionRef> versions;
  std::vector<FtbLink> links;
  static constexpr ipc::RecordSpec kSpec{"ftb", "FtbPackDetail"};
  static constexpr auto kFields = std::tuple(
      field("id", &FtbPackDetail::id).defaulted(), field("name", &FtbPackDetail::name).defaulted(),
      field("synopsis", &FtbPackDetail::synopsis).defaulted(),
      field("description", &FtbPackDetail::description).defaulted(),
      field("art", &FtbPackDetail::art).defaulted(),
      field("authors", &FtbPackDetail::authors).defaulted(),
      field("installs", &FtbPackDetail::installs).defaulted(),
      field("versions", &FtbPackDetail::versions).defaulted(),
      field("links", &FtbPackDetail::links).defaulted());
};

struct FtbCfRef {
  std::uint64_t project = 0;
  std::uint64_t file = 0;
  static constexpr ipc::RecordSpec kSpec{"ftb", "FtbCfRef"};
  static constexpr auto kFields = std::tuple(field("project", &FtbCfRef::project).defaulted(),
                                             field("file", &FtbCfRef::file).defaulted());
};

// Since absent keys pass the read, url and sha1 may be empty strings; code that downloads or
// verifies a file has to test for that first.
struct FtbFile {
  std::uint64_t id = 0;
  std::string name;
  std::string path;
  std::string url;
  std::string sha1;
  // A double holds whole numbers exactly up to 2 to the power of 53.
  double size = 0;
  std::string type;
  bool clientonly = false;
  bool serveronly = false;
  bool optional = false;
  // Empty when the key is absent or null. An object without its own keys still gives a value, with
  // project and file both 0, so has_value() alone does not prove that the ids are usable.
  std::optional<FtbCfRef> curseforge;
  static constexpr ipc::RecordSpec kSpec{"ftb", "FtbFile"};
  static constexpr auto kFields = std::tuple(
      field("id", &FtbFile::id).defaulted(), field("name", &FtbFile::name).defaulted(),
      field("path", &FtbFile::path).defaulted(), field("url", &FtbFile::url).defaulted(),
      field("sha1", &FtbFile::sha1).defaulted(), field("size", &FtbFile::size).defaulted(),
      field("type", &FtbFile::type).defaulted(),
      field("clientonly", &FtbFile::clientonly).defaulted(),
      field("serveronly", &FtbFile::serveronly).defaulted(),
      field("optional", &FtbFile::optional).defaulted(),
      field("curseforge", &FtbFile::curseforge));
};

// The version manifest.
struct FtbVersion {
  // An empty list may mean a version without files or an answer without the key.
  std::vector<FtbFile> files;
  std::vector<FtbTarget> targets;
  static constexpr ipc::RecordSpec kSpec{"ftb", "FtbVersion"};
  static constexpr auto kFields = std::tuple(field("files", &FtbVersion::files).defaulted(),
                                             field("targets", &FtbVersion::targets).defaulted());
};

// Both id lists ask for this many packs.
inline constexpr std::uint32_t kFtbListSize = 200;

// The builders join base as it is and add their own slash after it, so base must not end in one,
// or the path would hold two in a row.
std::string ftb_pack_url(std::string_view base, std::uint64_t pack_id);
std::string ftb_version_url(std::string_view base, std::uint64_t pack_id, std::uint64_t version_id);
// The popular list for a blank query, else the search with the query as given, encoded.
std::string ftb_list_url(std::string_view base, std::string_view query);

// Failures of the getters come back in the Result, so a caller can tell a failed request from an
// answer whose fields are merely empty.
Result<FtbPackDetail> ftb_get_pack(std::string_view base, std::uint64_t pack_id);
Result<FtbSearchResp> ftb_get_list(std::string_view base, std::string_view query);
Result<FtbVersion> ftb_get_version(std::string_view base, std::uint64_t pack_id,
                                   std::uint64_t version_id);

}  // namespace quarnel::mods::modpack
