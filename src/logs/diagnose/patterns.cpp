/*
 * Keeps the ordered table of known log problems, with the words shown for each, and answers
 * whether and where one of them occurs in a text. The leading rows form the crash catalogue and
 * the rest the annotator's set; callers get both as views into the one table, not as copies. A
 * plain-text row is searched for directly, while an expression row uses a second table of compiled
 * expressions at the same index, worked out from the row's address. Row order thus counts twice:
 * it sets precedence where the first hit wins, and it ties a row to its expression.
 */
#include "logs/diagnose/patterns.hpp"

#include <re2/re2.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>

namespace quarnel::logs {

namespace {

using K = PatternMatcher::Kind;
// Short names for the two closing columns of a row, the side and the log kind. Neither
// pattern_matches nor pattern_find reads those columns, so a caller must filter on them itself
// before it takes a hit as applicable. For example, "rejected their client side version number" in
// a crash log is still a text match for server-missing-mods; it is the GameLog in the last column
// that rules the row out there.
constexpr Side C = Side::Client;
// Some texts have a client row and a server row with different ids and advice. "OutOfMemoryError:
// Java heap space" is out-of-memory on one side and server-out-of-memory on the other, and
// "BindException: Address already in use" hits both port-already-in-use and server-port-in-use. A
// lookup over the whole table that ignored the side would get two answers for the same line.
constexpr Side S = Side::Server;
// For problems whose advice holds on either side. In the crash part that is disk-full alone; the
// other ten rows there are client rows.
constexpr Side B = Side::Both;
// An empty kind means the row applies to a log of any kind, as with out-of-memory, which is found
// in game logs and crash logs alike. A row with a kind is tied to it: fabric-loader-missing-main
// names OtherLog, so the same text in a GameLog gives no diagnosis.
constexpr std::optional<LogKind> kAny = std::nullopt;

// The number of leading rows that crash_patterns() hands out, which has to equal the rows above
// the annotator's comment in the table. Adding a crash row means raising this and the array size
// together. With a twelfth crash row and the count left at 11, javafml-language-provider would
// slide to index 11 and leave the crash catalogue for the inline set. The array size needs the
// same care: too many rows do not compile, but too few leave default rows at the end.
constexpr std::size_t kCrashCount = 11;

// A backslash below is one backslash of the expression. RE2's \d, \s and \b are ASCII only, so
// a digit is written \p{Nd}, as the game's own Unicode-aware expressions mean it.
constexpr std::array<LogPattern, 44> kPatterns = {{
    // The crash catalogue.
    {{K::Regex, R"(UnsupportedClassVersionError.*?class file version (\p{Nd}+)\.\p{Nd}+\), this version of the Java Runtime only recognizes class file versions up to (\p{Nd}+)\.\p{Nd}+)"},
     "java-version-too-old", "Java version is too old for this modpack",
     "One of your mods was built for a newer version of Java than the instance is currently running. Minecraft launched the game, but the mod's classes failed to load.",
     "Bump the instance's Minecraft version on its Settings tab — newer MC versions install a newer JRE automatically. If your modpack is locked to this MC version, the mod itself likely needs an update from its author.",
     C, kAny},
    {{K::Substring, "net.fabricmc.loader.impl.discovery.ModResolutionException"},
     "mod-resolution-conflict", "Two mods conflict with each other",
     "Fabric stopped loading because two of your installed mods can't run together — one requires a version of something the other forbids.",
     "Open the crash log below to see which mods are named. Disable one of the two in the Installed tab and try again. If you imported a modpack, see if the pack author lists a known-bad combination.",
     C, kAny},
    {{K::Substring, "Could not find or load main class net.fabricmc.loader"},
     "fabric-loader-missing-main", "Fabric loader wasn't installed for this instance",
     "The launcher asked Java to start Fabric, but the Fabric loader files aren't on the classpath. This usually means the instance was created vanilla and Fabric wasn't chosen, or the loader install failed.",
     "Open the instance's Settings tab, set the loader to Fabric, pick a loader version, and let the launcher reinstall before launching.",
     C, LogKind::OtherLog},
    {{K::Regex, R"(java\.util\.zip\.ZipException|Invalid or corrupt jarfile)"},
     "corrupt-mod-jar", "A mod file is corrupt",
     "Minecraft tried to read a mod jar and found it was damaged or incomplete. The most common cause is a download that was interrupted partway.",
     "Open the crash log below to find the jar's filename. In the Installed tab, uninstall that mod and reinstall it. If you imported a modpack, re-importing the pack will re-fetch every jar with SHA-1 verification.",
     C, kAny},
    {{K::Regex, "rejected their client side version number|Missing required datapack registr|Missing registry data for impl connection"},
     "server-missing-mods", "The server needs mods you don't have",
     "The server rejected the connection because your client is missing mods it requires, or has them at the wrong version. Minecraft listed them before disconnecting.",
     "Open this log and use \"Install missing mods\" to add them to this instance, then reconnect. Mods the launcher can't identify automatically are listed so you can find them in the Add-ons browser.",
     C, LogKind::GameLog},
    {{K::Regex, "rejected their server side version number"},
     "client-extra-mods", "The server rejected some of your mods",
     "The server refused the connection over these mods. Either the server doesn't have them, or your version differs from the server's — Minecraft can't tell the launcher which, but its disconnect screen shows any version it needs.",
     "Open this log. If the server doesn't have a mod, disable it (reversible) and reconnect. If it's a version difference, install the version the server needs instead of disabling.",
     C, LogKind::GameLog},
    {{K::Substring, "OutOfMemoryError: Java heap space"},
     "out-of-memory", "Minecraft ran out of memory",
     "The instance's allotted memory (heap) wasn't enough — typical for heavy modpacks or when many chunks are loaded.",
     "Open the instance's Settings tab, raise its memory (try 4096 MB for a vanilla-ish modpack, 6144 MB or more for heavy packs), then try again. Don't exceed half of your system RAM.",
     C, kAny},
    {{K::Substring, "BindException: Address already in use"},
     "port-already-in-use", "Network port is already taken",
     "Minecraft tried to open a network port — usually for the integrated LAN server — and another program is already using it.",
     "Quit any other running Minecraft windows (including from other launchers), then try again. If the problem persists, restart the computer to clear stuck connections.",
     C, kAny},
    {{K::Substring, "No space left on device"},
     "disk-full", "Hard drive is full",
     "Minecraft tried to write a file (chunks, screenshots, mod cache, logs) and the disk refused because it ran out of space.",
     "Free up space on the drive that holds the launcher's data — typically %APPDATA% on Windows. The launcher's Storage settings show how much space the mod cache takes if you want to start there.",
     B, kAny},
    {{K::Substring, "Error rendering overlay 'create:goggle_info'"},
     "create-goggle-overlay-crash", "Create goggles are spamming errors",
     "While wearing Create goggles and looking at a mob or other entity, a Create add-on (The Factory Must Grow / Big Cannons) throws an error every frame. The game keeps running, but the log fills up and the goggle overlay flickers.",
     "Quarnel can install a small community fix mod that resolves this. It's a third-party mod, not an official patch — review it before installing.",
     C, LogKind::GameLog},
    {{K::Regex, "Missing language javafml version|needs language provider javafml"},
     "javafml-language-provider", "Mods need a newer Forge than this instance runs",
     "Forge tags every mod-loading feature set with a \"language provider\" version (javafml). One or more of your mod jars were built for a newer Forge than this instance is running, so Forge refused to load them during pre-loading. This is the usual symptom of changing an instance's Minecraft/Forge version while jars built for the old version are still sitting in the mods folder.",
     "Open the Installed tab for this instance — mods that don't match its current Minecraft/Forge version are flagged there, and Quarnel can walk you through migrating or removing them so they match this instance again.",
     C, kAny},
    // The annotator's own patterns.
    {{K::Regex, "DuplicateModsFoundException|Found duplicate mods"},
     "forge-duplicate-mods", "Two copies of the same mod are installed",
     "The mod loader found the same mod twice in the mods folder — usually an old version left behind next to a newer one. It refuses to start until you delete one copy.",
     "Open the Installed tab (or the mods folder) and delete the older duplicate jar, then launch again.",
     B, kAny},
    {{K::Substring, "Missing or unsupported mandatory dependencies"},
     "forge-missing-dependencies", "A mod is missing a required dependency",
     "One of your mods needs another mod (or a newer version of it) that isn't installed. The lines after this one name the mod and the version it wants.",
     "Install the dependency named below at the required version, or remove the mod that demands it.",
     B, kAny},
    {{K::Substring, "Unmet dependency listing"},
     "fabric-unmet-dependency", "A mod's dependency is missing or the wrong version",
     "Fabric stopped loading because a mod requires something that isn't installed or is the wrong version. The lines below name exactly which mod wants what.",
     "Install the mod named below at the version it asks for (most Fabric mods also need Fabric API), or remove the mod that requires it.",
     B, kAny},
    {{K::Regex, "Mixin apply failed|MixinTransformerError|Critical injection failure|InvalidMixinException"},
     "mixin-apply-failed", "A mod failed to hook into the game",
     "A mod's mixin (its way of patching game code) failed to apply. This almost always means the mod was built for a different Minecraft version, or two mods are patching the same code and collide.",
     "Check the mod named in this line. Install the build matching your exact Minecraft version and loader; if it's current, try removing it to identify the conflicting pair.",
     B, kAny},
    {{K::Regex, R"(ParseMetadataException|Missing mods\.toml file)"},
     "broken-mod-metadata", "A mod file has broken metadata",
     "The loader couldn't read a mod's descriptor (fabric.mod.json / mods.toml). The jar is malformed — usually a corrupted download or a file that isn't a mod for this loader.",
     "Re-download the mod from its official page for your loader and Minecraft version, replacing the broken file.",
     B, kAny},
    {{K::Substring, "The game crashed whilst rendering overlay"},
     "overlay-render-crash", "Crash while drawing the loading overlay",
     "The game died during the mod-loading screen. The 'Caused by' lines below name the mod or resource that failed to initialize.",
     "Find the mod named in the stack below and update or remove it. If a resource pack is named, disable that pack.",
     C, kAny},
    {{K::Regex, "Failed to load (?:level data or )?datapacks, can't (?:proceed with server load|optimize world)"},
     "datapack-load-failed", "This world's data packs failed to load",
     "Minecraft couldn't load the data this world needs: a file inside a data pack, or in a mod's built-in data, which loads the same way, could not be read. A pack's format number alone never blocks loading, but content written for another version often can't be read. The error lines just above this one name the file.",
     "Find the file in the error lines above; the part of its name before the colon is its namespace. If a data pack in this world's Datapacks tab (or the server's) owns the namespace, switch it off or remove it there; if a mod owns it, update or remove the mod. Don't treat Safe Mode (the game's button, or --safeMode on a server) as a fix: it loads vanilla data only, and a world saved in Safe Mode forgets which packs you had switched off, so the next normal load turns every pack in its folder back on, the broken one included.",
     B, kAny},
    {{K::Regex, R"(java\.lang\.NoSuchMethodError|java\.lang\.NoSuchFieldError|java\.lang\.NoClassDefFoundError)"},
     "mod-linkage-error", "A mod was built for a different game version",
     "Java couldn't find a method, field or class another mod expected — a mod was compiled against a different Minecraft or mod version than what's installed. NoClassDefFoundError can also be an echo of an earlier failure in the same mod — check the first error above it.",
     "Look at the mod named in this line (or the 'Caused by' below) and install the build that matches your exact Minecraft version and the versions of the mods it interacts with.",
     B, kAny},
    {{K::Substring, "OutOfMemoryError: Metaspace"},
     "oom-metaspace", "Java ran out of metaspace",
     "The class-metadata area filled up — this happens with hundreds of mods installed, independent of the normal heap setting.",
     "Add -XX:MaxMetaspaceSize=1G to the instance's custom JVM arguments, or reduce the number of installed mods.",
     B, kAny},
    {{K::Substring, "GC overhead limit exceeded"},
     "oom-gc-overhead", "Memory is so full Java gave up",
     "Java spent almost all its time garbage-collecting because the heap is nearly exhausted — effectively an out-of-memory condition.",
     "Raise the instance's maximum memory (heap). For heavy modpacks try 6144 MB or more, but stay under half of your system RAM.",
     B, kAny},
    {{K::Regex, "Could not reserve enough space for.*object heap|Invalid maximum heap size"},
     "heap-reserve-failed", "The memory setting is larger than available RAM",
     "Java could not even start because the configured maximum heap is bigger than the memory the system can give it (or the value is malformed).",
     "Lower the maximum memory setting, close memory-hungry programs, and make sure the game runs on 64-bit Java.",
     B, kAny},
    {{K::Regex, "Unrecognized VM option|Unrecognized option: -"},
     "bad-jvm-arg", "A custom Java argument is invalid",
     "Java refused to start because one of the custom JVM arguments isn't recognized — often a typo or a flag from a different Java version.",
     "Open the instance's Settings tab and fix or remove the argument this line names in Extra JVM args.",
     B, kAny},
    {{K::Substring, "java.lang.UnsatisfiedLinkError"},
     "natives-link-error", "A native library failed to load",
     "Java couldn't load a platform-native library (typically LWJGL). The files may be missing, corrupted, or blocked by antivirus.",
     "Run instance repair to re-download the libraries. If it recurs, add the launcher's data folder to your antivirus exclusions.",
     B, kAny},
    {{K::Regex, "EXCEPTION_ACCESS_VIOLATION|A fatal error has been detected by the Java Runtime Environment"},
     "jvm-native-crash", "Java itself crashed (native crash)",
     "The crash happened below Java, in native code — on clients this is most often a graphics-driver fault; overclocking and faulty RAM cause it too.",
     "Update your GPU driver first. If it keeps happening, remove recently added mods that use native code, and check the hs_err file mentioned nearby for the failing module.",
     B, kAny},
    {{K::Regex, "GLFW error 65542|WGL: The driver does not appear to support OpenGL"},
     "glfw-no-opengl", "The graphics driver doesn't provide OpenGL",
     "Minecraft couldn't create an OpenGL window. The GPU driver is missing, too old, or the game ran on the wrong GPU (common on laptops with two graphics chips).",
     "Install the latest driver from NVIDIA/AMD/Intel (not just Windows Update). On dual-GPU laptops, force the discrete GPU for Java in Windows graphics settings or via the launcher's GPU option.",
     C, kAny},
    {{K::Substring, "Pixel format not accelerated"},
     "pixel-format-not-accelerated", "No hardware graphics acceleration available",
     "The system offered only software rendering — the GPU driver is missing or outdated (frequent after Windows reinstalls and on remote desktops).",
     "Install the proper GPU driver from the vendor's site and restart. Remote-desktop sessions often have no acceleration — try locally.",
     C, kAny},
    {{K::Regex, R"(########## GL ERROR ##########|OpenGL error \p{Nd}+)"},
     "opengl-error-spam", "OpenGL is reporting rendering errors",
     "The renderer hit invalid GL state — usually a shader pack, a resource pack, or a rendering mod that doesn't match the current game or driver.",
     "Disable the most recently added shader or resource pack. If it persists, update the GPU driver and rendering mods (Sodium/Iris/OptiFine) to builds for this exact Minecraft version.",
     C, kAny},
    {{K::Regex, "Invalid session|Failed to verify username"},
     "invalid-session", "The Minecraft session is invalid",
     "The session token has expired or the sign-in didn't complete, so the server rejected the join. Occasionally the Minecraft session service itself is down — then waiting is the only fix.",
     "Sign out and back in (Accounts), then restart the game. On a server log this means the joining player needs to do that.",
     B, kAny},
    {{K::Regex, "not white-?listed"},
     "not-whitelisted", "Not on the server's whitelist",
     "The server runs a whitelist and this account isn't on it — nothing is broken on your side.",
     "Ask the server owner to whitelist your exact username (whitelist add <name>).",
     B, kAny},
    {{K::Substring, "UnknownHostException"},
     "dns-unknown-host", "The server address couldn't be resolved",
     "DNS lookup failed — the address has a typo, the domain is gone, or this machine has no working internet/DNS. The address is usually the server you tried to join, but mods checking for updates can log this too.",
     "Double-check the server address for typos, then verify your internet connection. If both are fine, try a different DNS (e.g. 1.1.1.1).",
     B, kAny},
    {{K::Substring, "SSLHandshakeException"},
     "ssl-handshake-failed", "Secure connection failed",
     "An HTTPS connection (login, mod download, API) couldn't be established. The most common cause is a wrong system clock; intercepting antivirus/proxy software is next.",
     "Check that the system date and time are correct, then try again. If it persists, temporarily disable HTTPS-scanning in your antivirus or proxy to confirm the culprit.",
     B, kAny},
    {{K::Regex, "Connection timed out|ReadTimeoutException"},
     "connection-timed-out", "The connection timed out",
     "The other side never answered — the server is down, the address/port is wrong, or a firewall is dropping the traffic. (If it appears without you joining a server, a mod's background download timed out — harmless.)",
     "Verify the server is running and the address and port are right, then check firewalls on both ends (including the router's port forwarding for self-hosted servers).",
     B, kAny},
    {{K::Substring, "Connection refused"},
     "connection-refused", "The connection was refused",
     "The target machine answered but nothing is listening on that port — the server isn't running there, or it listens on a different port. (Mods' background update checks can also log this — harmless if you weren't joining a server.)",
     "Make sure the server is running and the port matches its configuration. For self-hosted servers, confirm the port in server.properties.",
     B, kAny},
    {{K::Regex, "Failed to check session lock|The save is being accessed from another location"},
     "session-lock", "The world is opened by another process",
     "This world's session lock is held by another running copy of the game or server, so it can't be opened twice.",
     "Close the other Minecraft/server process that has this world open (check the system tray and Task Manager), then try again.",
     B, kAny},
    {{K::Regex, "Failed to read chunk|corrupt chunk|Chunk file at .* is (missing|in the wrong location)"},
     "chunk-corruption", "World chunk data is damaged",
     "The game failed to read part of the world — a region or chunk file is corrupted or missing, usually after a crash or forced shutdown while saving.",
     "Restore this world from a backup (Worlds → Backups). Keep playing on a corrupted world only if you accept losing the damaged area.",
     B, kAny},
    {{K::Regex, R"(Exception reading .*level\.dat)"},
     "level-dat-corrupt", "The world's level.dat is damaged",
     "The world's main metadata file couldn't be read — typically after an interrupted save.",
     "Restore the world from a backup. Minecraft also keeps level.dat_old next to level.dat — renaming it over the broken file recovers most worlds.",
     B, kAny},
    {{K::Substring, "java.nio.file.AccessDeniedException"},
     "access-denied", "A file couldn't be accessed",
     "The operating system blocked a file operation — the file is locked by another program (often antivirus mid-scan) or the folder's permissions are wrong.",
     "Close other programs using the folder and add the launcher's data directory to your antivirus exclusions. Avoid OneDrive-synced folders for game data.",
     B, kAny},
    {{K::Regex, "(?i)failed to (compile|load) (the )?shader"},
     "shader-compile-failed", "The shader pack failed to load",
     "The shader pack couldn't be compiled for this GPU/driver — it's incompatible with the current Iris/OptiFine version or the pack itself is broken. If no shader pack is installed, the rendering mod or GPU driver itself is at fault.",
     "Try a different version of the shader pack (or a different pack), and make sure Iris/OptiFine matches your Minecraft version.",
     C, kAny},
    {{K::Substring, "agree to the EULA"},
     "server-eula-not-accepted", "The Minecraft EULA is not accepted",
     "A Minecraft server refuses to start until the EULA is accepted in eula.txt.",
     "Accept the EULA in the server's settings (or set eula=true in eula.txt) and start it again.",
     S, kAny},
    {{K::Regex, "FAILED TO BIND TO PORT|Address already in use"},
     "server-port-in-use", "The server port is already in use",
     "Another program — usually another copy of this server — is already listening on the configured port.",
     "Stop the other process, or change this server's port in its settings and start again.",
     S, kAny},
    {{K::Substring, "OutOfMemoryError: Java heap space"},
     "server-out-of-memory", "The server ran out of memory",
     "The memory allotted to the server wasn't enough — common for heavy modpacks, many players, or large loaded areas.",
     "Raise the server's memory in its settings, keeping it under half of the machine's RAM, then start it again.",
     S, kAny},
    {{K::Substring, "Can't keep up! Is the server overloaded?"},
     "server-cant-keep-up", "The server is lagging behind",
     "Game ticks are taking longer than 50 ms, so game time runs slower than real time. In singleplayer the game's built-in server logs it. This is a warning about performance, not a crash.",
     "Reduce the load: fewer or lighter mods, smaller view/simulation distance, or more memory. Occasional single occurrences are harmless.",
     B, kAny},
    {{K::Substring, "A single server tick took"},
     "server-watchdog-stall", "A server tick stalled — watchdog triggered",
     "One tick took far longer than the configured limit, so the watchdog killed the server to break the hang. Usually one mod or one chunk operation is stuck.",
     "Check the stack printed below this line for the mod that hung. As a stopgap, raise max-tick-time in server.properties, but the real fix is finding the stuck mod.",
     S, kAny},
}};

// One compiled expression per pattern (null for plain texts), built together on first use.
const std::array<std::unique_ptr<const re2::RE2>, kPatterns.size()>& compiled() {
  // A function-local static is initialised once, and threads that arrive during that first call
  // wait until it is done; afterwards the table is only read, so no lock is needed. The whole
  // table is built at once, which means that a broken expression in any row stops the process at
  // the first expression lookup, whichever row was asked for.
  static const auto table = [] {
    // Starts with null in every slot. It has as many slots as kPatterns has rows, so one index
    // serves both tables.
    std::array<std::unique_ptr<const re2::RE2>, kPatterns.size()> out;
    for (std::size_t i = 0; i < kPatterns.size(); ++i) {
      // Leaves the slot null for a plain-text row. Both lookup functions dereference their slot
      // without a null test, which holds because they deal with Substring rows and return before
      // they reach this table.
      if (kPatterns[i].matcher.kind != K::Regex) continue;
      const auto& text = kPatterns[i].matcher.text;
      // The length is passed along because a string view need not end in a zero byte. The
      // expression sits behind a pointer since an RE2 object can be neither copied nor moved.
      // Default options apply: matching is case-sensitive unless the expression says (?i), as the
      // shader row does, and a dot does not cross a line feed, so `Exception reading .*level\.dat`
      // has to be found within one line.
      auto re = std::make_unique<const re2::RE2>(re2::StringPiece(text.data(), text.size()));
      // RE2 does not throw on a bad expression; it records the error and the object then matches
      // nothing. Without this test the row would silently never be found.
      if (!re->ok()) std::abort();  // fixed program data: a typo here is a programming error
      // Stored at the row's own index and not appended. Packing the expressions together would
      // break the link by index, because the skipped plain-text rows would shift the ones after
      // them.
      out[i] = std::move(re);
    }
    return out;
  }();
  // A reference to the static table, so callers share the compiled expressions and do not own
  // them.
  return table;
}

}  // namespace

// A view of the table itself. The rows must be passed on by reference: the lookup functions
// identify an expression row by its address, and a copied LogPattern with the same contents would
// find nothing.
std::span<const LogPattern> all_log_patterns() { return kPatterns; }
// Rows 0 to 10, in catalogue order. Where two of them occur in one log, the earlier row is the one
// a first-hit search reports, so moving a row changes diagnoses and not just the layout.
std::span<const LogPattern> crash_patterns() { return std::span(kPatterns).first(kCrashCount); }
// Rows 11 to 43, 33 in number. Positions in this view start again at 0, so its first row,
// forge-duplicate-mods, is row 11 of the table. That is why the lookups take their index from the
// address and not from a position in a view.
std::span<const LogPattern> inline_patterns() { return std::span(kPatterns).subspan(kCrashCount); }

// Tells whether the pattern occurs anywhere in the text, be it a single line or a whole log. It
// needs no offset, so it is the simpler twin of pattern_find; the two must agree on what counts as
// a hit.
bool pattern_matches(const LogPattern& pattern, std::string_view text) {
  // Exact and case-sensitive: "outofmemoryerror: java heap space" is no hit. The row's text is all
  // this branch needs, so it also works for a LogPattern that lives outside the table.
  if (pattern.matcher.kind == K::Substring) return text.find(pattern.matcher.text) != std::string_view::npos;
  // std::less gives a consistent order for any two pointers. The built-in < promises that only
  // within one array, and whether `pattern` lies in this array is the very thing being tested.
  const std::less<const LogPattern*> before;
  // The range is half open: the first row passes, and the address just past the last row is turned
  // away. The test has to come before the subtraction below, which is defined only for pointers
  // into the same array.
  if (before(&pattern, kPatterns.data()) || !before(&pattern, kPatterns.data() + kPatterns.size()))
    return false;  // not one of ours
  // Counts in rows, not bytes, from the start of the full table whichever view the row came from.
  // The first row of inline_patterns() gives 11, and the corrupt-mod-jar row of crash_patterns()
  // gives 3.
  const auto index = static_cast<std::size_t>(&pattern - kPatterns.data());
  // PartialMatch accepts a hit anywhere in the text, where a full match would require the
  // expression to cover all of it. The groups in some expressions, such as the two version numbers
  // of java-version-too-old, are not captured here, since no outputs are passed.
  return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *compiled()[index]);
}

