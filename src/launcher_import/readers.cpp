/*
 * Holds what the launcher readers have in common: where to look by default, how to walk a folder
 * of instances, and how to guess a loader from mods. The default folders come from one list built
 * from the environment, and filtered_default_roots narrows it with a predicate. A new default
 * folder therefore has to be added to that list and also satisfy the matching filter. Nothing is
 * cached, so a changed variable or folder shows in the next call.
 */
#include "launcher_import/readers.hpp"

#include <cstdlib>

#include "instances/content/content_survey.hpp"
#include "launcher_import/common.hpp"
#include "mods/local/jar_meta.hpp"
#include "util/utf8.hpp"

namespace quarnel::launcher_import {

namespace {

// A variable that is unset, empty or not UTF-8 gives nothing.
std::optional<std::string> env_text(const char* name) {
  const char* raw = std::getenv(name);
  if (!raw || !*raw || !util::valid_utf8(raw)) return std::nullopt;
  return std::string(raw);
}

// A relative value is ignored, as the XDG rules demand: XDG_DATA_HOME "data" with HOME "/h" gives
// "/h/.local/share". Without a usable HOME either, there is no base.
std::optional<fs::path> xdg_base(const char* var, const char* fallback) {
  if (auto v = env_text(var); v && v->starts_with('/')) return fs::path(*v);
  if (auto home = env_text("HOME")) return fs::path(*home) / fallback;
  return std::nullopt;
}

// Compares the exact spelling of the last component. A path ending in a slash has an empty one and
// matches no name.
bool last_is(const fs::path& p, std::string_view name) { return p.filename().native() == name; }

// Unicode lower-casing agrees with ASCII lower-casing for the ASCII needles searched here.
bool lower_contains(const fs::path& p, std::string_view needle) {
  return ascii_lower(lossy_text(p.native())).find(needle) != std::string::npos;
}

}  // namespace

// Only builds paths; whether they exist is left to whoever lists them. A base that cannot be found
// drops its own group and leaves the others.
std::vector<fs::path> rorodozu_default_root() {
  std::vector<fs::path> out;
  if (auto data = xdg_base("XDG_DATA_HOME", ".local/share")) {
    for (const char* rel :
         {"PrismLauncher/instances", "multimc/instances", "PolyMC/instances",
          "atlauncher/instances", "ModrinthApp/profiles", "com.modrinth.theseus/profiles"}) {
      out.push_back(*data / rel);
    }
  }
  if (auto config = xdg_base("XDG_CONFIG_HOME", ".config"))
    out.push_back(*config / "xmcl/instances");
  if (auto home = env_text("HOME")) {
    const fs::path h(*home);
    out.push_back(h / ".minecraft");
    out.push_back(h / "curseforge/minecraft/Instances");
    out.push_back(h / ".minecraftx/instances");
  }
  return out;
}

// "instances" alone is shared by several launchers, so another part of the path has to name this
// one: "multimc/instances" passes, while "atlauncher/instances" does not on its own.
bool roots_filter_prism(const fs::path& p) {
  return last_is(p, "instances") && (lower_contains(p, "prism") || lower_contains(p, "multimc") ||
                                     lower_contains(p, "polymc"));
}
bool roots_filter_atlauncher(const fs::path& p) {
  return lower_contains(p, "atlauncher") && last_is(p, "instances");
}
bool roots_filter_modrinth(const fs::path& p) {
  return last_is(p, "profiles") &&
         (lower_contains(p, "modrinthapp") || lower_contains(p, "theseus"));
}
bool roots_filter_curseforge(const fs::path& p) {
  // The capital "I" matters, since last_is heeds case; it matches the spelling in
  // rorodozu_default_root.
  return lower_contains(p, "curseforge") && last_is(p, "Instances");
}
bool roots_filter_xmcl(const fs::path& p) {
  return last_is(p, "instances") && (lower_contains(p, "xmcl") || lower_contains(p, ".minecraftx"));
}
bool is_game_folder_root(const fs::path& p) {
  return last_is(p, ".minecraft") || last_is(p, "minecraft");
}

std::vector<fs::path> filtered_default_roots(bool (*keep)(const fs::path&)) {
  std::vector<fs::path> out;
  for (const fs::path& p : rorodozu_default_root()) {
    if (keep(p)) out.push_back(p);
  }
  return out;
}

// A data folder the user moved is named in the "root" file of the xmcl configuration. It goes
// ahead of the usual places, and is ignored unless it is an absolute path.
std::vector<fs::path> xmcl_default_roots() {
  std::vector<fs::path> out;
  if (auto config = xdg_base("XDG_CONFIG_HOME", ".config")) {
    if (auto text = read_utf8_file(*config / "xmcl" / "root")) {
      const std::string_view trimmed = util::trim_white_space(*text);
      if (trimmed.starts_with('/')) out.push_back(fs::path(std::string(trimmed)) / "instances");
    }
  }
  for (fs::path& p : filtered_default_roots(roots_filter_xmcl)) out.push_back(std::move(p));
  // Keeps the first of equal paths and their order. A "root" file that names the ".minecraftx"
  // folder in HOME would otherwise list its instances twice.
  std::vector<fs::path> unique;
  for (const fs::path& p : out) {
    bool seen = false;
    for (const fs::path& q : unique) seen = seen || q == p;
    if (!seen) unique.push_back(p);
  }
  return unique;
}

std::vector<ForeignInstance> scan_instance_root(const RorodozuReader& reader,
                                                const fs::path& root) {
  std::vector<ForeignInstance> out;
  auto entries = list_folder(root);
  if (!entries) return out;
  for (const fs::directory_entry& entry : *entries) {
    if (!is_folder_at(entry.path()) || !reader.looks_like(entry.path())) continue;
    // A folder that looks right but cannot be read is left out without a message, so one damaged
    // instance does not hide the others.
    if (auto found = reader.read(entry.path())) out.push_back(std::move(*found));
  }
  return out;
}

std::vector<std::unique_ptr<RorodozuReader>> reader_registry() {
  std::vector<std::unique_ptr<RorodozuReader>> out;
  out.push_back(make_multimc_reader());
  out.push_back(make_official_reader());
  out.push_back(make_curseforge_reader());
  out.push_back(make_atlauncher_reader());
  out.push_back(make_modrinth_reader());
  out.push_back(make_xmcl_reader());
  return out;
}

// Each jar that clearly belongs to one family casts one vote. The family is settled first and the
// loader within it second.
std::optional<LoaderKind> detect_loader_from_mods(const fs::path& mods_folder) {
  auto entries = list_folder(mods_folder);
  if (!entries) return std::nullopt;
  int quilt = 0, fabric = 0, neoforge = 0, forge = 0, examined = 0;
  for (const fs::directory_entry& entry : *entries) {
    // Bounds the work on big folders. The test comes before the count, so up to 25 jars with
    // readable metadata are examined; jars without any are not counted.
    if (examined > 24) break;
    if (entry.path().extension().native() != ".jar") continue;
    auto meta = mods::local::jar_loader_family(entry.path());
    if (!meta) continue;
    ++examined;
    // A jar of both families, or of none, casts no vote.
    if (meta->families.size() != 1) continue;
    const std::string label = meta->loader_label.value_or("");
    if (meta->families.front() == mods::local::LoaderFamily::Forge) {
      // A jar without a label votes for the plain member of its family, Forge here and Fabric
      // below.
      ++(label == "NeoForge" ? neoforge : forge);
    } else {
      ++(label == "Quilt" ? quilt : fabric);
    }
  }
  const int fabric_family = quilt + fabric;
  const int forge_family = neoforge + forge;
  // A tie, including 0 to 0 for an empty folder, gives no answer. With 3 Quilt, 3 Fabric and 5
  // Forge jars the families stand 6 to 5, and as Quilt does not exceed Fabric the result is
  // Fabric, although Forge has the most jars.
  if (fabric_family == forge_family) return std::nullopt;
  if (fabric_family > forge_family) return quilt > fabric ? LoaderKind::Quilt : LoaderKind::Fabric;
  return neoforge > forge ? LoaderKind::NeoForge : LoaderKind::Forge;
}

}  // namespace quarnel::launcher_import
