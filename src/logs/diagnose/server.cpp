/*
 * Recognises known problems in a dedicated server's log and gathers the details a repair needs.
 * diagnose_server_log walks an ordered table of rules, and the first rule whose trigger fires
 * supplies the texts and the excerpt line. diagnose_server_text adds the last exit code to that
 * verdict, and server_repair_tag_for turns the rule's id into the repair to offer. The remaining
 * functions pull mod ids and counts out of the same text, and the tokens from dist_crash_tokens
 * have the form classify_client_only_mods matches against jar names. Apart from expressions and a
 * catalogue entry looked up once, no state is kept between calls.
 */
#include "logs/diagnose/server.hpp"

#include <algorithm>
#include <cstdlib>

#include "logs/diagnose/fixed_re.hpp"
#include "logs/diagnose/patterns.hpp"
#include "util/lossy_utf8.hpp"
#include "util/utf8.hpp"

namespace quarnel::logs {

namespace {

// Case-sensitive, and it looks at the whole text, so several keys tested together may stand on
// different lines.
bool has(std::string_view text, std::string_view key) { return text.find(key) != std::string_view::npos; }

// The crash catalogue's own expression, so the two sides agree on what is too old.
bool java_too_old(std::string_view text) {
  // Looked up once, on first use. Renaming this id in the catalogue makes the first lookup abort
  // the program, so change both together.
  static const LogPattern* const pattern = [] {
    for (const auto& p : crash_patterns())
      if (p.id == "java-version-too-old") return &p;
    std::abort();
  }();
  return pattern_matches(*pattern, text);
}
// The group is whatever stands between the quotes: "Mod ID: 'examplemod'" gives examplemod.
const re2::RE2& mod_id_line() {
  static const re2::RE2& re = fixed_expression(R"(Mod ID: '([^']+)')");
  return re;
}
// \p{Nd} accepts decimal digits of any script, so a match does not yet mean the group can be read
// as a number.
const re2::RE2& forge_skip() {
  static const re2::RE2& re = fixed_expression(R"(returned (\p{Nd}+) files which are client-side-only mods)");
  return re;
}
// Captures the part between the second and third dollar sign: "handler$abc000$examplemod$onTick"
// gives examplemod.
const re2::RE2& mixin_handler() {
  static const re2::RE2& re = fixed_expression(R"(handler\$[a-z0-9]+\$([a-z0-9_]+)\$)");
  return re;
}

// One known problem. The trigger is a plain function pointer, so its lambda cannot capture
// anything. The excerpt key is searched for separately from the trigger, and the excerpt is empty
// when no line holds the key.
struct Rule {
  const char* id;
  bool (*trigger)(std::string_view);
  const char* excerpt_key;
  const char* title;
  const char* explanation;
  const char* recommendation;
};

// The order is the priority: a log with both "OutOfMemoryError: Java heap space" and "Mixin apply
// failed" is reported as out of memory, because that rule stands earlier. The ids are repeated in
// server_repair_tag_for and in the checks for client-only mods, so a renamed id must be changed
// there too.
const Rule kRules[] = {
    {"server-port-in-use",
     [](std::string_view t) { return has(t, "FAILED TO BIND TO PORT") || has(t, "Address already in use"); },
     "BIND TO PORT", "The server port is already in use",
     "Another program (or another copy of this server) is already using the port.",
     "Stop the other server, or change the port in Settings."},
    {"server-eula-not-accepted", [](std::string_view t) { return has(t, "agree to the EULA"); }, "EULA",
     "The Minecraft EULA is not accepted", "The server will not run until the Minecraft EULA is accepted.",
     "Accept the Minecraft EULA, then start the server."},
    {"server-heap-too-big",
     [](std::string_view t) {
       return has(t, "Could not reserve enough space for object heap") || has(t, "Invalid maximum heap size");
     },
     "object heap", "The server's memory setting is larger than the computer has",
     "Java could not start because the maximum heap is bigger than the free RAM on this machine.",
     "Lower the server's memory, then start it again."},
    {"server-out-of-memory", [](std::string_view t) { return has(t, "OutOfMemoryError: Java heap space"); },
     "OutOfMemoryError", "The server ran out of memory",
     "The memory allotted to the server was not enough — common for heavy modpacks or many loaded chunks.",
     "Raise the server's memory, then start it again."},
    {"server-java-too-old",
     [](std::string_view t) { return java_too_old(t); },
     "UnsupportedClassVersionError", "Java is too old for this server",
     "A mod or the loader was built for a newer Java than the one starting this server.",
     "Use a newer Minecraft version (which installs a newer Java), or update the mod that needs it."},
    {"server-session-lock", [](std::string_view t) { return has(t, "Failed to check session lock"); },
     "session lock", "The world is still locked by another process",
     "A leftover copy of this server is still holding the world's session lock, so a new copy can't open it.",
     "Stop the leftover process, then start the server again."},
    {"server-world-corrupt",
     [](std::string_view t) {
       // "Chunk file at" is not enough by itself. It counts only when "is missing" or "corrupt"
       // also occurs somewhere in the text.
       return world_load_failed(t) || has(t, "corrupt chunk") ||
              (has(t, "Chunk file at") && (has(t, "is missing") || has(t, "corrupt")));
     },
     "world", "The world data looks corrupted",
     "The server could not load the world — a region or chunk file appears damaged.",
     "Restore this world from a backup. Don't let the launcher overwrite it automatically — that risks losing data."},
    {"server-client-only-mod-crash",
     [](std::string_view t) {
       // The server prints "! For help, type" once it has finished starting. A log that contains
       // it is not blamed on a client-only mod, even if the dist message occurs.
       return !has(t, "! For help, type") && has(t, "for invalid dist DEDICATED_SERVER");
     },
     "for invalid dist DEDICATED_SERVER", "A client-only mod crashed the server",
     "A mod meant for the game client was loaded on the dedicated server and tried to load client-only code.",
     "Remove the client-only mods from this server, then start it again."},
    {"server-missing-dep",
     [](std::string_view t) { return has(t, "Missing or unsupported mandatory dependencies"); },
     "mandatory dependencies", "A mod needs another mod you don't have",
     "One of the server's mods requires a dependency mod that isn't installed (or is the wrong version).",
     "Install the missing dependency below, or remove the mod that needs it, then start the server again."},
    {"server-fabric-api-missing",
     [](std::string_view t) { return has(t, "requires version") && has(t, "of fabric") && has(t, "missing"); },
     "of fabric", "The Fabric API mod is missing",
     "A mod on this server needs the Fabric API library mod, which isn't installed.",
     "Install the Fabric API, then start the server again."},
    {"server-mod-conflict",
     [](std::string_view t) { return has(t, "net.fabricmc.loader.impl.discovery.ModResolutionException"); },
     "ModResolutionException", "Two mods conflict with each other",
     "The loader stopped because two installed mods can't run together — one requires a version another forbids.",
     "Disable one of the conflicting mods below, then start the server again."},
    {"server-corrupt-jar",
     [](std::string_view t) { return has(t, "Invalid or corrupt jarfile") || has(t, "java.util.zip.ZipException"); },
     "corrupt", "A server file is corrupt",
     "The server tried to read a jar and found it damaged or incomplete — usually an interrupted download.",
     "Re-download the damaged file (the server jar, or the named mod), then start the server again."},
    {"server-mixin-crash",
     [](std::string_view t) { return has(t, "Mixin apply failed") || has(t, "mixin.MixinApplyError"); },
     "Mixin apply failed", "A mod crashed while starting up",
     "A mod failed during its early startup (a mixin apply error). The crash names the mod responsible.",
     "Disable the mod named below, then start the server again."},
    {"server-wrong-loader-mod", [](std::string_view t) { return has(t, "is not a valid mod file"); },
     "is not a valid mod file", "A mod is for a different mod loader",
     "A file in the server's mods folder is not a valid mod for this server's loader — usually a mod for a "
     "different loader (e.g. a Fabric mod on a Forge server).",
     "Remove the mods that don't match this server's loader, then start it again."},
};

// Lower-cased ASCII letters and digits only.
std::string normal_form(std::string_view s) {
  // Used on both jar names and tokens so that separators and case do not matter:
  // "Sodium-Extra_0.5.jar" becomes "sodiumextra05jar". Bytes outside ASCII are dropped.
  std::string out;
  for (char c : s) {
    const char low = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if ((low >= 'a' && low <= 'z') || (low >= '0' && low <= '9')) out += low;
  }
  return out;
}

// Spelled out for ASCII, so the result does not depend on the locale and a negative char is
// harmless.
bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Takes the lower-cased first character of each run of letters and digits:
// "Better-Stone-Walls-1.2.jar" gives "bsw". A name written as one word, such as
// "BetterStoneWalls.jar", gives "bj", since the extension is a run as well.
std::string initials(std::string_view name) {
  std::string out;
  std::size_t i = 0;
  while (i < name.size()) {
    if (!alnum(name[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < name.size() && alnum(name[j])) ++j;
    const std::string_view run = name.substr(i, j - i);
    // A run made only of digits is taken as the start of the version. Stopping there keeps later
    // parts, the extension among them, out of the initials.
    if (std::all_of(run.begin(), run.end(), [](char c) { return c >= '0' && c <= '9'; })) break;
    out += run[0] >= 'A' && run[0] <= 'Z' ? static_cast<char>(run[0] - 'A' + 'a') : run[0];
    i = j;
  }
  return out;
}

}  // namespace

// Tells a world that stayed broken from one the server recovered through its fallback. Without a
// fallback attempt, a failed load is final.
bool world_load_failed(std::string_view text) {
  if (!has(text, "Failed to load world")) return false;
  if (has(text, "World files may be corrupted")) return true;
  // The last attempt decides, so failures logged before it no longer count.
  const auto fallback = text.rfind("Attempting to use fallback");
  if (fallback == std::string_view::npos) return true;
  const std::string_view after = text.substr(fallback);
  // After that attempt the world counts as failed if loading failed again or the server never
  // reached its ready line. A fallback followed by "! For help, type" and no new failure gives
  // false.
  return has(after, "Failed to load world") || !has(after, "! For help, type");
}

// Goes through the text line by line and returns the first line with the key, trimmed and cut to
// 200 characters, or an empty string if there is none.
std::string first_line_containing(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const auto lf = text.find('\n');
    // With no further newline `lf` is npos, and substr then takes the rest of the text as the last
    // line.
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!has(line, key)) continue;
    line = util::trim_white_space(line);
    std::size_t at = 0;
    // Counts whole UTF-8 sequences and not bytes, so the cut never splits a character: a line of
    // 300 two-byte characters ends at byte 400. A byte that starts no valid sequence has length 0
    // and is counted as one, which also keeps the loop moving.
    for (int chars = 0; chars < 200 && at < line.size(); ++chars) {
      const std::size_t len = util::utf8_sequence_length(line, at);
      at += len == 0 ? 1 : len;
    }
    return util::lossy_utf8(line.substr(0, at));
  }
  return "";
}

std::optional<Diagnosis> diagnose_server_log(std::string_view text) {
  for (const Rule& r : kRules) {
    if (!r.trigger(text)) continue;
    Diagnosis d{r.id, r.title, r.explanation, r.recommendation, first_line_containing(text, r.excerpt_key),
                std::nullopt};
    // The id is a C string, so it is wrapped in a string_view to compare the characters and not
    // the pointers.
    if (std::string_view(r.id) == "server-client-only-mod-crash") d.repair = RepairKind::RemoveClientServerMods;
    return d;
  }
  return std::nullopt;
}

// An exit code of 0 or -1 withdraws the client-only verdict, while an unknown exit code leaves it
// standing. The later rules are not tried in its place, so the result is then empty.
std::optional<Diagnosis> diagnose_server_text(std::string_view text, std::optional<std::int32_t> last_exit) {
  auto d = diagnose_server_log(text);
  if (d && d->pattern_id == "server-client-only-mod-crash" && last_exit && (*last_exit == 0 || *last_exit == -1))
    return std::nullopt;
  return d;
}

// Ids without a line here, such as "server-world-corrupt" and "server-java-too-old", yield
// nullopt: they have advice to show but no repair to offer.
std::optional<ServerRepairTag> server_repair_tag_for(std::string_view id) {
  using T = ServerRepairTag;
  if (id == "server-eula-not-accepted") return T::AcceptEula;
  if (id == "server-session-lock") return T::StopOrphanAndRetry;
  if (id == "server-port-in-use") return T::ChangePort;
  if (id == "server-client-only-mod-crash") return T::RemoveClientMods;
  if (id == "server-out-of-memory") return T::RaiseHeap;
  if (id == "server-heap-too-big") return T::LowerHeap;
  if (id == "server-corrupt-jar") return T::RedownloadServerJar;
  if (id == "server-mixin-crash" || id == "server-mod-conflict") return T::DisableMods;
  if (id == "server-missing-dep" || id == "server-fabric-api-missing") return T::InstallMissingDep;
  return std::nullopt;
}

std::vector<std::string> dist_crash_tokens(std::string_view text) {
  std::vector<std::string> out;
  for_each_match(mixin_handler(), text, [&](std::string_view, std::string_view id) {
    // Keeps each id once, in order of first appearance. One-character ids are dropped, because
    // classify_client_only_mods would match "s" to the initials of "Sodium-0.5.jar".
    if (id.size() != 1 && std::find(out.begin(), out.end(), id) == out.end()) out.emplace_back(id);
  });
  return out;
}

std::vector<std::string> extract_missing_mods(std::string_view text) {
  // This wording names no mod id in the quoted form searched for below, so the answer is fixed and
  // the scan is skipped.
  if (has(text, "of fabric") && has(text, "missing")) return {"fabric-api"};
  std::vector<std::string> out;
  for_each_match(mod_id_line(), text, [&](std::string_view, std::string_view id) {
    if (std::find(out.begin(), out.end(), id) == out.end()) out.emplace_back(id);
  });
  return out;
}

// Gives nullopt when the line is absent, when a digit is not ASCII, or when the number does not
// fit in 32 bits.
std::optional<std::uint32_t> parse_forge_skip_count(std::string_view text) {
  // Points into `text` without copying, so it is valid only as long as the caller's text is.
  re2::StringPiece digits;
  if (!re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), forge_skip(), &digits))
    return std::nullopt;
  std::uint64_t value = 0;
  // The group is Unicode digits; only ASCII ones make a number here.
  for (char c : std::string_view(digits.data(), digits.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after every digit, so the 64-bit value cannot overflow however long the number is.
    // For "4294967296" the last digit takes it one past the limit and the result is nullopt.
    if (value > 4'294'967'295u) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Yields at most one finding per jar, in the order of `jars`. A jar that declares itself
// client-side is reported with high confidence whatever the tokens say, and other jars only if a
// crash token fits their name.
std::vector<ClientModFinding> classify_client_only_mods(std::span<const std::pair<std::string, JarSide>> jars,
                                                        std::span<const std::string> tokens) {
  std::vector<ClientModFinding> out;
  for (const auto& [name, side] : jars) {
    if (side == JarSide::Client) {
      out.push_back({name, "manifest_client", Confidence::High});
      continue;
    }
    // A jar declared for the server is never blamed on a name match, and without tokens there is
    // nothing to compare the rest with.
    if (side == JarSide::Server || tokens.empty()) continue;
    const std::string norm = normal_form(name);
    const std::string init = initials(name);
    for (const auto& token : tokens) {
      const std::string t = normal_form(token);
      // A token may equal the initials at any length, but needs three characters to match inside a
      // name. Otherwise "ar" would fit every name that ends in ".jar". The token "sodium_extra"
      // becomes "sodiumextra" and is found in "sodiumextra05jar".
      if (t == init || (t.size() >= 3 && norm.find(t) != std::string::npos)) {
        out.push_back({name, "crash", Confidence::Medium});
        // One fitting token is enough, and going on could list the same jar twice.
        break;
      }
    }
  }
  return out;
}

}  // namespace quarnel::logs
