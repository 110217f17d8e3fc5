// The line annotator over the fixed pattern catalogue: each entry's match and near miss, the
// side filter, line numbering and the cap.
#include "logs/diagnose/annotate.hpp"

#include <gtest/gtest.h>

#include <set>

#include "logs/diagnose/patterns.hpp"

namespace quarnel::logs {
namespace {

constexpr auto kClient = AnnotateSide::Client;
constexpr auto kServer = AnnotateSide::Server;

// Reduces a result to one string the tables can compare: empty when no line matched, the id when
// one did. The rows hold single lines, so annotate_lines gives at most one annotation; "<several>"
// would fail the comparison if a row ever held two matching lines.
std::string only_id(std::string_view line, AnnotateSide side) {
  const auto r = annotate_lines(line, side);
  if (r.annotations.empty()) return "";
  return r.annotations.size() == 1 ? r.annotations[0].pattern_id : "<several>";
}

TEST(AnnotateLines, EachEntryMatchesAndMissesNarrowly) {
  // A near miss has to match no candidate of its side at all, not merely miss its own pattern,
  // because the loop expects an empty id. A new catalogue entry that also matches another row's
  // miss on that side therefore fails that row.
  const struct {
    const char* id;
    AnnotateSide side;
    const char* match;
    const char* miss;
  } cases[] = {
      {"java-version-too-old", kClient,
       "java.lang.UnsupportedClassVersionError: a/B has been compiled by a more recent version of the Java Runtime (class file version 61.0), this version of the Java Runtime only recognizes class file versions up to 52.0",
       "java.lang.UnsupportedClassVersionError: a/B (class file version 61), this version of the Java Runtime only recognizes class file versions up to 52.0"},
      {"mod-resolution-conflict", kClient, "at net.fabricmc.loader.impl.discovery.ModResolutionException: x",
       "net.fabricmc.loader.impl.discovery.ModResolution"},
      {"fabric-loader-missing-main", kClient, "Error: Could not find or load main class net.fabricmc.loader.impl.launch.knot.KnotClient",
       "Could not find or load main class net.minecraft.client.Main"},
      {"corrupt-mod-jar", kClient, "Caused by: java.util.zip.ZipException: invalid LOC header", "java.util.zipException"},
      {"server-missing-mods", kClient, "Missing registry data for impl connection", "missing registry data for impl connection"},
      {"client-extra-mods", kClient, "mods rejected their server side version number", "rejected their server version number"},
      {"out-of-memory", kClient, "java.lang.OutOfMemoryError: Java heap space", "java.lang.OutOfMemoryError: Java heap"},
      {"port-already-in-use", kClient, "java.net.BindException: Address already in use", "BindException: Address in use"},
      {"disk-full", kServer, "java.io.IOException: No space left on device", "No space left on the device"},
      {"create-goggle-overlay-crash", kClient, "Error rendering overlay 'create:goggle_info'", "Error rendering overlay create:goggle_info"},
      {"javafml-language-provider", kClient, "Mod x needs language provider javafml:47 to load", "needs language provider lowcodefml"},
      {"forge-duplicate-mods", kServer, "Found duplicate mods: jei", "Found duplicated mods"},
      {"forge-missing-dependencies", kClient, "Missing or unsupported mandatory dependencies:", "Missing or unsupported optional dependencies"},
      {"fabric-unmet-dependency", kServer, "Unmet dependency listing:", "Unmet dependencies listing"},
      {"mixin-apply-failed", kClient, "org.spongepowered.asm.mixin.transformer.throwables.MixinTransformerError", "MixinTransformer"},
      {"broken-mod-metadata", kClient, "Missing mods.toml file", "Missing modsXtoml file"},
      {"overlay-render-crash", kClient, "The game crashed whilst rendering overlay", "The game crashed whilst rendering"},
      {"datapack-load-failed", kServer, "Failed to load datapacks, can't proceed with server load",
       "Failed to load datapacks, can't proceed"},
      {"mod-linkage-error", kClient, "java.lang.NoSuchFieldError: x", "java.lang.NoSuchFieldException: x"},
      {"oom-metaspace", kClient, "java.lang.OutOfMemoryError: Metaspace", "OutOfMemoryError: metaspace"},
      {"oom-gc-overhead", kServer, "java.lang.OutOfMemoryError: GC overhead limit exceeded", "GC overhead limit"},
      {"heap-reserve-failed", kClient, "Could not reserve enough space for 8388608KB object heap", "Could not reserve enough space for the stack"},
      {"bad-jvm-arg", kClient, "Unrecognized option: -XX:+Foo", "Unrecognized option -XX"},
      {"natives-link-error", kClient, "java.lang.UnsatisfiedLinkError: no lwjgl", "UnsatisfiedLinkError: no lwjgl"},
      {"jvm-native-crash", kClient, "# EXCEPTION_ACCESS_VIOLATION (0xc0000005)", "EXCEPTION ACCESS VIOLATION"},
      {"glfw-no-opengl", kClient, "GLFW error 65542: WGL: The driver does not appear to support OpenGL", "GLFW error 65543"},
      {"pixel-format-not-accelerated", kClient, "org.lwjgl.LWJGLException: Pixel format not accelerated", "Pixel format accelerated"},
      {"opengl-error-spam", kClient, "OpenGL error 1282", "OpenGL error x"},
      {"invalid-session", kServer, "Failed to verify username!", "Failed to verify user name"},
      {"not-whitelisted", kServer, "You are not white-listed on this server!", "You are not white--listed"},
      {"dns-unknown-host", kClient, "java.net.UnknownHostException: mc.example", "UnknownHost exception"},
      {"ssl-handshake-failed", kClient, "javax.net.ssl.SSLHandshakeException: PKIX", "SSL HandshakeException"},
      {"connection-timed-out", kServer, "io.netty.handler.timeout.ReadTimeoutException", "Connection timeout"},
      {"connection-refused", kClient, "Connection refused: localhost/127.0.0.1:25565", "connection refused"},
      {"session-lock", kServer, "Failed to check session lock for world", "Failed to check session"},
      {"chunk-corruption", kClient, "Chunk file at [1, 2] is in the wrong location; relocating", "Chunk file at [1, 2] is fine"},
      {"level-dat-corrupt", kServer, "Exception reading ./world/level.dat", "Exception writing ./world/level.dat"},
      {"access-denied", kClient, "java.nio.file.AccessDeniedException: C:/x", "java.nio.file.AccessDenied"},
      {"shader-compile-failed", kClient, "FAILED TO LOAD SHADER composite.fsh", "failed to compile a shader"},
      {"server-eula-not-accepted", kServer, "You need to agree to the EULA in order to run the server.", "You need to agree to the eula"},
      {"server-port-in-use", kServer, "**** FAILED TO BIND TO PORT!", "Failed to bind to port"},
      {"server-out-of-memory", kServer, "java.lang.OutOfMemoryError: Java heap space", "OutOfMemoryError: Java heapspace"},
      {"server-cant-keep-up", kClient, "Can't keep up! Is the server overloaded? Running 2000ms", "Can't keep up. Is the server overloaded?"},
      {"server-watchdog-stall", kServer, "A single server tick took 60.00 seconds", "A single tick took 60.00 seconds"},
  };
  std::set<std::string> ids;
  for (const auto& c : cases) {
    ids.insert(c.id);
    // Equality also tests priority: had an earlier candidate matched too, first_match would return
    // that one, as it takes the smallest index among the hits.
    EXPECT_EQ(only_id(c.match, c.side), c.id) << c.match;
    EXPECT_EQ(only_id(c.miss, c.side), "") << c.miss;
  }
  // Every pattern of the catalogue has its row above.
  for (const auto& p : all_log_patterns()) EXPECT_TRUE(ids.contains(std::string(p.id))) << p.id;
}

// Covers what the first table leaves out: one line tried on both sides, a line whose pattern is
// not offered to the given side, and lines that two patterns match.
TEST(AnnotateLines, SidesAndPriority) {
  const struct {
    const char* line;
    AnnotateSide side;
    const char* id;
  } cases[] = {
      {"OutOfMemoryError: Java heap space", kClient, "out-of-memory"},
      {"OutOfMemoryError: Java heap space", kServer, "server-out-of-memory"},
      {"BindException: Address already in use", kClient, "port-already-in-use"},
      {"BindException: Address already in use", kServer, "server-port-in-use"},
      {"GLFW error 65542", kServer, ""},
      {"agree to the EULA", kClient, ""},
      {"No space left on device", kClient, "disk-full"},
      {"No space left on device", kServer, "disk-full"},
      {"UnknownHostException then Connection refused", kClient, "dns-unknown-host"},
      {"java.lang.NoClassDefFoundError and java.lang.UnsatisfiedLinkError", kClient, "mod-linkage-error"},
      {"Failed to compile the shader", kClient, "shader-compile-failed"},
      {"not whitelisted", kClient, "not-whitelisted"},
  };
  // Where a line holds two known texts, catalogue order decides and their place in the line does
  // not matter. dns-unknown-host ranks before connection-refused and mod-linkage-error before
  // natives-link-error, so reordering the catalogue can break these rows.
  for (const auto& c : cases) EXPECT_EQ(only_id(c.line, c.side), c.id) << c.line;
}

TEST(AnnotateLines, LinesAreNumberedAsTheViewerShowsThem) {
  // By index: 0 is empty, 1 is empty once its carriage return is dropped, 2 is Connection refused,
  // 3 is ok and 4 the handshake line. Empty lines skip the matcher but still advance the index.
  // The last line has no line feed, so its carriage return stays, and the unanchored search
  // matches all the same.
  const auto r = annotate_lines("\n\r\nConnection refused\r\nok\nSSLHandshakeException\r", kClient);
  EXPECT_EQ(r.annotations, (std::vector<LineAnnotation>{{2, "connection-refused"}, {4, "ssl-handshake-failed"}}));
  // Ends the test on a wrong count, since the next lines index into the vector.
  ASSERT_EQ(r.patterns.size(), 2u);
  EXPECT_EQ(r.patterns[0].id, "connection-refused");
  // Pins the English title, so rewording it in the catalogue means changing this line too.
  EXPECT_EQ(r.patterns[0].title, "The connection was refused");
  // A trailing line feed adds no line; a last line without one is a line.
  EXPECT_EQ(annotate_lines("x\nUnknownHostException", kClient).annotations,
            (std::vector<LineAnnotation>{{1, "dns-unknown-host"}}));
  // The empty text never enters the loop. The others are counted line by line, but no line reaches
  // the matcher, so neither vector gets an entry.
  for (const char* empty : {"", "\n", "\r\n\r\n", "\n\n\n"}) {
    const auto none = annotate_lines(empty, kServer);
    EXPECT_TRUE(none.annotations.empty() && none.patterns.empty());
  }
}

TEST(AnnotateLines, StopsAtTheCapWithOneCopyPerPattern) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += i % 2 ? "Connection refused\n" : "GC overhead limit exceeded\n";
  const auto r = annotate_lines(text, kServer);
  ASSERT_EQ(r.annotations.size(), kMaxAnnotations);
  EXPECT_EQ(r.annotations.back().line, 999u);
  // Copies are kept per pattern, not per line, so 1000 annotations still share two.
  EXPECT_EQ(r.patterns.size(), 2u);
  EXPECT_EQ(r.patterns[0].id, "oom-gc-overhead");
}

TEST(AnnotateLines, TextIsCutAtTwentyFiveMebibytesOnACharacterBoundary) {
  // The text ends up one byte over the limit, with 0xC3 at index kMaxAnnotatedText - 1 and 0xA9 at
  // kMaxAnnotatedText. The cut starts on 0xA9, a continuation byte, steps back to 0xC3 and drops
  // both.
  std::string text(kMaxAnnotatedText - 1, 'a');
  text += "\xC3\xA9";  // a two-byte character ending one byte past the limit
  EXPECT_EQ(cut_to_annotation_limit(text).size(), kMaxAnnotatedText - 1);
  EXPECT_EQ(cut_to_annotation_limit("short \xC3\xA9"), "short \xC3\xA9");
}

TEST(AnnotateLines, CatalogueShape) {
  // Pins the last crash pattern and the first inline one, so appending to the former list or
  // prepending to the latter fails here.
  EXPECT_EQ(crash_patterns().back().id, "javafml-language-provider");
  EXPECT_EQ(inline_patterns().front().id, "forge-duplicate-mods");
  std::set<std::string_view> ids;
  // An id already present makes insert return false in second. The first test cannot notice a
  // duplicate, because its set merges equal ids.
  for (const auto& p : all_log_patterns()) EXPECT_TRUE(ids.insert(p.id).second) << p.id;
}

}  // namespace
}  // namespace quarnel::logs
