/*
 * Produces the compact JSON text of a pack summary through its codec and an ordered JSON object.
 */
#include "mods/modpack/schema/records.hpp"

#include "util/json.hpp"

namespace quarnel::mods::modpack {

std::string serialize_modpack_summary(const ModpackSummary& summary) {
  util::OrderedJson json;
  ipc::Codec<ModpackSummary>::write(json, summary);
  return util::dump_compact(json);
}

}  // namespace quarnel::mods::modpack
