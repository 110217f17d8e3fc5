// A mod jar as the user or a catalogue hands it over: its descriptors, loader facts, declared
// side, nested jars and mandatory dependency ids. None may crash or hold more than the caps
// allow, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mods/compat/platform_verdict.hpp"
#include "mods/local/descriptors.hpp"
#include "mods/local/jar_meta.hpp"
#include "mods/local/probes.hpp"
#include "mods/repair/plan_builder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel::mods::local;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)read_jar_descriptor(bytes);
  (void)read_jar_in_jar_provided(bytes);
  (void)read_nested_provided(bytes);
  if (auto read = read_jar_descriptor(bytes)) {
    for (auto loader : {quarnel::instances::LoaderKind::Forge, quarnel::instances::LoaderKind::Quilt})
      (void)quarnel::mods::compat::platform_verdict(*read, {"1.20.1", loader, "47.2.16", true});
  }
  (void)read_jar_meta(bytes);
  (void)read_environment(bytes);
  (void)jar_is_connector(bytes);
  (void)quarnel::mods::repair::read_jar_dependency_ids(bytes);
  // The same bytes as one TOML descriptor, which the lenient scan reads when it does not parse.
  ManifestDeps deps;
  read_toml_descriptor(bytes, DescriptorSource::ModsToml, bytes, deps);
  return 0;
}
