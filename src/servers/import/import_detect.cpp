/*
 * Works out from a folder's contents which server core it holds, with its game and loader
 * versions, and whether that core could be started from the files already there.
 * detect_server_folder goes through its stages in a fixed order, from a readable pack through
 * NeoForge, Forge, Quilt and Fabric to the plain cores, and the first stage that decides ends the
 * search. Within a stage, version names from several records are often collected into a set: one
 * member is the answer, several leave the version empty, and none sends the search on to weaker
 * evidence such as the logs. can_launch_as_is is a separate pass that takes the core as given. No
 * state is kept between calls; the answers come from the disk as it is at that moment.
 */
#include "servers/import/import_detect.hpp"

#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <iterator>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "forge/build_list.hpp"
#include "launcher_import/readers.hpp"
#include "servers/import/import_packs.hpp"
#include "servers/running/launch_files.hpp"
#include "util/ascii.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;
using servers_runtime::ServerCore;

namespace {

using Names = std::vector<std::string>;

// The error_code overload keeps a path that cannot be examined from throwing; it reads as not
// there.
bool detect_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}
bool detect_is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// A whole file as text, only when it reads and is valid UTF-8.
std::optional<std::string> read_whole_utf8(const fs::path& p) {
  // Binary mode leaves line ends as stored, so text from here may carry "\r\n"; log_version_line
  // cuts at either character.
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // bad() catches a read that broke off midway, so a partial text is not passed on as the whole
  // file.
  if (in.bad() || !util::valid_utf8(text)) return std::nullopt;
  return text;
}

// Folds an absent file and a failed read into one empty answer. Code that must tell the two apart,
// such as the serverJar lookups, inspects the TextRead itself.
std::optional<std::string> text_of(const TextRead& r) {
  if (const auto* s = std::get_if<std::string>(&r)) return *s;
  return std::nullopt;
}

// The range from '\t' to '\r' takes in line feed, vertical tab and form feed too. The parameter is
// unsigned so that bytes from 0x80 up do not turn negative in the comparison.
bool is_space_byte(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Splits at ASCII and Unicode white space.
std::vector<std::string> split_white(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  std::size_t i = 0;
  // Runs of white space give no empty tokens, because an empty cur is skipped. The clear is needed
  // after the move, which leaves the string in an unspecified state.
  const auto flush = [&] {
    if (!cur.empty()) out.push_back(std::move(cur));
    cur.clear();
  };
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (is_space_byte(c)) {
      flush();
      ++i;
      continue;
    }
    if (c >= 0x80) {
      // Unicode spaces: U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
      std::size_t n = 0;
      if (c == 0xC2 && i + 1 < text.size() &&
          (static_cast<unsigned char>(text[i + 1]) == 0x85 || static_cast<unsigned char>(text[i + 1]) == 0xA0))
        n = 2;
      else if (i + 2 < text.size()) {
        const auto b1 = static_cast<unsigned char>(text[i + 1]);
        const auto b2 = static_cast<unsigned char>(text[i + 2]);
        // These are the UTF-8 bytes of the three-byte spaces. U+2003, for instance, is E2 80 83:
        // b2 is 0x83, within 0x80..0x8A, so n becomes 3 and the whole character is stepped over.
        if ((c == 0xE1 && b1 == 0x9A && b2 == 0x80) || (c == 0xE3 && b1 == 0x80 && b2 == 0x80) ||
            (c == 0xE2 && b1 == 0x80 && ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) ||
            (c == 0xE2 && b1 == 0x81 && b2 == 0x9F))
          n = 3;
      }
      if (n) {
        flush();
        i += n;
        continue;
      }
    }
    // A multi-byte character that is no space is copied one byte at a time. Its later bytes cannot
    // be mistaken for the start of a space, since in valid UTF-8 continuation bytes lie in
    // 0x80..0xBF, below the lead bytes tested above.
    cur += static_cast<char>(c);
    ++i;
  }
  flush();
  return out;
}

// The unique-value rule: one member, none, or several.
enum class Unique { One, None, Several };
// The set has already merged duplicates, so two records naming the same version count as One.
// `out` is written only for One; in the other cases the caller's string keeps its old value.
Unique unique_of(const std::set<std::string>& s, std::string& out) {
  if (s.empty()) return Unique::None;
  if (s.size() > 1) return Unique::Several;
  out = *s.begin();
  return Unique::One;
}

