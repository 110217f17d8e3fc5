/*
 * Publishes a small synthetic game distribution on an HTTP fixture: version documents, jars,
 * libraries, assets and the Fabric and Quilt loaders. Content is built from the inside out: a file
 * is served first, and the url, sha1 and size that come back go into the document naming it, which
 * is then served in turn. Versions gather in manifest_ and can be seen by a client only after
 * publish_manifest. The real jars are compiled through built_folder, so test processes share them.
 */
#include "support/game_mirror.hpp"

#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "support/build_cache.hpp"
#include "support/temp_dir.hpp"
#include "support/tiny_game.hpp"

namespace quarnel::testing {

namespace fs = std::filesystem;
using nlohmann::json;

// Gives forty lower-case hex digits. Each byte takes two, with a leading zero where needed (10
// becomes "0a"), and the third place in buf is for the terminator.
std::string sha1_hex(const std::string& bytes) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  std::string out;
  char buf[3];
  for (unsigned char c : digest) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

// Compiled at most once per process, and built_folder spares other processes the work. If the
// build throws, the once_flag stays unset and the next call tries again. The reference stays valid
// because the string is static.
const std::string& tiny_client_jar() {
  static std::once_flag once;
  static std::string jar;
  std::call_once(once, [] {
    const fs::path dir = built_folder(
        {{"net/minecraft/client/Main.java",
          "package net.minecraft.client;\n"
          "public class Main {\n"
          "  public static void main(String[] args) { System.out.println(\"tiny game\"); }\n"
          "}\n"}},
        "javac -d classes net/minecraft/client/Main.java && jar cf client.jar -C classes .");
    jar = read_file(dir / "client.jar");
  });
  return jar;
}

// Works like the client jar, but from source files on disk, so QUARNEL_SOURCE_DIR must be set.
// Their contents are part of the cache key, so an edited source leads to a new build. The "e" in
// "jar cfe" records tiny.Server as the entry point.
const std::string& tiny_server_jar() {
  static std::once_flag once;
  static std::string jar;
  std::call_once(once, [] {
    const fs::path d = built_folder(
        files_under(fs::path(std::getenv("QUARNEL_SOURCE_DIR")) / "tests/support/tiny_server"),
        "javac -d classes tiny/Server.java && jar cfe server.jar tiny.Server -C classes .");
    jar = read_file(d / "server.jar");
  });
  return jar;
}

GameMirror::GameMirror(HttpFixture& fixture) : fixture_(fixture) {}

// Built on the first call and then the same for the whole process. Neither object is ever deleted,
// so the mirror can still be used while other statics are being destroyed. Whatever a test adds to
// it is seen by later users in that process.
GameMirror& GameMirror::shared() {
  static HttpFixture* fixture = new HttpFixture();
  static GameMirror* mirror = [] {
    auto* out = new GameMirror(*fixture);
    out->build_standard();
    return out;
  }();
  return *mirror;
}

// The digest and size come from the very bytes served, so an entry always describes its file
// correctly.
json GameMirror::serve_file(const std::string& path, const std::string& bytes) {
  fixture_.serve_bytes(path, bytes);
  return {{"url", fixture_.url(path)}, {"sha1", sha1_hex(bytes)}, {"size", bytes.size()}};
}

// The url has the "/maven/" prefix but "path" does not: it is relative to the library folder, as
// in "com/example/core/1.0/core-1.0.jar".
json GameMirror::artifact(const std::string& path, const std::string& bytes) {
  json entry = serve_file("/maven/" + path, bytes);
  entry["path"] = path;
  return entry;
}

// An object's address follows from its content alone: a digest starting "ab" is served under
// "/ab/" and the full digest. A second name for the same bytes needs only the hash, not another
// call.
std::string GameMirror::asset_object(const std::string& bytes) {
  const std::string hash = sha1_hex(bytes);
  fixture_.serve_bytes("/" + hash.substr(0, 2) + "/" + hash, bytes);
  return hash;
}

// Serves the document and adds its manifest entry, which stays unpublished until publish_manifest
// is called. The document needs a string "id". The entry's sha1 is the fixed text "0000", not the
// document's digest.
void GameMirror::add_version(const json& doc, const std::string& type, const std::string& time) {
  const std::string id = doc["id"];
  fixture_.serve_text("/v1/packages/" + id + ".json", doc.dump(2), "application/json");
  manifest_["versions"].push_back({{"id", id},
                                   {"type", type},
                                   {"url", fixture_.url("/v1/packages/" + id + ".json")},
                                   {"time", time},
                                   {"releaseTime", time},
                                   {"sha1", "0000"},
                                   {"complianceLevel", 1}});
}

void GameMirror::publish_manifest() {
  fixture_.serve_json("/mc/game/version_manifest_v2.json", manifest_);
}

// Written as "host=base" pairs joined by commas. All four hosts lead to the same server, so only
// the path tells them apart, and files of different hosts must not share one.
std::string GameMirror::host_map() const {
  const std::string to = fixture_.base_url();
  return "resources.download.minecraft.net=" + to + ",libraries.minecraft.net=" + to +
         ",maven.fabricmc.net=" + to + ",maven.quiltmc.org=" + to;
}

// Meant to run once per mirror: versions are appended to the manifest, so a second run would list
// each of them twice.
void GameMirror::build_standard() {
  // These "jars" are plain text, enough where a file is only fetched and hashed. They are set
  // first because the library entries below are made from them.
  core_jar = "core library 1.0";
  lwjgl_jar = "lwjgl classes";
  natives_linux = "lwjgl natives for linux x64";
  natives_windows = "lwjgl natives for windows x64";
  const json client = serve_file("/client/1.20.4.jar", tiny_client_jar());
  server_download = serve_file("/server/1.20.4.jar", tiny_server_jar());

  const std::string lang = R"({"menu.play":"Play"})";
  // The hex escape ends at the "P", which is not a hex digit, so the string starts with the single
  // byte 0x89.
  const std::string icon = "\x89PNG icon";
  // Three names but two objects: both icon names carry the same hash, so only the first one has to
  // serve the bytes.
  const json objects = {
      {"minecraft/lang/en_us.json", {{"hash", asset_object(lang)}, {"size", lang.size()}}},
      {"icons/icon_16x16.png", {{"hash", asset_object(icon)}, {"size", icon.size()}}},
      {"icons/copy_of_icon.png", {{"hash", sha1_hex(icon)}, {"size", icon.size()}}},
  };
  const json index = serve_file("/indexes/12.json", json{{"objects", objects}}.dump());

  const std::string sound = "legacy sound";
  // Only the first name is an ordinary one. The others hold a backslash, climb out with "..",
  // start at the root or name a drive, for code that turns asset names into file paths. All share
  // one object, so their content can be fetched and only the name is unusual.
  const json legacy_objects = {
      {"sound/step.ogg", {{"hash", asset_object(sound)}, {"size", sound.size()}}},
      {"a\\b.png", {{"hash", sha1_hex(sound)}, {"size", sound.size()}}},
      {"../escape.txt", {{"hash", sha1_hex(sound)}, {"size", sound.size()}}},
      {"/rooted.txt", {{"hash", sha1_hex(sound)}, {"size", sound.size()}}},
      {"C:/drive.txt", {{"hash", sha1_hex(sound)}, {"size", sound.size()}}},
  };
  // "virtual" marks an index whose assets are also laid out under their names, which is where the
  // names above matter.
  const json legacy_index = serve_file("/indexes/legacy.json",
                                       json{{"objects", legacy_objects}, {"virtual", true}}.dump());

  // A version document in the newer form, with arguments as lists and rules. On 64-bit Linux it
  // comes to three library files: core, lwjgl and the natives found by filling ${arch} in
  // "natives-linux-${arch}". The Windows argument and the osx library are there to be ruled out,
  // and client_mappings has no digest or size, so a reader must cope with an entry of that shape.
  modern = {
      {"id", "1.20.4"},
      {"type", "release"},
      {"releaseTime", "2023-12-07T12:56:20+00:00"},
      {"mainClass", "net.minecraft.client.main.Main"},
      {"javaVersion", {{"component", "java-runtime-gamma"}, {"majorVersion", 17}}},
      {"assetIndex",
       {{"id", "12"},
        {"url", index["url"]},
        {"sha1", index["sha1"]},
        {"size", index["size"]},
        {"totalSize", 100}}},
      {"assets", "12"},
      {"downloads",
       {{"client", client},
        {"client_mappings", {{"url", "x"}, {"odd", true}}},
        {"server", server_download}}},
      {"arguments",
       {{"game",
         json::array({"--username",
                      "${auth_player_name}",
                      {{"rules", {{{"action", "allow"}, {"features", {{"is_demo_user", true}}}}}},
                       {"value", "--demo"}}})},
        {"jvm", json::array({{{"rules", {{{"action", "allow"}, {"os", {{"name", "windows"}}}}}},
                              {"value", json::array({"-XX:HeapDumpPath=x"})}},
                             "-cp",
                             "${classpath}"})}}},
      {"libraries",
       json::array({{{"name", "com.example:core:1.0"},
                     {"downloads",
                      {{"artifact", artifact("com/example/core/1.0/core-1.0.jar", core_jar)}}}},
                    {{"name", "org.lwjgl:lwjgl:3.3.1"},
                     {"downloads",
                      {{"artifact", artifact("org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar", lwjgl_jar)},
                       {"classifiers",
                        {{"natives-linux-x64",
                          artifact("org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux-x64.jar",
                                   natives_linux)},
                         {"natives-windows-x64",
                          artifact("org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows-x64.jar",
                                   natives_windows)}}}}},
                     {"natives",
                      {{"linux", "natives-linux-${arch}"}, {"windows", "natives-windows-${arch}"}}},
                     {"extract", {{"exclude", {"META-INF/"}}}}},
                    {{"name", "ca.weblite:java-objc-bridge:1.1"},
                     {"downloads", {{"artifact", artifact("ca/weblite/objc-1.1.jar", "mac only")}}},
                     {"rules", {{{"action", "allow"}, {"os", {{"name", "osx"}}}}}}}})}};
  add_version(modern, "release", "2023-12-07T12:56:20+00:00");

  // The older form: one minecraftArguments string instead of lists, no javaVersion and no
  // libraries. The jar has the same bytes as the 1.20.4 client but an address of its own.
  const json legacy_client = serve_file("/client/1.5.2.jar", tiny_client_jar());
  add_version({{"id", "1.5.2"},
               {"mainClass", "net.minecraft.launchwrapper.Launch"},
               {"minecraftArguments", "${auth_player_name} ${auth_session}"},
               {"assetIndex",
                {{"id", "legacy"},
                 {"url", legacy_index["url"]},
                 {"sha1", legacy_index["sha1"]},
                 {"size", legacy_index["size"]}}},
               {"assets", "legacy"},
               {"downloads", {{"client", legacy_client}}},
               {"libraries", json::array()}},
              "release", "2013-04-25T15:45:00+00:00");
  // Old versions the tiny game stands in for.
  const auto& game = tiny_game_jars();
  // One client jar and one library serve all the versions made by old_version, which differ in
  // their asset index and in the asset to check.
  const json game_client = serve_file("/client/tiny-game.jar", game.client);
  const json game_library = {
      {"name", "quarnel:testlib:1.0"},
      {"downloads", {{"artifact", artifact("quarnel/testlib/1.0/testlib-1.0.jar", game.library)}}}};
  // `check` names an asset that the game is told to look for through --checkAsset. It must exist
  // in the index passed with it, or the game is asked for something that was never published.
  const auto old_version = [&](const std::string& id, const json& index_ref,
                               const std::string& check) {
    return json{{"id", id},
                {"mainClass", "game.Main"},
                {"javaVersion", {{"component", "java-runtime-gamma"}, {"majorVersion", 17}}},
                {"minecraftArguments",
                 "--username ${auth_player_name} --gameDir ${game_directory} --assetsDir "
                 "${game_assets} --assetIndex ${assets_index_name} --checkAsset " + check},
                {"assetIndex", index_ref},
                {"assets", index_ref["id"]},
                {"downloads", {{"client", game_client}}},
                {"libraries", json::array({game_library})}};
  };
  // Turns a served index into the reference a version document holds: serve_file's three fields
  // plus the id, which "assets" then repeats.
  const auto index_ref = [](const std::string& id, const json& served) {
    return json{{"id", id}, {"url", served["url"]}, {"sha1", served["sha1"]}, {"size", served["size"]}};
  };
  const std::string config =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration status=\"WARN\">\n"
      "  <Appenders><Console name=\"SysOut\" target=\"SYSTEM_OUT\"><XMLLayout/></Console>"
      "</Appenders>\n  <Loggers><Root level=\"info\"><AppenderRef ref=\"SysOut\"/></Root>"
      "</Loggers>\n</Configuration>\n";
  log_config_path = "/log_configs/client-1.7.xml";
  // The served entry needs an id as well. ${path} in the argument below is left for the launcher
  // to fill in with the place where it stored this file.
  json config_file = serve_file(log_config_path, config);
  config_file["id"] = "client-1.7.xml";
  log_config = {{"argument", "-Dlog4j.configurationFile=${path}"},
                {"file", config_file},
                {"type", "log4j2-xml"}};
  // Pairs an old version with the modern index "12". Of the versions here, this is the only one
  // with a logging section.
  json logged = old_version("1.7.10", index_ref("12", index), "minecraft/lang/en_us.json");
  logged["logging"] = {{"client", log_config}};
  add_version(logged, "release", "2014-05-14T17:29:23+00:00");
  add_version(old_version("1.6.4", index_ref("legacy", legacy_index), "sound/step.ogg"), "release",
              "2013-09-19T15:52:37+00:00");
  const std::string pre_sound = "pre-1.6 sound";
  // The same idea for an index with "map_to_resources": one ordinary name, and one that climbs out
  // of its folder.
  const json pre_objects = {
      {"sound/pre.ogg", {{"hash", asset_object(pre_sound)}, {"size", pre_sound.size()}}},
      {"../escape.ogg", {{"hash", sha1_hex(pre_sound)}, {"size", pre_sound.size()}}},
  };
  const json pre_index = serve_file(
      "/indexes/pre-1.6.json", json{{"objects", pre_objects}, {"map_to_resources", true}}.dump());
  add_version(old_version("1.4.7", index_ref("pre-1.6", pre_index), "sound/pre.ogg"), "release",
              "2012-12-28T00:00:00+00:00");

  // Bare documents without assets or downloads, enough to fill the version list with other types.
  // "pending" is not a type the game's manifest normally uses, so it shows what happens to an
  // unknown one.
  for (const auto& [id, type, time] :
       {std::tuple{"24w14a", "snapshot", "2024-04-03T12:00:00+00:00"},
        std::tuple{"b1.7.3", "old_beta", "2011-07-07T22:00:00+00:00"},
        std::tuple{"a1.0.4", "old_alpha", "2010-07-08T22:00:00+00:00"},
        std::tuple{"1.99-experiment", "pending", "2030-01-01T00:00:00+00:00"}}) {
    add_version({{"id", id}, {"mainClass", "M"}, {"libraries", json::array()}}, type, time);
  }
  publish_manifest();

  // Fabric: a loader jar from its Maven repository, digest published only as a .sha1 file.
  fabric_loader_jar = "fabric loader 0.15.7";
  // The path follows from the library's name: "net.fabricmc:fabric-loader:0.15.7" on
  // maven.fabricmc.net becomes this one once the host map has replaced the host.
  const std::string loader_path = "/net/fabricmc/fabric-loader/0.15.7/fabric-loader-0.15.7.jar";
  fixture_.serve_bytes(loader_path, fabric_loader_jar);
  fixture_.serve_text(loader_path + ".sha1", sha1_hex(fabric_loader_jar));
  // Only 0.15.7 names an intermediary; the 0.15.6 entry has none, so a reader cannot count on it
  // being there.
  fixture_.serve_json(
      "/fabric/v2/versions/loader/1.20.4",
      json::array({{{"loader", {{"version", "0.15.6"}, {"build", 6}, {"stable", true}}}},
                   {{"loader", {{"version", "0.15.7"}, {"build", 7}, {"stable", true}}},
                    {"intermediary", {{"maven", "net.fabricmc:intermediary:1.20.4"}}}}}));
  // The profile adds to 1.20.4 through inheritsFrom. Its loader library has a name and a
  // repository but no digest, which has to come from the .sha1 file. The core library repeats one
  // of the parent's, so merging the two meets a duplicate.
  fixture_.serve_json(
      "/fabric/v2/versions/loader/1.20.4/0.15.7/profile/json",
      {{"id", "fabric-loader-0.15.7-1.20.4"},
       {"inheritsFrom", "1.20.4"},
       {"type", "release"},
       {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
       {"arguments", {{"game", json::array()}, {"jvm", json::array({"-DFabricMcEmu=x"})}}},
       {"libraries",
        json::array(
            {{{"name", "net.fabricmc:fabric-loader:0.15.7"},
              {"url", "https://maven.fabricmc.net/"}},
             {{"name", "com.example:core:1.0"},
              {"downloads",
               {{"artifact", artifact("com/example/core/1.0/core-1.0.jar", core_jar)}}}}})}});

  // Quilt: loader and mappings jars whose digests are published only as .sha1 files. The
  // profile already names an older hashed build; the metadata list adds the intermediary.
  quilt_loader_jar = "quilt loader 0.23.1";
  intermediary_jar = "intermediary 1.20.4";
  // The first entry spells out the pair type, and the bare braces after it are read as the same
  // type.
  for (const auto& [path, bytes] :
       {std::pair<std::string, std::string>{
            "/repository/release/org/quiltmc/quilt-loader/0.23.1/quilt-loader-0.23.1.jar",
            quilt_loader_jar},
        {"/repository/release/org/quiltmc/hashed/1.20.3/hashed-1.20.3.jar", "hashed 1.20.3"},
        {"/net/fabricmc/intermediary/1.20.4/intermediary-1.20.4.jar", intermediary_jar}}) {
    fixture_.serve_bytes(path, bytes);
    fixture_.serve_text(path + ".sha1", sha1_hex(bytes));
  }
  // The list names hashed 1.20.4 while the profile below names 1.20.3, and only the 1.20.3 jar is
  // served. Unlike Fabric's entries, these have no "stable" field.
  const auto quilt_entry = [](const std::string& version, std::uint32_t build) {
    return json{{"loader", {{"version", version}, {"build", build}}},
                {"hashed", {{"maven", "org.quiltmc:hashed:1.20.4"}}},
                {"intermediary", {{"maven", "net.fabricmc:intermediary:1.20.4"}}}};
  };
  fixture_.serve_json("/quilt/v3/versions/loader/1.20.4",
                      json::array({quilt_entry("0.23.0", 2), quilt_entry("0.23.1", 3)}));
  fixture_.serve_json(
      "/quilt/v3/versions/loader/1.20.4/0.23.1/profile/json",
      {{"id", "quilt-loader-0.23.1-1.20.4"},
       {"inheritsFrom", "1.20.4"},
       {"mainClass", "org.quiltmc.loader.impl.launch.knot.KnotClient"},
       {"libraries", json::array({{{"name", "org.quiltmc:quilt-loader:0.23.1"},
                                   {"url", "https://maven.quiltmc.org/repository/release/"}},
                                  {{"name", "org.quiltmc:hashed:1.20.3"},
                                   {"url", "https://maven.quiltmc.org/repository/release/"}}})}});

  // Documents nested far deeper than any real one: a vanilla version and a Fabric profile.
  const std::string nested =
      R"(,"nested":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
  // `nested` begins with a comma and ends with the closing brace, so the text before it must be an
  // object left open. It is joined as plain text, so no json value of that depth is ever built
  // here.
  fixture_.serve_text("/v1/packages/0.0-nested.json",
                      R"({"id":"0.0-nested","mainClass":"M","libraries":[])" + nested,
                      "application/json");
  // Added by hand because add_version takes a parsed document.
  manifest_["versions"].push_back({{"id", "0.0-nested"},
                                   {"type", "old_alpha"},
                                   {"url", fixture_.url("/v1/packages/0.0-nested.json")},
                                   {"releaseTime", "2009-05-13T20:11:00+00:00"}});
  // Published again, as the manifest served earlier does not list this version.
  publish_manifest();
  // Loader 0.0.1 is not in the Fabric list above, so it is reached only by asking for that version
  // directly.
  fixture_.serve_text(
      "/fabric/v2/versions/loader/1.20.4/0.0.1/profile/json",
      R"({"id":"fabric-loader-0.0.1-1.20.4","mainClass":"M","libraries":[])" + nested,
      "application/json");
}

}  // namespace quarnel::testing
