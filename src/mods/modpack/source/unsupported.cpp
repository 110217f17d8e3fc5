/*
 * Answers pack requests for a catalogue that has no packs. Each of the five request methods
 * ignores its arguments and hands the stored source to one helper, which builds the error. A
 * second, unrelated function tests a mod's file name for a fixed prefix.
 */
#include "mods/modpack/source/unsupported.hpp"

#include "util/ascii.hpp"

namespace quarnel::mods::modpack {

namespace {

// The unexpected value converts to a failed Result of whichever type the caller returns, so one
// helper serves five signatures.
tl::unexpected<Error> refused(ModSource source) {
  return error::fail(error::variants::ModsPlatformUnsupported{.platform = source});
}

}  // namespace

Result<ModpackSearchPage> UnsupportedPackSource::search(const std::string&, std::uint32_t,
                                                        const std::optional<std::string>&,
                                                        std::optional<instances::LoaderKind>,
                                                        ModpackSort, std::uint32_t) {
  return refused(source_);
}
Result<std::vector<ModpackVersionEntry>> UnsupportedPackSource::versions(const std::string&) {
  return refused(source_);
}
Result<ModpackProject> UnsupportedPackSource::project(const std::string&) {
  return refused(source_);
}
Result<std::string> UnsupportedPackSource::stage(const data_root::DataRoot&, const std::string&,
                                                 const std::string&) {
  return refused(source_);
}
Result<instances::ModpackHit> UnsupportedPackSource::resolve(const std::string&) {
  return refused(source_);
}

}  // namespace quarnel::mods::modpack

namespace quarnel::mods {

bool is_skin_cape_mod(std::string_view filename) {
  // Twelve characters long: "TL_Skin_Cape_Forge_1.12.jar" is cut to "TL_Skin_Cape", lowered and
  // found equal. What follows the prefix does not matter.
  constexpr std::string_view kPrefix = "tl_skin_cape";
  return filename.size() >= kPrefix.size() &&
         util::ascii_lower(filename.substr(0, kPrefix.size())) == kPrefix;
}

}  // namespace quarnel::mods