// Every component a plain name: no root, no drive, no "..", no leading ".".
bool plain_components(std::string_view path) {
  // A colon is refused anywhere, not just after a drive letter, so "C:x.jar" and "a:b" both fail.
  if (path.empty() || path.find(':') != std::string_view::npos) return false;
  if (path.front() == '/' || path.front() == '\\') return false;
  std::size_t start = 0;
  // The bound is inclusive so that a trailing separator is seen: for "a/" the second round starts
  // at 2, equal to the size, finds an empty part and refuses the path.
  while (start <= path.size()) {
    const std::size_t end = path.find_first_of("/\\", start);
    const std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
    // The test for a leading dot covers "." and ".." along with hidden names, so "lib/../x.jar"
    // fails at its second part. The empty test refuses doubled separators.
    if (part.empty() || part.front() == '.') return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return true;
}

// Broken JSON, a missing key and a value of another type all give the same empty answer. An empty
// string counts as present and is returned.
std::optional<std::string> json_string_member(std::string_view text, const char* key) {
  try {
    const util::Json doc = util::parse_json(text);
    if (doc.is_object() && doc.contains(key) && doc[key].is_string()) return doc[key].get<std::string>();
  } catch (...) {
  }
  return std::nullopt;
}

// The last resort for a game version. A log that cannot be read or lacks the start line does not
// end the search; the second name is still tried.
std::optional<std::string> version_from_logs(const fs::path& folder) {
  for (const char* name : {"logs/latest.log", "logs/server-latest.log"}) {
    auto text = read_whole_utf8(folder / name);
    if (!text) continue;
    if (auto v = log_version_line(*text)) return v;
  }
  return std::nullopt;
}

std::optional<std::string> legacy_jar_version(std::string_view name) {
  constexpr std::string_view kPrefix = "minecraft_server.";
  if (!name.starts_with(kPrefix) || !name.ends_with(".jar")) return std::nullopt;
  // "minecraft_server.jar" passes both tests above because prefix and suffix share its dot. It has
  // 20 characters against 17 + 4, so without this line the unsigned length below would wrap
  // around.
  if (name.size() <= kPrefix.size() + 4) return std::nullopt;
  // For "minecraft_server.1.5.2.jar", 26 characters long, this takes 26 - 17 - 4 = 5 characters
  // from position 17: "1.5.2".
  const std::string_view v = name.substr(kPrefix.size(), name.size() - kPrefix.size() - 4);
  if (v.empty() || !mc_version_prefix(v)) return std::nullopt;
  return std::string(v);
}

// Forge/NeoForge game and loader versions of a version folder's name.
void versions_from_folder(const fs::path& folder, std::string_view library, bool neoforge,
                          const std::string& name, DetectedServer& out) {
  if (neoforge) {
    // A NeoForge folder name is the loader version alone, so it is kept whatever happens below.
    // The game version is sought first in the argument files, then derived from the name, then
    // read from the logs.
    out.loader_version = name;
    const fs::path vdir = folder / std::string(library) / name;
    for (const char* args : {"win_args.txt", "unix_args.txt"}) {
      auto text = text_of(read_text_capped(vdir / args));
      if (!text) continue;
      const auto tokens = split_white(*text);
      for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] != "--fml.mcVersion") continue;
        if (i + 1 < tokens.size()) {
          out.mc_version = tokens[i + 1];
          return;
        }
        // The flag was the last token and has no value; give up on this file and go on to the next
        // one.
        break;
      }
    }
    const auto game = forge::neoforge_mc_version(name);
    if (game.kind != forge::NeoForgeGame::Kind::Unrecognised) {
      out.mc_version = game.id;
      return;
    }
    out.mc_version = version_from_logs(folder);
    return;
  }
  auto split = forge::split_forge_version_id(name);
  if (split && mc_version_prefix(split->first)) {
    out.mc_version = split->first;
    out.loader_version = split->second;
    return;
  }
  out.mc_version = version_from_logs(folder);
  // A name that does not split into a plausible game version gives no loader version either; only
  // the logs' game version remains.
  out.loader_version.reset();
}

