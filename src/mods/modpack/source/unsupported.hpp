#pragma once

#include <string_view>

#include "mods/modpack/source/pack_source.hpp"

namespace quarnel::mods::modpack {

// The source of catalogues without modpacks (Hangar, VanillaTweaks): every operation but
// `caps` refuses at once with ModsPlatformUnsupported naming the source, without any I/O.
class UnsupportedPackSource : public PackSource {
 public:
  explicit UnsupportedPackSource(ModSource source) : source_(source) {}

  SourceCaps caps() const override { return {}; }
  Result<ModpackSearchPage> search(const std::string&, std::uint32_t,
                                   const std::optional<std::string>&,
                                   std::optional<instances::LoaderKind>, ModpackSort,
                                   std::uint32_t) override;
  Result<std::vector<ModpackVersionEntry>> versions(const std::string&) override;
  Result<ModpackProject> project(const std::string&) override;
  Result<std::string> stage(const data_root::DataRoot&, const std::string&,
                            const std::string&) override;
  Result<instances::ModpackHit> resolve(const std::string&) override;

 private:
  ModSource source_;
};

}  // namespace quarnel::mods::modpack

namespace quarnel::mods {

// Another launcher's own skin-and-cape mod, by file name: "tl_skin_cape" at its start, ASCII
// case ignored.
bool is_skin_cape_mod(std::string_view filename);

}  // namespace quarnel::mods
