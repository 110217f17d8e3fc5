/*
 * Installs a loader build for a game version and returns the version record needed to launch it.
 * install_forge fetches the installer and reads its profile, then takes one of two ways: a legacy
 * installer has its jar copied into the libraries folder, while a newer one supplies version.json
 * and has its processors run. install_forge_hooks hands these functions to the versions code,
 * which names the flavor with a bool.
 */
#include "forge/install.hpp"

#include <fmt/format.h>

#include <system_error>

#include "forge/installer.hpp"
#include "forge/installer_files.hpp"
#include "forge/processors.hpp"
#include "verify/install_profile.hpp"
#include "verify/memory_zip.hpp"
#include "versions/acquire.hpp"
#include "versions/forge_hooks.hpp"
#include "versions/ids.hpp"

namespace quarnel::forge {

namespace fs = std::filesystem;

namespace {

ForgeFlavor flavor_of(bool neoforge) {
  return neoforge ? ForgeFlavor::NeoForge : ForgeFlavor::Forge;
}

// Puts the loader version before the game version, as in forge-47.2.0-1.20.1, the reverse of the
// order in Forge's Maven versions.
std::string version_id(ForgeFlavor flavor, const std::string& mc, const std::string& fv) {
  return fmt::format("{}-{}-{}", flavor_text(flavor), fv, mc);
}

// Reads the record, the jar and the target path before writing, so a bad installer fails without
// leaving a jar behind. No processors run on this way.
Result<versions::VersionDetails> install_legacy(core::App& app, const util::Json& profile,
                                                std::string_view installer, const std::string& mc,
                                                const std::string& fv) {
  auto record = legacy_version_info(profile, mc, fv);
  if (!record) return record;
  auto jar = legacy_universal_jar(profile, installer, mc, fv);
  if (!jar) return error::fail(std::move(jar.error()));
  const auto install = profile.find("install");
  const auto path = install->find("path");
  if (path == install->end() || !path->is_string())
    return error::fail(installer_corrupted(mc, fv, "missing install.path"));
  auto rel = legacy_install_path(path->get<std::string>(), mc, fv);
  if (!rel) return error::fail(std::move(rel.error()));
  // The path from the profile has first gone through legacy_install_path, which can refuse it, and
  // is then joined below the libraries folder.
  const fs::path target = app.data_root().libraries_dir() / fs::path(*rel);
  if (auto written = write_replacing(target, *jar); !written)
    return error::fail(std::move(written.error()));
  return record;
}

Result<versions::VersionDetails> installer_version_json(std::string_view installer,
                                                        const std::string& mc,
                                                        const std::string& fv) {
  auto zip = verify::MemoryZip::open(installer);
  if (!zip) return error::fail(installer_corrupted(mc, fv, "zip: " + zip.error()));
  auto bytes = zip->read("version.json");
  if (!bytes)
    return error::fail(installer_corrupted(mc, fv, "read version.json: " + bytes.error()));
  // A successful read can still hold nothing, which means the archive has no such entry; a failed
  // read was handled above.
  if (!*bytes) return error::fail(installer_corrupted(mc, fv, "missing /version.json"));
  auto record = versions::parse_version_details(**bytes);
  if (!record)
    return error::fail(installer_corrupted(mc, fv, "parse version.json: " + record.error()));
  // The parser's error is plain text, so its result can't be returned as it is and the record is
  // moved out.
  return std::move(*record);
}

}  // namespace

Result<versions::VersionDetails> install_forge(core::App& app, ForgeFlavor flavor,
                                               const std::string& mc, const std::string& fv) {
  auto installer = fetch_forge_installer(app, flavor, mc, fv);
  if (!installer) return error::fail(std::move(installer.error()));
  auto value = verify::read_install_profile(*installer);
  if (!value) return error::fail(installer_corrupted(mc, fv, value.error()));
  // Decided before the next parser runs, since that one reads the newer profile form.
  if (installer_generation(*value) == InstallerGeneration::Legacy)
    return install_legacy(app, *value, *installer, mc, fv);
  // The parser takes text, so the JSON value already read is written out again.
  auto profile = verify::parse_install_profile_v2(util::dump_compact(*value));
  if (!profile) {
    // Rebuilds the error with this game and loader version and keeps just its details; other
    // errors pass through unchanged.
    if (auto* corrupted = profile.error().get<error::variants::ForgeInstallerCorrupted>())
      return error::fail(installer_corrupted(mc, fv, corrupted->details));
    return error::fail(std::move(profile.error()));
  }
  // Read before the processors start, so a broken version.json stops the install early.
  auto record = installer_version_json(*installer, mc, fv);
  if (!record) return record;
  const ProcessorRequest request{version_id(flavor, mc, fv), flavor, fv, mc};
  if (auto ran = ensure_processor_outputs(app, request, *installer, *profile); !ran)
    return error::fail(std::move(ran.error()));
  return record;
}

void install_forge_hooks() {
  versions::ForgeHooks hooks;
  hooks.list_versions = [](const std::string& mc, bool neoforge) {
    return list_forge_versions(mc, flavor_of(neoforge));
  };
  hooks.install = [](core::App& app, const std::string& mc, const std::string& fv, bool neoforge) {
    return install_forge(app, flavor_of(neoforge), mc, fv);
  };
  // Takes fv before mc, whereas the install hook takes mc first. Both are strings, so swapping
  // them would still compile. The id comes from the caller instead of version_id.
  hooks.run_processors = [](core::App& app, const std::string& id, const std::string& fv,
                            const std::string& mc, const std::string& main_class, bool neoforge) {
    const ProcessorRequest request{id, flavor_of(neoforge), fv, mc};
    return run_forge_processors(app, request, main_class);
  };
  versions::replace_forge_hooks(std::move(hooks));
}

}  // namespace quarnel::forge