std::optional<std::pair<std::string, std::string>> forge_split_checked(std::string_view id) {
  auto split = forge::split_forge_version_id(id);
  if (split && mc_version_prefix(split->first)) return split;
  return std::nullopt;
}

// The loader version comes from one source: the Forge library in the jar's version.json or,
// failing that, the jar's own name. The game version must agree across that source and the legacy
// server jars named by the class path or found in the folder.
void versions_from_forge_jar(const fs::path& folder, const std::string& jar, DetectedServer& out) {
  const fs::path path = folder / jar;
  std::optional<std::pair<std::string, std::string>> split;
  if (auto text = text_of(read_zip_entry_text(path, "version.json"))) {
    try {
      const util::Json doc = util::parse_json(*text);
      if (doc.is_object() && doc.contains("libraries") && doc["libraries"].is_array()) {
        for (const auto& lib : doc["libraries"]) {
          if (!lib.is_object() || !lib.contains("name") || !lib["name"].is_string()) continue;
          const std::string n = lib["name"].get<std::string>();
          constexpr std::string_view kPrefix = "net.minecraftforge:forge:";
          if (n.size() <= 24 || !n.starts_with(kPrefix)) continue;
          std::string id = n.substr(kPrefix.size());
          // Drops a classifier or extension from the library coordinate: "1.20.1-47.2.0:universal"
          // becomes "1.20.1-47.2.0".
          id = id.substr(0, id.find_first_of("@:"));
          split = forge_split_checked(id);
          // The first Forge library settles this source even when its id does not split; the jar
          // name is then tried.
          break;
        }
      }
    } catch (...) {
    }
  }
  if (!split) {
    const std::string lower = util::ascii_lower(jar);
    if (lower.starts_with("forge-")) {
      std::optional<std::string_view> middle;
      const std::string_view l = lower;
      // The longer suffix must be tested first, since such a name also ends in ".jar". The size
      // tests keep the lengths from wrapping. "forge-1.12.2-14.23.5.2860-universal.jar" has 39
      // characters, so 39 - 6 - 14 = 19 remain: "1.12.2-14.23.5.2860".
      if (l.size() >= 20 && l.ends_with("-universal.jar"))
        middle = l.substr(6, l.size() - 6 - 14);
      else if (l.size() >= 10 && l.ends_with(".jar"))
        middle = l.substr(6, l.size() - 6 - 4);
      if (middle) split = forge_split_checked(*middle);
    }
  }
  if (split) out.loader_version = split->second;
  std::set<std::string> games;
  if (split) games.insert(split->first);
  bool class_path_added = false;
  if (auto manifest = text_of(read_zip_entry_text(path, "META-INF/MANIFEST.MF"))) {
    if (auto cp = manifest_attribute(*manifest, "Class-Path")) {
      for (const auto& token : split_white(*cp)) {
        if (auto v = legacy_jar_version(token)) {
          games.insert(*v);
          class_path_added = true;
        }
      }
    }
  }
  // The folder is searched only when the class path named no legacy jar. Otherwise a leftover jar
  // of another version would make a clear answer ambiguous.
  if (!class_path_added) {
    auto jars = list_jar_files(folder);
    if (std::holds_alternative<ReadFailed>(jars)) {
      // With the folder unlisted, a conflicting jar cannot be ruled out, so the game version is
      // dropped even if the split supplied one.
      out.mc_version.reset();
      return;
    }
    for (const auto& j : std::get<Names>(jars))
      if (auto v = legacy_jar_version(j)) games.insert(*v);
  }
  std::string one;
  switch (unique_of(games, one)) {
    case Unique::One: out.mc_version = one; break;
    case Unique::None: out.mc_version = version_from_logs(folder); break;
    // Several versions do not fall back to the logs: the log may belong to any of them.
    case Unique::Several: out.mc_version.reset(); break;
  }
}

// One NeoForge or Forge stage: decided, passed on, or the detection ended unrecognised.
enum class Stage { Decided, PassOn, EndUnrecognised };

