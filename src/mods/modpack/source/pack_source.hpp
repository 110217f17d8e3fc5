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
#include "mods/modpack/schema/records.hpp"

// One interface over every modpack catalogue, so the modpack commands never branch on the
// catalogue themselves. Each operation but `caps` blocks its thread; callers run them off the
// IPC thread.
namespace quarnel::mods::modpack {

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
