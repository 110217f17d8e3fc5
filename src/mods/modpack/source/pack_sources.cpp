#include "mods/modpack/source/endpoints.hpp"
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
    case ModSource::Ftb:
    case ModSource::Atlauncher:
      // Not connected yet: refused like a catalogue without modpacks.
    case ModSource::Hangar:
    case ModSource::VanillaTweaks:
      break;
  }
  return std::make_unique<UnsupportedPackSource>(source);
}

}  // namespace quarnel::mods::modpack