// Combines two findings: what detect_server_kind says can be launched, and which version folders
// the loader's library holds. `out` is meaningful only when the result is not PassOn.
Stage forge_stage(const fs::path& folder, bool neoforge, DetectedServer& out) {
  const std::string_view library =
      neoforge ? "libraries/net/neoforged/neoforge" : "libraries/net/minecraftforge/forge";
  const ForgeLaunch launch = detect_server_kind(folder, neoforge);
  auto listed = list_subdirs(folder / std::string(library));
  const bool have_list = std::holds_alternative<Names>(listed);
  const bool not_found = std::holds_alternative<ForgeLaunch::NotFound>(launch.value);
  const bool ambiguous = std::holds_alternative<ForgeLaunch::Ambiguous>(launch.value);
  const ServerCore core = neoforge ? ServerCore::NeoForge : ServerCore::Forge;
  // Neither source gives evidence, but the library could not be listed, so this loader cannot be
  // ruled out. Passing on might let a later stage name the wrong core; the search ends with no
  // core instead.
  if (!have_list && not_found) {
    out = {.core = std::nullopt, .mc_version = version_from_logs(folder), .loader_version = std::nullopt};
    return Stage::EndUnrecognised;
  }
  // Several launch candidates are enough to name the core, but not to choose a version.
  if (!have_list && ambiguous) {
    out = {.core = core, .mc_version = std::nullopt, .loader_version = std::nullopt};
    return Stage::Decided;
  }
  const Names names = have_list ? std::get<Names>(listed) : Names{};
  if (have_list && names.empty() && not_found) {
    if (neoforge) return Stage::PassOn;
    // Forge may also show itself by a jar at the top of the folder, so its absence counts only if
    // the jars could be listed.
    if (std::holds_alternative<ReadFailed>(list_jar_files(folder))) {
      out = {.core = std::nullopt, .mc_version = version_from_logs(folder), .loader_version = std::nullopt};
      return Stage::EndUnrecognised;
    }
    return Stage::PassOn;
  }
  // From here the core is settled, even if no version is found below.
  out = {.core = core, .mc_version = std::nullopt, .loader_version = std::nullopt};
  if (const auto* args = std::get_if<ForgeLaunch::ArgsFile>(&launch.value)) {
    versions_from_folder(folder, library, neoforge, args->version, out);
  } else if (const auto* jar = std::get_if<ForgeLaunch::Jar>(&launch.value)) {
    versions_from_forge_jar(folder, jar->file_name, out);
  } else if (not_found && names.size() == 1) {
    // Nothing can be launched, yet a single version folder still tells the versions. With two or
    // more there is no ground for choosing, and both versions stay empty.
    versions_from_folder(folder, library, neoforge, names.front(), out);
  }
  return Stage::Decided;
}

