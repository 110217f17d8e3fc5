#include "mods/catalogues/platform.hpp"

#include <mutex>

#include "mods/catalogues/curseforge.hpp"
#include "mods/catalogues/hangar.hpp"
#include "mods/catalogues/modrinth.hpp"
#include "mods/vanillatweaks/catalogue.hpp"

namespace quarnel::mods {

namespace v = error::variants;

Result<std::vector<ModSummary>> ModPlatform::summaries(std::span<const std::string> project_ids) {
  std::vector<ModSummary> out;
  for (const auto& id : project_ids) {
    if (auto p = project(id)) out.push_back(std::move(p->summary));
  }
  return out;
}

Result<std::vector<ModVersion>> ModPlatform::versions_by_ids(std::span<const std::string>) {
  return std::vector<ModVersion>{};
}

Result<std::vector<ModVersion>> ModPlatform::plugin_versions(const std::string&, const OptText&,
                                                             std::span<const std::string>) {
  return std::vector<ModVersion>{};
}

Result<std::vector<ModVersion>> ModPlatform::datapack_versions(const std::string&,
                                                               const OptText&) {
  return std::vector<ModVersion>{};
}

Result<ChangelogResult> ModPlatform::changelog(const std::string&, const std::string&,
                                               const OptText&) {
  return error::fail(v::ChangelogUnsupported{});
}

namespace {

Error unsupported(ModSource source) { return v::ModsPlatformUnsupported{.platform = source}; }

std::mutex& key_source_mutex() {
  static std::mutex m;
  return m;
}
CurseForgeKeySource& key_source_slot() {
  static CurseForgeKeySource source;
  return source;
}

}  // namespace

Result<ModSearchPage> UnsupportedClient::search(const ModSearchQuery&) {
  return error::fail(unsupported(source_));
}
Result<ModProject> UnsupportedClient::project(const std::string&) {
  return error::fail(unsupported(source_));
}
Result<std::vector<ModVersion>> UnsupportedClient::versions(const std::string&, const OptText&,
                                                            OptLoader) {
  return error::fail(unsupported(source_));
}
Result<ResolvedDeps> UnsupportedClient::resolve_deps(const ModVersion&, const OptText&,
                                                     OptLoader) {
  return error::fail(unsupported(source_));
}
Result<std::vector<ModVersion>> UnsupportedClient::plugin_versions(const std::string&,
                                                                   const OptText&,
                                                                   std::span<const std::string>) {
  return error::fail(unsupported(source_));
}

void set_curseforge_key_source(CurseForgeKeySource source) {
  std::lock_guard lock(key_source_mutex());
  key_source_slot() = std::move(source);
}

CurseForgeKeySource curseforge_key_source() {
  std::lock_guard lock(key_source_mutex());
  return key_source_slot();
}

std::unique_ptr<ModPlatform> platform_for(ModSource source) {
  switch (source) {
    case ModSource::Modrinth:
      return std::make_unique<ModrinthClient>(std::string(kModrinthApi));
    case ModSource::Curseforge: {
      const auto keys = curseforge_key_source();
      std::optional<std::string> key = keys.current ? keys.current() : std::nullopt;
      return std::make_unique<CurseForgeClient>(std::string(kCurseForgeApi), std::move(key));
    }
    case ModSource::Ftb:
    case ModSource::Atlauncher:
      return std::make_unique<UnsupportedClient>(source);
    case ModSource::Hangar:
      return std::make_unique<HangarClient>(std::string(kHangarApi));
    case ModSource::VanillaTweaks:
      return std::make_unique<vanillatweaks::VanillaTweaksPlatform>();
  }
  return std::make_unique<UnsupportedClient>(source);
}

std::string_view source_log_name(ModSource source) { return util::enum_name(source); }

std::string_view source_word(ModSource source) { return util::to_token(source); }

}  // namespace quarnel::mods
