/*
 * Translates between version ids, their parts and their files on disk. An instance's loader,
 * loader version and game version are joined into one id, and such an id can be split again into
 * loader version, family and game version. Because both versions may contain dashes, the split
 * relies on what each part looks like. The path helpers come in pairs: one only joins names, the
 * other checks the id against the versions folder first.
 */
#include "versions/ids.hpp"

#include "versions/paths.hpp"

namespace quarnel::versions {

namespace fs = std::filesystem;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Accepts texts such as "1.20.4", "24w14a" and "b1.7.3", and turns down "0.15.7". The length check
// comes first because `v[2]` is read below.
bool looks_like_game_version(std::string_view v) {
  if (v.size() < 3) return false;
  if (v.starts_with("1.") && is_digit(v[2])) return true;
  if (is_digit(v[0]) && is_digit(v[1]) && v[2] == 'w') return true;
  return v.starts_with("a1.") || v.starts_with("b1.");
}

std::optional<LoaderIdParts> split_fabric_like(std::string_view rest, LoaderFamily family) {
  // Starting at index 1 keeps the loader version from being empty. For "0.26.0-beta.9-1.20.4" the
  // first dash leaves "beta.9-1.20.4", which is no game version; the second leaves "1.20.4", so
  // the loader version is "0.26.0-beta.9".
  for (std::size_t pos = rest.find('-', 1); pos != std::string_view::npos;
       pos = rest.find('-', pos + 1)) {
    const std::string_view candidate = rest.substr(pos + 1);
    if (looks_like_game_version(candidate)) {
      return LoaderIdParts{std::string(rest.substr(0, pos)), family, std::string(candidate)};
    }
  }
  // No part looked like a game version, so the first dash decides, provided there is text on both
  // sides of it.
  const std::size_t first = rest.find('-');
  if (first == std::string_view::npos || first == 0 || first + 1 == rest.size())
    return std::nullopt;
  return LoaderIdParts{std::string(rest.substr(0, first)), family,
                       std::string(rest.substr(first + 1))};
}

// Cuts at the first dash followed by a digit: "20.4.80-beta-1.20.4" gives "20.4.80-beta" and
// "1.20.4". There is no fallback as in the Fabric split.
std::optional<LoaderIdParts> split_forge_like(std::string_view rest, LoaderFamily family) {
  if (rest.size() < 2 || !is_digit(rest[0])) return std::nullopt;
  for (std::size_t pos = rest.find('-', 1); pos != std::string_view::npos;
       pos = rest.find('-', pos + 1)) {
    if (pos + 1 < rest.size() && is_digit(rest[pos + 1])) {
      return LoaderIdParts{std::string(rest.substr(0, pos)), family,
                           std::string(rest.substr(pos + 1))};
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view family_name(LoaderFamily family) {
  switch (family) {
    case LoaderFamily::Fabric:
      return "Fabric";
    case LoaderFamily::Quilt:
      return "Quilt";
    case LoaderFamily::Forge:
      return "Forge";
    case LoaderFamily::NeoForge:
      return "NeoForge";
  }
  return "";
}

std::string_view family_key(LoaderFamily family) {
  switch (family) {
    case LoaderFamily::Fabric:
      return "fabric";
    case LoaderFamily::Quilt:
      return "quilt";
    case LoaderFamily::Forge:
      return "forge";
    case LoaderFamily::NeoForge:
      return "neoforge";
  }
  return "";
}

// Appends the extension to the whole id; `replace_extension` would turn "1.20.4" into "1.20.json".
// The id is not checked here.
fs::path version_json_path(const fs::path& versions_dir, std::string_view id) {
  return versions_dir / std::string(id) / (std::string(id) + ".json");
}

fs::path version_jar_path(const fs::path& versions_dir, std::string_view id) {
  return versions_dir / std::string(id) / (std::string(id) + ".jar");
}

Result<fs::path> version_json_file(const core::App& app, std::string_view id) {
  const fs::path dir = app.data_root().versions_dir();
  // The returned folder is not used; the call is there to refuse an id that does not stay inside
  // the versions folder.
  if (auto folder = child_inside(dir, id, "<versions_dir>"); !folder)
    return error::fail(std::move(folder.error()));
  return version_json_path(dir, id);
}

Result<fs::path> version_jar_file(const core::App& app, std::string_view id) {
  const fs::path dir = app.data_root().versions_dir();
  if (auto folder = child_inside(dir, id, "<versions_dir>"); !folder)
    return error::fail(std::move(folder.error()));
  return version_jar_path(dir, id);
}

// Fabric 0.15.7 on 1.20.4 gives "fabric-loader-0.15.7-1.20.4". There is no id without a game
// version, nor for a loader whose version is not set.
std::optional<std::string> instance_version_id(const instances::InstanceFile& instance) {
  using instances::LoaderKind;
  if (instance.mc_version.empty()) return std::nullopt;
  if (instance.loader == LoaderKind::Vanilla) return instance.mc_version;
  if (!instance.loader_version) return std::nullopt;
  std::string_view prefix;
  switch (instance.loader) {
    case LoaderKind::Fabric:
      prefix = "fabric-loader-";
      break;
    case LoaderKind::Quilt:
      prefix = "quilt-loader-";
      break;
    case LoaderKind::Forge:
      prefix = "forge-";
      break;
    case LoaderKind::NeoForge:
      prefix = "neoforge-";
      break;
    // Already returned above; the case only completes the switch.
    case LoaderKind::Vanilla:
      break;
  }
  return fmt::format("{}{}-{}", prefix, *instance.loader_version, instance.mc_version);
}

std::optional<LoaderIdParts> loader_id_mc_version(std::string_view id) {
  struct Prefix {
    std::string_view text;
    LoaderFamily family;
  };
  static constexpr Prefix kPrefixes[] = {{"fabric-loader-", LoaderFamily::Fabric},
                                         {"quilt-loader-", LoaderFamily::Quilt},
                                         {"forge-", LoaderFamily::Forge},
                                         {"neoforge-", LoaderFamily::NeoForge}};
  // The order of the table does not matter, since no prefix begins with another: "neoforge-" does
  // not start with "forge-". The first match settles the answer, and a plain id such as "1.20.4"
  // matches none.
  for (const auto& p : kPrefixes) {
    if (!id.starts_with(p.text)) continue;
    const std::string_view rest = id.substr(p.text.size());
    if (p.family == LoaderFamily::Fabric || p.family == LoaderFamily::Quilt)
      return split_fabric_like(rest, p.family);
    return split_forge_like(rest, p.family);
  }
  return std::nullopt;
}

}  // namespace quarnel::versions