// Gives the byte offset where the first hit starts, the same unit that excerpt_around takes as
// `at`. An offset of 0 is a real hit at the start of the text, so callers must test whether the
// optional holds a value and not whether the value is nonzero.
std::optional<std::size_t> pattern_find(const LogPattern& pattern, std::string_view text) {
  if (pattern.matcher.kind == K::Substring) {
    const auto at = text.find(pattern.matcher.text);
    // find reports a miss as npos, the largest size_t. Passed on as it is, it would look like a
    // hit at an enormous offset, so it becomes an empty result.
    if (at == std::string_view::npos) return std::nullopt;
    // The leftmost occurrence. In "x OutOfMemoryError: Java heap space" the text starts at byte 2.
    return at;
  }
  // The same membership test as in pattern_matches, for the same reason. A row from outside the
  // table has no compiled expression, so it counts as not found.
  const std::less<const LogPattern*> before;
  if (before(&pattern, kPatterns.data()) || !before(&pattern, kPatterns.data() + kPatterns.size()))
    return std::nullopt;
  const auto index = static_cast<std::size_t>(&pattern - kPatterns.data());
  // Refers to the caller's bytes without copying them. The offset at the end depends on this,
  // because the match has to point into the same buffer as `text`.
  const re2::StringPiece input(text.data(), text.size());
  re2::StringPiece match;
  // Asks for one submatch, the whole match, and leaves out the groups, which are not needed for an
  // offset. Among alternatives the earliest place in the text wins, not the one written first: in
  // "Failed to verify username, Invalid session" the invalid-session row is found at byte 0,
  // although its expression names "Invalid session" first.
  if (!compiled()[index]->Match(input, 0, input.size(), re2::RE2::UNANCHORED, &match, 1))
    return std::nullopt;
  // Both pointers lie in the caller's text and the match cannot start before it, so the difference
  // is never negative and the cast loses nothing. For "Mod: Found duplicate mods" the
  // forge-duplicate-mods row gives 5.
  return static_cast<std::size_t>(match.data() - input.data());
}

}  // namespace quarnel::logs
