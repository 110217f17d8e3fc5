#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "error/error.hpp"
#include "versions/loaders.hpp"
#include "versions/version_json.hpp"

// What this subsystem needs of the Forge and NeoForge installation. The installation fills these
// in at start-up; until it does, Forge and NeoForge are reported as offering nothing.
namespace quarnel::versions {

struct ForgeHooks {
  // Builds newest first, at most one marked stable; the installation's own errors.
  std::function<Result<std::vector<LoaderVersion>>(const std::string& mc_version, bool neoforge)>
      list_versions;
  // Obtains and checks the installer, does its own work, and answers its version.json.
  std::function<Result<VersionDetails>(core::App& app, const std::string& mc_version,
                                       const std::string& loader_version, bool neoforge)>
      install;
  // Runs the installer's client-side processors for an installed version.
  std::function<Result<void>(core::App& app, const std::string& version_id,
                             const std::string& loader_version, const std::string& mc_version,
                             const std::string& main_class, bool neoforge)>
      run_processors;
};

// The hooks in use; replace_forge_hooks returns the previous set (tests put it back).
ForgeHooks forge_hooks();
ForgeHooks replace_forge_hooks(ForgeHooks hooks);

inline constexpr const char* kLaunchWrapperMain = "net.minecraft.launchwrapper.Launch";

}  // namespace quarnel::versions
