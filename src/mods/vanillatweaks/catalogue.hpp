#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "mods/catalogues/platform.hpp"

// VanillaTweaks, a service that builds datapacks on demand: the release line (family) a game
// version belongs to, a family's catalogue of packs, and the catalogue interface over it, whose
// only real operation is a pack's current build. A pack is "<category>/<name>"; a release of it
// is its plain version text; there are no ids and no hashes.
namespace quarnel::mods::vanillatweaks {

inline constexpr std::string_view kDefaultBase = "https://vanillatweaks.net";

struct VtPack {
  std::string name;
  std::string display;
  std::string version;
  std::string description;
  std::vector<std::string> incompatible;
  friend bool operator==(const VtPack&, const VtPack&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::datapacks::vanillatweaks", "VtPack",
                                         " One pack of a VanillaTweaks catalogue."};
  static constexpr auto kFields = std::tuple(
      ipc::field("name", &VtPack::name), ipc::field("display", &VtPack::display),
      ipc::field("version", &VtPack::version)
          .doc(" Plain version text; no version id exists, the text is the whole identity of a release."),
      ipc::field("description", &VtPack::description).defaulted(),
      ipc::field("incompatible", &VtPack::incompatible)
          .defaulted()
          .doc(" Packs this one conflicts with, by their `name`, not their `display`."));
};

struct VtCategory {
  std::string category;
  std::vector<VtPack> packs;
  friend bool operator==(const VtCategory&, const VtCategory&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::datapacks::vanillatweaks", "VtCategory"};
  static constexpr auto kFields =
      std::tuple(ipc::field("category", &VtCategory::category), ipc::field("packs", &VtCategory::packs));
};

struct VtCatalogue {
  std::string version_name;
  std::vector<VtCategory> categories;
  friend bool operator==(const VtCatalogue&, const VtCatalogue&) = default;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::datapacks::vanillatweaks", "VtCatalogue",
                                         " One release line's VanillaTweaks packs, as the service lists them."};
  static constexpr auto kFields =
      std::tuple(ipc::field("version_name", &VtCatalogue::version_name).wire("versionName").defaulted(),
                 ipc::field("categories", &VtCatalogue::categories));
};

// "1.21" for 1.21.4, none for versions without datapacks or a numeric major.minor.
std::optional<std::string> version_prefix_key(std::string_view mc_version);

struct VtClient {
  std::string base = std::string(kDefaultBase);
};

Result<VtCatalogue> vt_fetch_catalogue(const VtClient& client, std::string_view family);

// "<name> v<version>.zip"
std::string vt_pack_file_name(const VtPack& pack);

class VanillaTweaksPlatform : public ModPlatform {
 public:
  explicit VanillaTweaksPlatform(std::optional<std::string> base = std::nullopt) : base_(std::move(base)) {}
  ModSource source() const override { return ModSource::VanillaTweaks; }
  Result<ModSearchPage> search(const ModSearchQuery&) override;
  Result<ModProject> project(const std::string&) override;
  Result<std::vector<ModVersion>> versions(const std::string&, const OptText&, OptLoader) override;
  Result<ResolvedDeps> resolve_deps(const ModVersion&, const OptText&, OptLoader) override;
  Result<std::vector<ModVersion>> plugin_versions(const std::string&, const OptText&,
                                                  std::span<const std::string>) override;
  // Zero or one build: the pack's current version for the game version's family.
  Result<std::vector<ModVersion>> datapack_versions(const std::string& project_id, const OptText& mc_version) override;

 private:
  std::optional<std::string> base_;
};

Result<VtCatalogue> vt_catalogue(std::string mc_version);

}  // namespace quarnel::mods::vanillatweaks
