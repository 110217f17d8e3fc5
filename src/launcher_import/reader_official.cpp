/*
 * Turns a game folder, or one version folder inside it, into a ForeignInstance by weighing several
 * sources of different reliability. scan chooses the folders and read_official_profiles reads each
 * one. A version JSON named after its folder is asked first; the profile list and installed
 * versions then stand in for a missing game version, and the mods folder for a missing loader. The
 * readers keep no state between calls, so results follow whatever is on disk at that moment.
 * is_release_like is the common gate: a game version found here is passed on only if it accepts
 * the text.
 */
#include <algorithm>
#include <set>

#include "forge/build_list.hpp"
#include "instances/content/content_survey.hpp"
#include "launcher_import/common.hpp"
#include "launcher_import/readers.hpp"

namespace quarnel::launcher_import {

namespace {

// A library entry without a name keeps an empty slot in `libraries`, so loops over it must test
// each element before using it.
struct VersionJson {
  std::optional<std::string> id, inherits_from, main_class;
  std::vector<std::optional<std::string>> libraries;
};

// Empty text is refused on purpose: that is what makes is_release_like turn down "1..2", "1." and
// a bare "1.21-pre".
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// All or nothing: a field that cannot be read, or a library that is not an object, rejects the
// whole document. Callers therefore never see a half-filled VersionJson.
std::optional<VersionJson> parse_version_json(std::string_view text) {
  auto doc = parse_strict(text);
  if (!doc || !doc->root().is_object()) return std::nullopt;
  const JsonFields f(*doc);
  const util::Json& root = doc->root();
  VersionJson out;
  auto id = f.string(root, "id");
  auto inherits = f.string(root, "inheritsFrom");
  auto main = f.string(root, "mainClass");
  auto libs = f.array(root, "libraries", false);
  if (!id || !inherits || !main || !libs) return std::nullopt;
  out.id = *id;
  out.inherits_from = *inherits;
  out.main_class = *main;
  // An absent list is not an error; `libraries` simply stays empty.
  if (*libs) {
    for (const util::Json& lib : **libs) {
      if (!lib.is_object()) return std::nullopt;
      auto name = f.string(lib, "name");
      if (!name) return std::nullopt;
      out.libraries.push_back(*name);
    }
  }
  return out;
}

// The JSON must carry the folder's own name, so "1.20.1" is read from "1.20.1/1.20.1.json". An
// unusable folder name, an unreadable file and a malformed document all give the same empty
// result.
std::optional<VersionJson> read_named_version_json(const fs::path& folder) {
  auto name = last_component_utf8(folder);
  if (!name || name->empty()) return std::nullopt;
  auto text = read_utf8_file(folder / (*name + ".json"));
  if (!text) return std::nullopt;
  return parse_version_json(*text);
}

// Needs some content plus one marker. The version JSON only has to exist here and is not parsed,
// so a folder with a malformed one still passes and read_official_profiles uses its fallbacks.
bool looks_like_official(const fs::path& folder) {
  if (instances::survey_content(folder).empty()) return false;
  if (is_file_at(folder / "launcher_profiles.json")) return true;
  auto name = last_component_utf8(folder);
  return name && !name->empty() && is_file_at(folder / (*name + ".json"));
}

// Stricter than a non-empty survey: a folder whose only content is, for example, OptionsTxt does
// not count.
bool has_main_content(const fs::path& folder) {
  for (const instances::ContentEntry& e : instances::survey_content(folder)) {
    if (e.category == ContentCategory::Mods || e.category == ContentCategory::Saves ||
        e.category == ContentCategory::ResourcePacks ||
        e.category == ContentCategory::Shaderpacks) {
      return true;
    }
  }
  return false;
}

// `forge_part` may be null, and is written only when the split worked and its first half is a game
// version; on failure the caller's string keeps its old value.
std::optional<std::string> forge_mc_part(const std::string& version, std::string* forge_part) {
  auto split = forge::split_forge_version_id(version);
  if (!split || !is_release_like(split->first)) return std::nullopt;
  if (forge_part) *forge_part = split->second;
  return split->first;
}

// Has no failure result: each missing source leads to the next fallback, and at worst the version
// is empty and the loader Vanilla. `game` is the folder with the launcher's own files, while
// `folder` is the one whose content is imported; the two differ for a version folder.
ForeignInstance read_official_profiles(const fs::path& folder) {
  fs::path game = folder;
  // Without the profile file, `folder` is taken to sit two levels below the game folder:
  // "g/versions/1.20.1" gives "g", and "g/home/x" does too. The last test keeps a file system
  // root, which is its own parent, as it is.
  if (!is_file_at(folder / "launcher_profiles.json") && folder.has_parent_path() &&
      folder.parent_path().has_parent_path() && folder.parent_path() != folder) {
    game = folder.parent_path().parent_path();
  }
  std::optional<VersionJson> v = read_named_version_json(folder);
  // A game folder seldom has a JSON named after itself, so its installed versions are searched
  // instead.
  if (!v && is_file_at(folder / "launcher_profiles.json")) {
    if (auto entries = list_folder(folder / "versions")) {
      for (const fs::directory_entry& e : *entries) {
        if (!is_folder_at(e.path())) continue;
        if (auto found = read_named_version_json(e.path())) {
          // A second readable version makes the choice ambiguous. Both are dropped, and the
          // profile list further down decides.
          if (v) {
            v.reset();
            break;
          }
          v = std::move(found);
        }
      }
    }
  }
  ForeignInstance out;
  std::string mc;
  if (v) {
    // The parent comes first because a loader's version has an id of its own:
    // "fabric-loader-0.15.0-1.20.1" inherits from "1.20.1". The id counts only when it is a game
    // version itself.
    if (v->inherits_from && is_release_like(*v->inherits_from)) {
      mc = *v->inherits_from;
    } else if (v->id && is_release_like(*v->id)) {
      mc = *v->id;
    } else {
      for (const auto& name : v->libraries) {
        if (!name) continue;
        auto c = split_library_coordinate(*name);
        if (!c || !c->version) continue;
        // Fabric's intermediary library is versioned by the game, so
        // "net.fabricmc:intermediary:1.20.1" yields "1.20.1".
        if (c->group == "net.fabricmc" && c->artifact == "intermediary" &&
            is_release_like(*c->version)) {
          mc = *c->version;
          break;
        }
        if (c->group == "net.minecraftforge" && c->artifact == "forge") {
          // A Forge version that does not split is no answer; the search goes on with the next
          // library.
          if (auto part = forge_mc_part(*c->version, nullptr)) {
            mc = *part;
            break;
          }
        }
      }
    }
  }
  // An empty version is passed on rather than reported here. Unless the request overrides it,
  // check_import_mc_version later refuses it with McVersionRequired.
  if (mc.empty()) mc = read_rorodozu_profiles(game).value_or("");
  out.mc_version = mc;

  // Tells "no loader found yet" apart from whatever value `out.loader` starts with.
  bool decided = false;
  if (v) {
    // The first loader library in the file's own order wins. Other libraries reach `continue`,
    // which skips the lines that end the search.
    for (const auto& name : v->libraries) {
      if (!name) continue;
      auto c = split_library_coordinate(*name);
      if (!c) continue;
      if (c->group == "org.quiltmc" && c->artifact == "quilt-loader") {
        out.loader = LoaderKind::Quilt;
        out.loader_version = c->version;
      } else if (c->group == "net.fabricmc" && c->artifact == "fabric-loader") {
        out.loader = LoaderKind::Fabric;
        out.loader_version = c->version;
      } else if (c->group == "net.neoforged" && c->artifact == "neoforge") {
        out.loader = LoaderKind::NeoForge;
        out.loader_version = c->version;
      } else if (c->group == "net.minecraftforge" && c->artifact == "forge") {
        out.loader = LoaderKind::Forge;
        std::string forge_part;
        // Only the Forge half is stored, without the game version. If the text does not split, the
        // loader is still Forge but its version stays unset.
        if (c->version && forge_mc_part(*c->version, &forge_part)) out.loader_version = forge_part;
      } else {
        continue;
      }
      decided = true;
      break;
    }
    if (!decided) {
      // Last try within the JSON: search its names for a loader word. The spaces keep the end of
      // one value and the start of the next from forming a word together. No loader version can be
      // had this way.
      const std::string text = ascii_lower(v->main_class.value_or("") + " " + v->id.value_or("") +
                                           " " + v->inherits_from.value_or(""));
      // "neoforge" has to be tried before "forge", because it contains it; the other way round
      // every NeoForge version would be taken for Forge.
      for (auto [needle, loader] :
           {std::pair{"neoforge", LoaderKind::NeoForge}, std::pair{"forge", LoaderKind::Forge},
            std::pair{"fabric", LoaderKind::Fabric}, std::pair{"quilt", LoaderKind::Quilt}}) {
        if (text.find(needle) != std::string::npos) {
          out.loader = loader;
          decided = true;
          break;
        }
      }
    }
  }
  // Also reached when a version JSON was read but named no loader. The mods are those of `folder`,
  // not of `game`.
  if (!decided) out.loader = detect_loader_from_mods(folder / "mods").value_or(LoaderKind::Vanilla);

  // These marker files are looked for in the game folder, so a version folder gets the same source
  // as the game folder it belongs to.
  if (is_file_at(game / "TlauncherProfiles.json") ||
      is_file_at(game / "TLauncherAdditional.json")) {
    out.source = ForeignRorodozu::Tlauncher;
  } else if (is_file_at(game / "tlauncher_profiles.json")) {
    out.source = ForeignRorodozu::LegacyRorodozu;
  } else {
    out.source = ForeignRorodozu::MojangRorodozu;
  }
  auto name = last_component_utf8(folder);
  // ".minecraft" tells the user nothing, so such a folder is named after its version, as in
  // "Minecraft 1.20.1", or plain "Minecraft" when that is unknown.
  if (name && !name->empty() && ascii_lower(*name) != ".minecraft") {
    out.name = *name;
  } else {
    out.name = mc.empty() ? "Minecraft" : "Minecraft " + mc;
  }
  out.root = folder.native();
  out.minecraft_dir = folder.native();
  out.content = instances::survey_content(folder);
  return out;
}

class OfficialRorodozuReader final : public RorodozuReader {
 public:
  ForeignRorodozu kind() const override { return ForeignRorodozu::MojangRorodozu; }
  std::vector<fs::path> default_roots() const override {
    return filtered_default_roots(is_game_folder_root);
  }
  bool looks_like(const fs::path& folder) const override { return looks_like_official(folder); }
  Result<ForeignInstance> read(const fs::path& folder) const override {
    return read_official_profiles(folder);
  }
  // Covers three layouts: the root itself, its version folders, and the folders under "home". Each
  // has its own entry test, because they carry different markers.
  std::vector<ForeignInstance> scan(const fs::path& root) const override {
    std::vector<ForeignInstance> out;
    // Keyed by path text, so one path gives at most one instance; two different paths to the same
    // folder through a link still count as two.
    std::set<fs::path> seen;
    auto take = [&](const fs::path& folder) {
      ForeignInstance found = read_official_profiles(folder);
      if (seen.insert(fs::path(found.minecraft_dir)).second) out.push_back(std::move(found));
    };
    // The root needs real content as well as a marker; otherwise a root holding just settings
    // would be offered as an instance.
    if (has_main_content(root) && looks_like_official(root)) take(root);
    if (auto entries = list_folder(root / "versions")) {
      for (const fs::directory_entry& e : *entries) {
        if (is_folder_at(e.path()) && looks_like_official(e.path())) take(e.path());
      }
    }
    if (auto entries = list_folder(root / "home")) {
      for (const fs::directory_entry& e : *entries) {
        // These folders need no version JSON or profile file. read_official_profiles goes two
        // levels up from them and so finds the root's files.
        if (is_folder_at(e.path()) && has_main_content(e.path())) take(e.path());
      }
    }
    return out;
  }
};

// Numbers of the part before the first "-"; a prefix sorts lower.
std::vector<std::uint32_t> release_numbers(std::string_view id) {
  // The id must have passed is_release_like, since characters are turned into digits unchecked.
  // "1.20.1" gives {1, 20, 1} and "1.21-pre1" gives {1, 21}.
  std::vector<std::uint32_t> out;
  std::string_view head = id.substr(0, id.find('-'));
  while (true) {
    const std::size_t dot = head.find('.');
    const std::string_view group = head.substr(0, dot);
    std::uint32_t n = 0;
    for (char c : group) n = n * 10 + static_cast<std::uint32_t>(c - '0');
    out.push_back(n);
    if (dot == std::string_view::npos) break;
    head.remove_prefix(dot + 1);
  }
  return out;
}

}  // namespace

// Accepts dotted numbers with an optional pre-release tail: "1.20.1", "1.21-pre1" and "1.21-rc-2"
// pass. "23w13a" fails for want of a dot, and "1.20.1-forge-47.2.0" because of its tail.
bool is_release_like(std::string_view id) {
  std::string_view head = id;
  const std::size_t dash = id.find('-');
  if (dash != std::string_view::npos) {
    head = id.substr(0, dash);
    std::string_view tail = id.substr(dash + 1);
    bool ok = false;
    // The order of the prefixes does not matter, as `ok` is never set back: "pre-1" matches
    // "pre-", and the later try with "pre" leaves "-1", which is not a number and changes nothing.
    for (std::string_view p : {"pre-", "rc-", "snapshot-", "pre", "rc"}) {
      if (tail.starts_with(p) && all_digits(tail.substr(p.size()))) ok = true;
    }
    if (!ok) return false;
  }
  if (head.find('.') == std::string_view::npos) return false;
  std::size_t start = 0;
  // `<=` lets the loop see an empty last group: for "1.20." it runs once more with start at 5, the
  // length, and the empty text is refused.
  while (start <= head.size()) {
    std::size_t dot = head.find('.', start);
    if (dot == std::string_view::npos) dot = head.size();
    if (!all_digits(head.substr(start, dot - start))) return false;
    start = dot + 1;
    if (dot == head.size()) break;
  }
  return true;
}

// "net.minecraftforge:forge:1.20.1-47.2.0:universal@jar" gives the group, the artifact and version
// "1.20.1-47.2.0". Text without a colon gives nothing; "a:b" and "a:b:" give a coordinate without
// a version.
std::optional<LibraryCoordinate> split_library_coordinate(std::string_view name) {
  const std::size_t first = name.find(':');
  if (first == std::string_view::npos) return std::nullopt;
  LibraryCoordinate out;
  out.group = name.substr(0, first);
  const std::size_t second = name.find(':', first + 1);
  out.artifact = name.substr(
      first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
  if (second != std::string_view::npos) {
    std::string_view version = name.substr(second + 1);
    // A classifier follows a further ":" and a file type follows "@"; both are cut off. When the
    // mark is absent, find returns npos and substr keeps the whole text.
    version = version.substr(0, version.find(':'));
    version = version.substr(0, version.find('@'));
    if (!version.empty()) out.version = std::string(version);
  }
  return out;
}

// Guesses the game version of a whole game folder: first from the profile used last, then from the
// newest installed version. If "versions" cannot be listed the result is empty, whatever the
// profiles say, because a profile counts only when its version is installed.
std::optional<std::string> read_rorodozu_profiles(const fs::path& game_folder) {
  auto entries = list_folder(game_folder / "versions");
  if (!entries) return std::nullopt;
  std::vector<std::string> installed;
  for (const fs::directory_entry& e : *entries) {
    std::error_code ec;
    // symlink_status does not follow links, so a linked version folder is not counted as
    // installed.
    const fs::file_status st = e.symlink_status(ec);
    if (ec || !fs::is_directory(st)) continue;
    if (auto name = last_component_utf8(e.path())) installed.push_back(*name);
  }
  if (auto text = read_utf8_file(game_folder / "launcher_profiles.json")) {
    auto doc = util::parse_record_text(*text, util::RepeatedKeys::KeepLast);
    const util::Json* profiles = nullptr;
    if (doc && doc->root().is_object()) {
      auto it = doc->root().find("profiles");
      if (it != doc->root().end() && it->is_object()) profiles = &*it;
    }
    if (profiles) {
      std::optional<std::string> chosen;
      std::string chosen_time;
      for (const auto& [key, profile] : profiles->items()) {  // sorted keys
        if (!profile.is_object()) continue;
        auto last = profile.find("lastVersionId");
        if (last == profile.end() || !last->is_string()) continue;
        const std::string id = last->get<std::string>();
        // Ids such as "latest-release" follow the newest version instead of naming one.
        if (id.empty() || id.starts_with("latest-")) continue;
        auto used = profile.find("lastUsed");
        const std::string time =
            used != profile.end() && used->is_string() ? used->get<std::string>() : "";
        // Times are compared as text, which orders timestamps of one ISO form correctly. A tie
        // keeps the earlier key, and a profile without a time, being "", cannot displace one
        // already chosen.
        if (!chosen || time > chosen_time) {
          chosen = id;
          chosen_time = time;
        }
      }
      // Only this one profile is tried. If it is not installed, or leads to no game version
      // directly or through its parent, the installed versions decide, not the next profile.
      if (chosen && std::ranges::find(installed, *chosen) != installed.end()) {
        if (is_release_like(*chosen)) return chosen;
        const fs::path vj = game_folder / "versions" / *chosen / (*chosen + ".json");
        if (auto vtext = read_utf8_file(vj)) {
          if (auto v = parse_version_json(*vtext);
              v && v->inherits_from && is_release_like(*v->inherits_from)) {
            return v->inherits_from;
          }
        }
      }
    }
  }
  std::vector<std::string> candidates;
  for (const std::string& id : installed) {
    if (is_release_like(id)) candidates.push_back(id);
  }
  if (candidates.empty()) return std::nullopt;
  // A single full release shuts out every pre-release: "1.20.1" beside "1.21-pre1" gives "1.20.1".
  // Pre-releases compete only among themselves.
  const bool any_release = std::ranges::any_of(
      candidates, [](const std::string& id) { return id.find('-') == std::string::npos; });
  std::optional<std::string> best;
  std::vector<std::uint32_t> best_numbers;
  for (const std::string& id : candidates) {
    if (any_release && id.find('-') != std::string::npos) continue;
    auto numbers = release_numbers(id);
    // Number lists are compared, not text, so 1.20 beats 1.9. Equal lists, as with "1.21-pre1" and
    // "1.21-pre2", replace the best, so the later one in the listing wins.
    if (!best || !(numbers < best_numbers)) {
      best = id;
      best_numbers = std::move(numbers);
    }
  }
  return best;
}

std::unique_ptr<RorodozuReader> make_official_reader() {
  return std::make_unique<OfficialRorodozuReader>();
}

}  // namespace quarnel::launcher_import
