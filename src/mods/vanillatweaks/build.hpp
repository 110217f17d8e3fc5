#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "mods/vanillatweaks/catalogue.hpp"

// Having the service build a selection of packs and taking the pack files out of the bundle it
// links to. Everything stays in memory; the callers place the files.
namespace quarnel::mods::vanillatweaks {

// Pairs of a category and the names of the packs chosen in it, in the order the user chose.
using VtSelection = std::vector<std::pair<std::string, std::vector<std::string>>>;

struct VtPackFile {
  std::string filename;  // the entry's last path component, as the service wrote it
  std::string bytes;
};

// The service's answer to a build request; every member may be absent.
struct VtBuildReply {
  std::string status;
  std::string link;
  std::string message;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::datapacks::vanillatweaks", "VtBuildReply"};
  static constexpr auto kFields = std::tuple(ipc::field("status", &VtBuildReply::status).defaulted(),
                                             ipc::field("link", &VtBuildReply::link).defaulted(),
                                             ipc::field("message", &VtBuildReply::message).defaulted());
};

// The whole bundle; it holds one archive per selected pack.
inline constexpr std::uint64_t kBundleLimit = 2'147'483'648;
// One pack taken out of the bundle: the datapack library's own cap.
inline constexpr std::uint64_t kBundleEntryCap = 268'435'456;

// "packs=<JSON object of category to names, keys in byte order>&version=<family>", both
// percent-encoded (a space is %20).
Result<std::string> vt_form_body(const VtSelection& selection, std::string_view family);

// The reply read strictly: no member twice, nothing after the value.
Result<VtBuildReply> vt_read_build_reply(std::string_view body);

// Every ".zip" entry of the bundle (any letter case), in archive order; folders and loose files
// are skipped, and so are entries that cannot be read, each with a log line.
Result<std::vector<VtPackFile>> vt_extract_bundle(std::string_view bundle);

// Builds `selection` for `family` and downloads its bundle; `bundle_limit` is the bundle cap.
Result<std::vector<VtPackFile>> vt_build_and_download(const VtClient& client, std::string_view family,
                                                      const VtSelection& selection,
                                                      std::uint64_t bundle_limit = kBundleLimit);

// Rebuilds one pack ("<category>/<name>") on the default service: the first pack file of its
// bundle.
Result<VtPackFile> download_vt_pack(std::string_view family, std::string_view pack_id);

}  // namespace quarnel::mods::vanillatweaks
