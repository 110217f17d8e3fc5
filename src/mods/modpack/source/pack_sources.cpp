/*
 * Builds the object that serves a catalogue: a switch over the requested ModSource picks the
 * implementation, and the overload without endpoints runs the same switch with default-constructed
 * ones.
 */
#include "mods/modpack/source/atlauncher.hpp"
#include "mods/modpack/source/curseforge.hpp"
#include "mods/modpack/source/endpoints.hpp"
#include "mods/modpack/source/ftb.hpp"
#include "mods/modpack/source/modrinth.hpp"
#include "mods/modpack/source/pack_source.hpp"
#include "mods/modpack/source/unsupported.hpp"

namespace quarnel::mods::modpack {

std::unique_ptr<PackSource> pack_source_for(ModSource source) {
  return pack_source_for(source, ModpackEndpoints{});
}

std::unique_ptr<PackSource> pack_source_for(ModSource source, const ModpackEndpoints& endpoints) {
  switch (source) {
    case ModSource::Modrinth:
      return std::make_unique<ModrinthPackSource>(endpoints);
    case ModSource::Curseforge:
      return curseforge_pack_source(endpoints);
    case ModSource::Ftb:
      return ftb_pack_source(endpoints);
    case ModSource::Atlauncher:
      return atlauncher_pack_source(endpoints);
    // Named instead of put under a default label, so a compiler that checks enum switches can
    // report a new ModSource left without a case.
    case ModSource::Hangar:
    case ModSource::VanillaTweaks:
      break;
  }
  return std::make_unique<UnsupportedPackSource>(source);
}

}  // namespace quarnel::mods::modpack
