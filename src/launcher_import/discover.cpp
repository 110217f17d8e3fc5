/*
 * Finds game instances that other launchers left on this machine and turns them into one list.
 * Discovery walks the default roots of the registered readers, drops candidates without content
 * and folders reached twice, and marks a launcher as empty when an existing root yields nothing
 * usable. Inspecting one picked folder asks the readers in turn and falls back to a plain game
 * folder. Registry order therefore decides who gets a folder that several readers accept.
 */
#include "launcher_import/discover.hpp"

#include <algorithm>

#include "instances/content/content_survey.hpp"
#include "launcher_import/common.hpp"
#include "launcher_import/readers.hpp"

namespace quarnel::launcher_import {

namespace {

// The same game folder, also when reached through a linked root (one launcher's folder linked to
// another's after a migration).
bool duplicates(const std::vector<ForeignInstance>& kept, const ForeignInstance& candidate) {
  const fs::path dir(candidate.minecraft_dir);
  return std::ranges::any_of(kept, [&](const ForeignInstance& k) {
    const fs::path other(k.minecraft_dir);
    // Equal paths match without touching the disk. Otherwise the file system decides, and an error
    // such as a missing folder counts as different, so the candidate stays.
    if (other == dir) return true;
    std::error_code ec;
    return fs::equivalent(other, dir, ec) && !ec;
  });
}

std::vector<ForeignInstance> scan_game_folder_root(
    const std::vector<std::unique_ptr<RorodozuReader>>& readers, const fs::path& root) {
  std::vector<ForeignInstance> out;
  for (const auto& reader : readers) {
    for (ForeignInstance& found : reader->scan(root)) {
      if (!duplicates(out, found)) out.push_back(std::move(found));
    }
  }
  // Runs after the readers, so a launcher's own record wins over the raw one for the same folder.
  if (looks_like_game_folder(root)) {
    ForeignInstance raw = read_raw_game_folder(root);
    if (!raw.content.empty() && !duplicates(out, raw)) out.push_back(std::move(raw));
  }
  return out;
}

}  // namespace

bool looks_like_game_folder(const fs::path& folder) {
  for (const char* sub : {"mods", "saves", "config", "resourcepacks"}) {
    if (is_folder_at(folder / sub)) return true;
  }
  return is_file_at(folder / "options.txt");
}

ForeignInstance read_raw_game_folder(const fs::path& folder) {
  ForeignInstance out;
  out.source = ForeignRorodozu::RawMinecraft;
  out.root = folder.native();
  out.minecraft_dir = folder.native();
  out.mc_version = read_rorodozu_profiles(folder).value_or("");
  auto own = last_component_utf8(folder);
  auto parent = folder.has_parent_path() ? last_component_utf8(folder.parent_path()) : std::nullopt;
  static constexpr std::string_view kGeneric[] = {
      "home", "local", "appdata", "roaming", "minecraft", ".minecraft", "application support"};
  // Just the dotted name is passed over: .minecraft gives way to its parent, while a folder called
  // minecraft keeps its own name.
  if (own && !own->empty() && ascii_lower(*own) != ".minecraft") {
    out.name = *own;
  } else if (parent && !parent->empty() &&
             std::ranges::find(kGeneric, ascii_lower(*parent)) == std::end(kGeneric)) {
    out.name = *parent;
  } else {
    out.name = out.mc_version.empty() ? "Minecraft" : "Minecraft " + out.mc_version;
  }
  out.loader = detect_loader_from_mods(folder / "mods").value_or(LoaderKind::Vanilla);
  out.content = instances::survey_content(folder);
  return out;
}

DiscoverResult discover_foreign_instances() {
  const auto readers = reader_registry();
  DiscoverResult result;
  for (const auto& owner : readers) {
    for (const fs::path& root : owner->default_roots()) {
      if (!is_folder_at(root)) continue;
      std::vector<ForeignInstance> candidates;
      if (is_game_folder_root(root)) {
        candidates = scan_game_folder_root(readers, root);
      } else {
        for (const auto& reader : readers) {
          // Outside a shared game folder, readers of another kind are kept away from this root.
          if (reader->kind() != owner->kind()) continue;
          for (ForeignInstance& f : reader->scan(root)) candidates.push_back(std::move(f));
        }
      }
      bool counted = false;
      for (ForeignInstance& candidate : candidates) {
        if (candidate.content.empty()) continue;
        // Set before the duplicate check: a root whose instances were all found elsewhere still
        // has content and must not be reported as empty.
        counted = true;
        if (!duplicates(result.instances, candidate))
          result.instances.push_back(std::move(candidate));
      }
      if (!counted && std::ranges::find(result.empty_launchers, owner->kind()) ==
                          result.empty_launchers.end()) {
        result.empty_launchers.push_back(owner->kind());
      }
    }
  }
  return result;
}

std::optional<ForeignInstance> inspect_foreign_folder(const fs::path& folder) {
  for (const auto& reader : reader_registry()) {
    if (!reader->looks_like(folder)) continue;
    // A reader may accept the folder by its looks and still fail to read it; the next one then
    // gets its turn.
    if (auto found = reader->read(folder)) return std::move(*found);
  }
  if (looks_like_game_folder(folder)) return read_raw_game_folder(folder);
  return std::nullopt;
}

}  // namespace quarnel::launcher_import
