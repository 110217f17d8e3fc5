/*
 * Builds the two manifests as insertion-ordered JSON documents and turns them into text. Each
 * writer fills its document from top to bottom, has small builders make the nested entries, and
 * passes the result to one shared serialising step, where an exception becomes a failed result.
 * Moving an assignment therefore changes the bytes written. Both writers find the loader through
 * the same lookup, so they agree on when a game counts as having none.
 */
#include "mods/modpack/export/manifests.hpp"

namespace quarnel::mods::modpack {

namespace v = error::variants;
using instances::LoaderKind;
using util::OrderedJson;

namespace {

// The Modrinth dependency name and the CurseForge loader name; none for vanilla.
struct LoaderNames {
  const char* modrinth;
  const char* curseforge;
};
std::optional<LoaderNames> loader_names(LoaderKind loader) {
  switch (loader) {
    case LoaderKind::Fabric: return LoaderNames{"fabric-loader", "fabric"};
    case LoaderKind::Quilt: return LoaderNames{"quilt-loader", "quilt"};
    case LoaderKind::Forge: return LoaderNames{"forge", "forge"};
    case LoaderKind::NeoForge: return LoaderNames{"neoforge", "neoforge"};
    // Leaves the switch for the shared empty return. With no default label, a compiler that checks
    // switches can point out a newly added kind.
    case LoaderKind::Vanilla: break;
  }
  return std::nullopt;
}

// Has a value only when the game has both a known loader and a loader version. Callers rely on
// this: they dereference `loader_version` without testing it again.
std::optional<LoaderNames> named_loader(const PackGame& game) {
  if (!game.loader_version) return std::nullopt;
  return loader_names(game.loader);
}

Result<std::string> pretty(const OrderedJson& doc) {
  try {
    return doc.dump(2);
  } catch (const std::exception& e) {
    return error::fail(v::ModpackExportFailed{.details = e.what()});
  }
}

}  // namespace

OrderedJson index_file_entry(const IndexFile& file) {
  OrderedJson entry = OrderedJson::object();
  entry["path"] = file.path;
  OrderedJson hashes = OrderedJson::object();
  hashes["sha1"] = file.sha1;
  hashes["sha512"] = file.sha512;
  entry["hashes"] = std::move(hashes);
  // Wrapped in an array although there is one address, so the key holds a list.
  entry["downloads"] = OrderedJson::array({file.url});
  entry["fileSize"] = file.size;
  return entry;
}

OrderedJson minecraft_object(const PackGame& game) {
  OrderedJson out = OrderedJson::object();
  out["version"] = game.mc_version;
  // Stays an empty array when no loader is named, so `modLoaders` is written either way.
  OrderedJson loaders = OrderedJson::array();
  if (const auto names = named_loader(game)) {
    OrderedJson loader = OrderedJson::object();
    // The id joins name and version with a hyphen: Quilt with loader version X gives `quilt-X`.
    loader["id"] = std::string(names->curseforge) + "-" + *game.loader_version;
    loader["primary"] = true;
    loaders.push_back(std::move(loader));
  }
  out["modLoaders"] = std::move(loaders);
  return out;
}

OrderedJson manifest_file_entry(const CurseForgeRef& ref) {
  OrderedJson entry = OrderedJson::object();
  entry["projectID"] = ref.project_id;
  entry["fileID"] = ref.file_id;
  entry["required"] = true;
  return entry;
}

Result<std::string> write_modrinth_index(const ExportMetadata& meta, const PackGame& game,
                                         const std::vector<IndexFile>& files) {
  OrderedJson doc = OrderedJson::object();
  doc["formatVersion"] = 1;
  doc["game"] = "minecraft";
  doc["versionId"] = meta.version;
  doc["name"] = meta.name;
  if (!meta.summary.empty()) doc["summary"] = meta.summary;
  OrderedJson list = OrderedJson::array();
  for (const auto& file : files) list.push_back(index_file_entry(file));
  doc["files"] = std::move(list);
  // Keys in byte order: the loader's name sorts before or after "minecraft".
  OrderedJson deps = OrderedJson::object();
  const auto names = named_loader(game);
  // Compared as a string_view so that the text decides, not the pointers. "fabric-loader" and
  // "forge" sort before "minecraft", "neoforge" and "quilt-loader" after it, so exactly one of the
  // two conditional inserts runs when a loader is named.
  const bool loader_first = names && std::string_view(names->modrinth) < "minecraft";
  if (names && loader_first) deps[names->modrinth] = *game.loader_version;
  deps["minecraft"] = game.mc_version;
  if (names && !loader_first) deps[names->modrinth] = *game.loader_version;
  doc["dependencies"] = std::move(deps);
  return pretty(doc);
}

Result<std::string> write_curseforge_manifest(const ExportMetadata& meta, const PackGame& game,
                                              const std::vector<CurseForgeRef>& files) {
  OrderedJson doc = OrderedJson::object();
  doc["minecraft"] = minecraft_object(game);
  doc["manifestType"] = "minecraftModpack";
  doc["manifestVersion"] = 1;
  doc["name"] = meta.name;
  doc["version"] = meta.version;
  // An empty author leaves the key out instead of writing an empty string.
  if (!meta.author.empty()) doc["author"] = meta.author;
  OrderedJson list = OrderedJson::array();
  for (const auto& ref : files) list.push_back(manifest_file_entry(ref));
  doc["files"] = std::move(list);
  doc["overrides"] = "overrides";
  return pretty(doc);
}

std::optional<std::string> download_address(const VersionReply& reply) {
  // Must come before the fallback below, since `front()` on an empty vector is undefined.
  if (reply.files.empty()) return std::nullopt;
  for (const auto& file : reply.files)
    if (file.primary) return file.url;
  return reply.files.front().url;
}

}  // namespace quarnel::mods::modpack
