#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "model/loader_kind.hpp"
#include "model/mod_source.hpp"
#include "mods/catalogues/changelog.hpp"
#include "mods/catalogues/mod_version.hpp"
#include "mods/catalogues/search.hpp"
#include "mods/install/install_plan.hpp"

// One interface over every online catalogue. Each operation blocks its thread while it asks
// the catalogue, so callers run it off the IPC thread.
namespace quarnel::mods {

using OptText = std::optional<std::string>;
using OptLoader = std::optional<instances::LoaderKind>;

class ModPlatform {
 public:
  virtual ~ModPlatform() = default;

  virtual ModSource source() const = 0;

  virtual Result<ModSearchPage> search(const ModSearchQuery& query) = 0;
  virtual Result<ModProject> project(const std::string& project_id) = 0;
  virtual Result<std::vector<ModVersion>> versions(const std::string& project_id,
                                                   const OptText& mc_version,
                                                   OptLoader loader) = 0;
  virtual Result<ResolvedDeps> resolve_deps(const ModVersion& build, const OptText& mc_version,
                                            OptLoader loader) = 0;

  // Asks `project` for each id in turn and keeps the summaries that came back; never fails.
  virtual Result<std::vector<ModSummary>> summaries(std::span<const std::string> project_ids);
  virtual Result<std::vector<ModVersion>> versions_by_ids(std::span<const std::string> ids);
  virtual Result<std::vector<ModVersion>> plugin_versions(const std::string& project_id,
                                                          const OptText& mc_version,
                                                          std::span<const std::string> slugs);
  virtual Result<std::vector<ModVersion>> datapack_versions(const std::string& project_id,
                                                            const OptText& mc_version);
  virtual Result<ChangelogResult> changelog(const std::string& project_id,
                                            const std::string& target_version_id,
                                            const OptText& base_version_id);
};

// Where the CurseForge client gets the user's key, and what it does when CurseForge refuses
// it. Until a key store is plugged in there is no key and nothing to clear.
struct CurseForgeKeySource {
  std::function<std::optional<std::string>()> current;
  std::function<Result<void>()> clear;
};
void set_curseforge_key_source(CurseForgeKeySource source);
CurseForgeKeySource curseforge_key_source();

// The base addresses of the catalogue APIs.
inline constexpr std::string_view kModrinthApi = "https://api.modrinth.com";
inline constexpr std::string_view kCurseForgeApi = "https://api.curseforge.com";
inline constexpr std::string_view kHangarApi = "https://hangar.papermc.io";

// A new client for the catalogue; no network work, never fails.
std::unique_ptr<ModPlatform> platform_for(ModSource source);

// Serves catalogues without a mod browser (FTB, ATLauncher) and VanillaTweaks until its own
// client arrives: the five core operations refuse, the rest take the defaults.
class UnsupportedClient : public ModPlatform {
 public:
  explicit UnsupportedClient(ModSource source) : source_(source) {}
  ModSource source() const override { return source_; }
  Result<ModSearchPage> search(const ModSearchQuery&) override;
  Result<ModProject> project(const std::string&) override;
  Result<std::vector<ModVersion>> versions(const std::string&, const OptText&,
                                           OptLoader) override;
  Result<ResolvedDeps> resolve_deps(const ModVersion&, const OptText&, OptLoader) override;
  Result<std::vector<ModVersion>> plugin_versions(const std::string&, const OptText&,
                                                  std::span<const std::string>) override;

 private:
  ModSource source_;
};

// The display name of a source in log lines ("Modrinth", "Curseforge", ...).
std::string_view source_log_name(ModSource source);
// The word errors carry ("modrinth", "curseforge", ...).
std::string_view source_word(ModSource source);

}  // namespace quarnel::mods
