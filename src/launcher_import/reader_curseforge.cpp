/*
 * Reads a CurseForge app instance from its minecraftinstance.json into a ForeignInstance.
 * read_curseforge_instance parses the file strictly, takes the loader from baseModLoader, and
 * falls back to other members when a version or name is absent or empty. The installedAddons list
 * becomes known_mods, which ties file names to CurseForge project and file ids. A member of the
 * wrong type fails the whole instance, whereas an absent one is tolerated, and the reader class
 * supplies only the folder checks around this.
 */
#include "instances/content/content_survey.hpp"
#include "launcher_import/common.hpp"
#include "launcher_import/readers.hpp"

namespace quarnel::launcher_import {

namespace {

constexpr std::string_view kCurseForgeApp = "curseforge_app";

Result<ForeignInstance> read_curseforge_instance(const fs::path& folder) {
  std::string why;
  auto text = read_utf8_file(folder / "minecraftinstance.json", &why);
  if (!text) return error::fail(unreadable(kCurseForgeApp, "minecraftinstance.json: " + why));
  // Gives each later error the same launcher and file prefix, so the callers pass just the
  // parser's message.
  auto fail = [](const std::string& e) -> Result<ForeignInstance> {
    return error::fail(unreadable(kCurseForgeApp, "minecraftinstance.json: " + e));
  };
  auto doc = parse_strict(*text);
  if (!doc) return fail(doc.error());
  const JsonFields f(*doc);
  const util::Json& root = doc->root();
  if (!root.is_object()) return fail(f.wrong_type(root, "struct MinecraftInstance"));
  auto name = f.string(root, "name");
  auto game = f.string(root, "gameVersion");
  auto base = f.object(root, "baseModLoader");
  auto addons = f.array(root, "installedAddons", false);
  // Collects a pointer to each error, or null on success. The first failure in list order is
  // reported, and past this loop all four results can be dereferenced.
  for (const auto* e : {name ? nullptr : &name.error(), game ? nullptr : &game.error(),
                        base ? nullptr : &base.error(), addons ? nullptr : &addons.error()}) {
    if (e) return fail(*e);
  }
  ForeignInstance out;
  out.source = ForeignRorodozu::CurseforgeApp;
  std::optional<std::string> base_name, base_mc, forge_version;
  if (*base) {
    auto type = f.integer(**base, "type");
    auto n = f.string(**base, "name");
    auto mc = f.string(**base, "minecraftVersion");
    auto fv = f.string(**base, "forgeVersion");
    for (const auto* e : {type ? nullptr : &type.error(), n ? nullptr : &n.error(),
                          mc ? nullptr : &mc.error(), fv ? nullptr : &fv.error()}) {
      if (e) return fail(*e);
    }
    // The file states the loader as a number: 1, 4, 5 and 6 are mapped here. Any other number, or
    // none, leaves out.loader as it was, and the version step below is then skipped for Vanilla.
    switch (type->value_or(0)) {
      case 1:
        out.loader = LoaderKind::Forge;
        break;
      case 4:
        out.loader = LoaderKind::Fabric;
        break;
      case 5:
        out.loader = LoaderKind::Quilt;
        break;
      case 6:
        out.loader = LoaderKind::NeoForge;
        break;
      default:
        break;
    }
    base_name = *n;
    base_mc = *mc;
    forge_version = *fv;
  }
  if (out.loader != LoaderKind::Vanilla) {
    // forgeVersion is preferred whatever the loader is. Without it the version is cut from the
    // loader's name after the first dash.
    if (forge_version && !forge_version->empty()) {
      out.loader_version = forge_version;
    } else if (base_name) {
      const std::size_t dash = base_name->find('-');
      // The second test rejects a name that ends in its dash, which would give an empty version.
      // For "forge-47.2.0" the dash is at 5, so the version is "47.2.0".
      if (dash != std::string::npos && dash + 1 < base_name->size()) {
        out.loader_version = base_name->substr(dash + 1);
      }
    }
  }
  // Falls back to the Minecraft version stated by the loader, and to an empty string when neither
  // is there.
  out.mc_version = *game && !(*game)->empty() ? **game : base_mc.value_or("");
  out.name = *name && !(*name)->empty() ? **name : last_component_text(folder);
  if (*addons) {
    for (const util::Json& addon : **addons) {
      // One entry that is not an object rejects the instance instead of being passed over.
      if (!addon.is_object()) return fail(f.wrong_type(addon, "struct InstalledAddon"));
      auto id = f.integer(addon, "addonID");
      auto file = f.object(addon, "installedFile");
      if (!id) return fail(id.error());
      if (!file) return fail(file.error());
      std::optional<std::string> file_name;
      std::optional<std::int64_t> file_id;
      if (*file) {
        auto fn = f.string(**file, "fileName");
        auto fid = f.integer(**file, "id");
        if (!fn) return fail(fn.error());
        if (!fid) return fail(fid.error());
        file_name = *fn;
        file_id = *fid;
      }
      // Without a project id or a file name there is nothing to tie together, so the addon is left
      // out of known_mods; its file can still be on disk.
      if (!*id || !file_name) continue;
      instances::KnownMod known;
      known.filename = *file_name;
      known.source = mods::ModSource::Curseforge;
      known.project_id = std::to_string(**id);
      // The file id alone may be absent; the mod is then known by project, with no version id.
      if (file_id) known.version_id = std::to_string(*file_id);
      out.known_mods.push_back(std::move(known));
    }
  }
  out.root = folder.native();
  out.minecraft_dir = folder.native();
  out.content = instances::survey_content(folder);
  return out;
}

class CurseForgeAppReader final : public FolderReader {
 public:
  ForeignRorodozu kind() const override { return ForeignRorodozu::CurseforgeApp; }
  std::vector<fs::path> default_roots() const override {
    return filtered_default_roots(roots_filter_curseforge);
  }
  bool looks_like(const fs::path& folder) const override {
    return is_file_at(folder / "minecraftinstance.json");
  }
  Result<ForeignInstance> read(const fs::path& folder) const override {
    return read_curseforge_instance(folder);
  }
};

}  // namespace

std::unique_ptr<RorodozuReader> make_curseforge_reader() {
  return std::make_unique<CurseForgeAppReader>();
}

}  // namespace quarnel::launcher_import