// Fabric and Quilt game and loader versions.
DetectedServer fabric_like_versions(const fs::path& folder, bool quilt) {
  const ServerCore core = quilt ? ServerCore::Quilt : ServerCore::Fabric;
  const std::string loader_lib =
      quilt ? "libraries/org/quiltmc/quilt-loader" : "libraries/net/fabricmc/fabric-loader";
  // Filled from the install properties, the launcher's class path and the server jar. Records that
  // contradict each other leave several members, and that version is not reported.
  std::set<std::string> games, loaders;
  if (!quilt) {
    auto jars = list_jar_files(folder);
    if (std::holds_alternative<ReadFailed>(jars))
      return {.core = core, .mc_version = std::nullopt, .loader_version = std::nullopt};
    for (const auto& j : std::get<Names>(jars)) {
      auto text = text_of(read_zip_entry_text(folder / j, "install.properties"));
      if (!text) continue;
      auto game = properties_value(*text, "game-version");
      auto loader = properties_value(*text, "fabric-loader-version");
      // The loader key must be present but may be empty: such a jar still counts for the game
      // version and adds nothing to the loaders.
      if (!game || game->empty() || !loader) continue;
      games.insert(*game);
      if (!loader->empty()) loaders.insert(*loader);
    }
  }
  const std::vector<std::string> launchers =
      quilt ? std::vector<std::string>{"quilt-server-launch.jar"}
            : std::vector<std::string>{"fabric-server-launch.jar", "fabric-server-launcher.jar"};
  bool manifest_read = false;
  for (const auto& launcher : launchers) {
    auto manifest = text_of(read_zip_entry_text(folder / launcher, "META-INF/MANIFEST.MF"));
    if (!manifest) continue;
    // Set even when the manifest has no Class-Path: a readable launcher is what justifies looking
    // for the server jar it starts.
    manifest_read = true;
    auto cp = manifest_attribute(*manifest, "Class-Path");
    if (!cp) continue;
    for (const auto& token : split_white(*cp)) {
      constexpr std::string_view kInter = "libraries/net/fabricmc/intermediary/";
      if (token.starts_with(kInter) && token.size() > kInter.size()) {
        // The version is the path component after the prefix:
        // "libraries/net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar" gives "1.20.1".
        std::string v = token.substr(kInter.size());
        v = v.substr(0, v.find('/'));
        if (!v.empty() && mc_version_prefix(v)) games.insert(v);
      } else if (token.starts_with(loader_lib + "/")) {
        std::string v = token.substr(loader_lib.size() + 1);
        v = v.substr(0, v.find('/'));
        if (!v.empty()) loaders.insert(v);
      }
    }
  }
  if (manifest_read) {
    const fs::path props_file =
        folder / (quilt ? "quilt-server-launcher.properties" : "fabric-server-launcher.properties");
    // Only an absent file means the default "server.jar". If it fails to read or lacks a serverJar
    // value, the real name is unknown and no jar is opened.
    const TextRead props = read_text_capped(props_file);
    std::optional<std::string> server_jar;
    if (std::holds_alternative<Absent>(props)) {
      server_jar = "server.jar";
    } else if (const auto* text = std::get_if<std::string>(&props)) {
      auto v = properties_value(*text, "serverJar");
      if (v && !v->empty()) server_jar = *v;
    }
    // The name comes from the imported folder's own file, so it must pass plain_components before
    // it is joined to the path; an absolute name or one with ".." would lead outside the folder.
    if (server_jar && plain_components(*server_jar)) {
      if (auto text = text_of(read_zip_entry_text(folder / *server_jar, "version.json"))) {
        if (auto id = json_string_member(*text, "id"); id && !id->empty()) games.insert(*id);
      }
    }
  }
  DetectedServer out{.core = core, .mc_version = std::nullopt, .loader_version = std::nullopt};
  std::string one;
  Unique game_outcome = unique_of(games, one);
  if (game_outcome == Unique::None) {
    auto listed = list_subdirs(folder / "libraries/net/fabricmc/intermediary");
    if (std::holds_alternative<ReadFailed>(listed)) {
      // An unlisted folder is treated as Several to keep the version empty; None would bring in
      // the logs below.
      game_outcome = Unique::Several;
    } else {
      std::set<std::string> inter;
      for (const auto& n : std::get<Names>(listed))
        if (mc_version_prefix(n)) inter.insert(n);
      game_outcome = unique_of(inter, one);
    }
  }
  if (game_outcome == Unique::One) out.mc_version = one;
  else if (game_outcome == Unique::None) out.mc_version = version_from_logs(folder);
  std::string loader;
  // Installed loader folders count only when no record named a loader, since older versions may
  // remain there beside the one in use.
  if (loaders.empty()) {
    auto listed = list_subdirs(folder / loader_lib);
    if (const auto* names = std::get_if<Names>(&listed)) loaders.insert(names->begin(), names->end());
  }
  if (unique_of(loaders, loader) == Unique::One) out.loader_version = loader;
  return out;
}

// Tries server.jar's own id first, then the names of legacy jars, then the logs. Two legacy jars
// of different versions give no answer, and the logs are not asked.
std::optional<std::string> vanilla_version(const fs::path& folder) {
  if (auto text = read_zip_entry_text(folder / "server.jar", "version.json");
      std::holds_alternative<std::string>(text)) {
    // Read whole: the record is small, and a cut one would not parse anyway.
    if (auto id = json_string_member(std::get<std::string>(text), "id")) return id;
  }
  auto jars = list_jar_files(folder);
  if (std::holds_alternative<ReadFailed>(jars)) return std::nullopt;
  std::set<std::string> games;
  for (const auto& j : std::get<Names>(jars))
    if (auto v = legacy_jar_version(j)) games.insert(*v);
  std::string one;
  switch (unique_of(games, one)) {
    case Unique::One: return one;
    case Unique::None: return version_from_logs(folder);
    case Unique::Several: return std::nullopt;
  }
  return std::nullopt;
}

// Looser than legacy_jar_version: the name need not hold a version. A folder with just
// "minecraft_server.jar" therefore counts as vanilla, and its version is left to the logs.
bool has_legacy_jar_entry(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    const std::string name = it->path().filename().string();
    if (name.starts_with("minecraft_server.") && name.ends_with(".jar")) return true;
  }
  return false;
}

}  // namespace

// Applied to versions cut out of folder, jar and class path names. Those read from version.json,
// install.properties or the logs are taken without it.
bool mc_version_prefix(std::string_view id) { return launcher_import::is_release_like(id); }

std::optional<std::string> version_history_candidate(std::string_view json_text) {
  util::Json doc;
  try {
    doc = util::parse_json(json_text);
  } catch (...) {
    return std::nullopt;
  }
  if (!doc.is_object()) return std::nullopt;
  const auto it = doc.find("currentVersion");
  if (it == doc.end() || it->is_null() || !it->is_string()) return std::nullopt;
  const std::string current = it->get<std::string>();
  const std::size_t marker = current.find("(MC: ");
  if (marker == std::string::npos) return std::nullopt;
  // The 5 is the length of "(MC: ". In "git-Paper-196 (MC: 1.20.1)" the marker is at 14 and the
  // bracket closes at 25, so 25 - 14 - 5 = 6 characters from 19 give "1.20.1".
  const std::size_t close = current.find(')', marker + 5);
  if (close == std::string::npos) return std::nullopt;
  const std::string_view v =
      util::trim_white_space(std::string_view(current).substr(marker + 5, close - marker - 5));
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

// Uses the first start line in the text and keeps what follows up to a space or line end, so
// "Starting minecraft server version 1.20.1\r\n" gives "1.20.1". If nothing follows the marker,
// there is no answer.
std::optional<std::string> log_version_line(std::string_view text) {
  constexpr std::string_view kMarker = "Starting minecraft server version ";
  const std::size_t at = text.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + kMarker.size());
  rest = rest.substr(0, rest.find_first_of("\n\r "));
  rest = util::trim_white_space(rest);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

DetectedServer detect_server_folder(const fs::path& folder) {
  // 1. A pack that reads decides; a broken one is looked at as a plain folder.
  if (const auto kind = server_pack_kind(folder)) {
    if (*kind == ServerPackKind::Modrinth) {
      if (auto pack = read_modrinth_server_pack(folder))
        return {.core = pack->loader, .mc_version = pack->mc_version, .loader_version = pack->loader_version};
    } else if (auto pack = read_curseforge_server_pack(folder)) {
      return {.core = pack->loader, .mc_version = pack->mc_version, .loader_version = pack->loader_version};
    }
  }
  // 2. NeoForge, then Forge.
  for (const bool neoforge : {true, false}) {
    // Declared inside the loop so that nothing from the NeoForge attempt carries over into the
    // Forge one.
    DetectedServer out;
    if (forge_stage(folder, neoforge, out) != Stage::PassOn) return out;
  }
  // 3. Quilt.
  if (detect_is_folder(folder / ".quilt") || detect_exists(folder / "quilt-server-launch.jar") ||
      detect_is_folder(folder / "libraries/org/quiltmc"))
    return fabric_like_versions(folder, true);
  // 4. Fabric.
  bool fabric = detect_is_folder(folder / ".fabric") || detect_exists(folder / "fabric-server-launch.jar") ||
                detect_exists(folder / "fabric-server-launcher.jar") || detect_is_folder(folder / "libraries/net/fabricmc");
  // Without the usual folders or launchers, a jar with install properties still marks Fabric. The
  // keys are tested as in fabric_like_versions, which then reads the versions from the same jars.
  if (!fabric) {
    auto jars = list_jar_files(folder);
    if (const auto* names = std::get_if<Names>(&jars)) {
      for (const auto& j : *names) {
        auto text = text_of(read_zip_entry_text(folder / j, "install.properties"));
        if (!text) continue;
        auto game = properties_value(*text, "game-version");
        if (game && !game->empty() && properties_value(*text, "fabric-loader-version")) {
          fabric = true;
          break;
        }
      }
    }
  }
  if (fabric) return fabric_like_versions(folder, false);
  // 5. Purpur, Paper, vanilla.
  std::optional<std::string> current;
  // Kept apart from `current`: the text may contain "Paper" without a "(MC: ...)" part, and then
  // it still names the core while the version comes from the logs.
  std::optional<std::string> candidate;
  if (auto text = read_whole_utf8(folder / "version_history.json")) {
    candidate = version_history_candidate(*text);
    try {
      const util::Json doc = util::parse_json(*text);
      if (doc.is_object() && doc.contains("currentVersion") && doc["currentVersion"].is_string())
        current = doc["currentVersion"].get<std::string>();
    } catch (...) {
    }
  }
  const auto paper_like = [&](ServerCore core) {
    return DetectedServer{.core = core,
                          .mc_version = candidate ? candidate : version_from_logs(folder),
                          .loader_version = std::nullopt};
  };
  // Purpur is built on Paper and can carry Paper's files too, so its own file must be looked for
  // first.
  if (detect_exists(folder / "purpur.yml")) return paper_like(ServerCore::Purpur);
  if (detect_exists(folder / "config" / "paper-global.yml")) return paper_like(ServerCore::Paper);
  if (current && current->find("Paper") != std::string::npos) return paper_like(ServerCore::Paper);
  if (detect_exists(folder / "server.jar") || has_legacy_jar_entry(folder))
    return {.core = ServerCore::Vanilla, .mc_version = vanilla_version(folder), .loader_version = std::nullopt};
  // No core was recognised, but a game version from the logs is still worth reporting.
  return {.core = std::nullopt, .mc_version = version_from_logs(folder), .loader_version = std::nullopt};
}

bool can_launch_as_is(const fs::path& folder, ServerCore core) {
  switch (core) {
    case ServerCore::Vanilla:
    case ServerCore::Paper:
    case ServerCore::Purpur: return detect_exists(folder / "server.jar");
    case ServerCore::Fabric:
      // Beside a launcher, server.jar is by default the plain game jar, and starting it would not
      // load Fabric. It is accepted only when none of the launchers is there.
      return detect_exists(folder / "server.jar") && !detect_exists(folder / "fabric-server-launch.jar") &&
             !detect_exists(folder / "fabric-server-launcher.jar") && !detect_exists(folder / "quilt-server-launch.jar");
    case ServerCore::Forge:
    case ServerCore::NeoForge: {
      const ForgeLaunch launch = detect_server_kind(folder, core == ServerCore::NeoForge);
      // An argument file is enough by itself; a Forge jar also needs every entry of its class path
      // to be present.
      if (std::holds_alternative<ForgeLaunch::ArgsFile>(launch.value)) return true;
      if (const auto* jar = std::get_if<ForgeLaunch::Jar>(&launch.value))
        return missing_class_path_entries(folder, jar->file_name).empty();
      return false;
    }
    case ServerCore::Quilt: {
      auto launcher = quilt_launch_jar(folder);
      if (!launcher) return false;
      const TextRead props = read_text_capped(folder / "quilt-server-launcher.properties");
      // An absent file is no obstacle, as the default name below then applies. One that exists but
      // cannot be read might name another jar, so the answer is no.
      if (std::holds_alternative<ReadFailed>(props)) return false;
      std::string server_jar = "server.jar";
      if (const auto* text = std::get_if<std::string>(&props)) {
        // An empty value replaces the default too and is refused below, rather than being read as
        // "server.jar".
        if (auto v = properties_value(*text, "serverJar")) server_jar = *v;
      }
      // The last test refuses a launcher that names itself as the game jar it should start.
      if (server_jar.empty() || !plain_components(server_jar) || server_jar == *launcher) return false;
      auto regular = metadata_or_io_error(folder / server_jar);
      if (!regular || !*regular) return false;
      return missing_class_path_entries(folder, *launcher).empty();
    }
  }
  // Reached only when `core` holds a value that none of the cases names.
  return false;
}

}  // namespace quarnel::servers
