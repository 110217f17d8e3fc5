// Cross-catalogue identity and dependency answers through the real program: `quarnel --headless`
// with the catalogues on a local server, commands over HTTP and the learned-ids event.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "data_root/data_root.hpp"
#include "data_root/location/pointer.hpp"
#include "support/event_stream.hpp"
#include "support/game_mirror.hpp"
#include "support/headless_app.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using quarnel::testing::EventStream;
using quarnel::testing::HttpFixture;
using quarnel::testing::write_file;

// One version as the Modrinth API describes it, with a single primary file. The extra pair of
// braces around the file makes "files" an array of one object and not the object itself. `deps` is
// put in as given, so it must already be an array.
json modrinth_build(const std::string& id, const std::string& project, json deps = json::array()) {
  return {{"id", id},
          {"project_id", project},
          {"name", project},
          {"version_number", "1.0"},
          {"game_versions", {"1.20.1"}},
          {"loaders", {"fabric"}},
          {"files",
           {{{"url", "https://cdn.modrinth.com/" + project + ".jar"},
             {"filename", project + ".jar"},
             {"hashes", {{"sha1", "abcd"}}},
             {"size", 3},
             {"primary", true}}}},
          {"dependencies", deps}};
}

// The program is started in SetUp, before a test writes its instance or adds answers to
// `fixture_`. Both therefore have to be in place before the first command that needs them.
class HeadlessIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root());
    ASSERT_TRUE(quarnel::data_root::write_pointer(*quarnel::data_root::data_location_pointer_path(),
                                                  root()));
    // Each pair sends one catalogue host to the local server, so the requests for all three meet
    // in `fixture_` and are told apart by their paths alone.
    app_ = quarnel::testing::start_headless(
        QUARNEL_BINARY, {{"QUARNEL_TEST_HOST_MAP",
                          "api.modrinth.com=" + fixture_.base_url() + ",api.curseforge.com=" +
                              fixture_.base_url() + ",cdn.modrinth.com=" + fixture_.base_url()}});
    ASSERT_GT(app_.port, 0) << app_.first_line;
    ASSERT_TRUE(quarnel::testing::wait_for_startup_sweep(root() / "logs" / "quarnel.log"));
  }
  void TearDown() override { quarnel::testing::stop_headless(app_); }
  // Hands back the status unchecked, since a test here also sends a command that must be refused.
  // Each caller checks it where it matters.
  std::pair<int, json> call(const std::string& command, const json& args) {
    return quarnel::testing::call_command(app_, command, args);
  }
  fs::path root() const { return data_.path() / "root"; }
  // Writes the record, the list of installed mods and the jars themselves. The rows in `mods` must
  // come from row(), or at least carry the SHA-1 of jar_bytes() for their file name.
  void instance(const std::string& id, const json& mods) {
    const auto dir = root() / "instances" / id;
    write_file(dir / "instance.json", json{{"id", id},
                                           {"name", id},
                                           {"mc_version", "1.20.1"},
                                           {"loader", "fabric"},
                                           {"loader_version", nullptr},
                                           {"max_heap_mb", 2048},
                                           {"extra_jvm_args", ""},
                                           {"created_unix_ms", 1700000000000.0}}
                                          .dump(2));
    write_file(dir / "quarnel" / "installed-mods.json",
               json{{"version", 4}, {"mods", mods}}.dump(2));
    // The listing keeps only rows whose jar is on disk with the row's bytes.
    for (const auto& m : mods) {
      const std::string file = m["filename"];
      write_file(dir / ".minecraft" / "mods" / file, jar_bytes(file));
    }
  }
  // The content follows from the name: "cf.jar" holds "jar:cf.jar". The hash in a row and the
  // bytes on disk thus agree without being stored anywhere, and two names give two hashes.
  static std::string jar_bytes(const std::string& file) { return "jar:" + file; }
  static std::string jar_sha1(const std::string& file) {
    return quarnel::testing::sha1_hex(jar_bytes(file));
  }
  // Without `version` the row holds a JSON null for version_id, as for a mod whose project is
  // known but not its exact build.
  static json row(const std::string& file, const std::string& source, const std::string& project,
                  std::optional<std::string> version = std::nullopt) {
    return {{"filename", file},
            {"sha1", jar_sha1(file)},
            {"source", source},
            {"project_id", project},
            {"version_id", version ? json(*version) : json()},
            {"name", project},
            {"version_number", nullptr},
            {"installed_at", "2026-01-01T00:00:00+00:00"},
            {"enabled", true}};
  }

  quarnel::testing::TempDataRoot data_;
  HttpFixture fixture_;
  quarnel::testing::HeadlessApp app_;
};

TEST_F(HeadlessIdentity, LearnedLinksReachTheAliasMapAndTheEvent) {
  instance("inst", json::array({row("cf.jar", "curseforge", "77")}));
  // The answer maps a file's SHA-1 to a Modrinth version. The installed row knows only CurseForge
  // project 77, so the shared hash is what links that to "Proj".
  fixture_.on("POST", "/v2/version_files", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(json{{jar_sha1("cf.jar"), {{"id", "v"}, {"project_id", "Proj"}}}}.dump(),
                    "application/json");
  });
  // Listening starts before the command, so the event cannot pass unheard.
  EventStream events(app_.port, app_.token, std::chrono::seconds(60));
  auto [status, body] = call("mods_learn_cross_ids", {{"instanceId", "inst"}});
  ASSERT_EQ(status, 200) << body;
  EXPECT_EQ(body, json({{"learned", 1}}));
  // Any event of this name will do, so the wait ends at the first one.
  const auto learned = events.until(0, "mods-cross-ids-learned", [](const json&) { return true; });
  ASSERT_EQ(learned.size(), 1u) << events.dump();
  EXPECT_EQ(learned[0], json({{"instance_id", "inst"}, {"learned", 1}}));
  auto [s2, aliases] = call("mods_cross_aliases", {{"instanceId", "inst"}});
  ASSERT_EQ(s2, 200) << aliases;
  // The alias is the id in the other catalogue, and the "own" fields are what the installed row
  // says. A lookup for Modrinth "Proj" can thus find the mod that came from CurseForge as 77.
  EXPECT_EQ(aliases, json::array({{{"alias_source", "modrinth"},
                                   {"alias_project_id", "Proj"},
                                   {"own_source", "curseforge"},
                                   {"own_project_id", "77"}}}));
  auto [s3, again] = call("mods_learn_cross_ids", {{"instanceId", "inst"}});
  // The link was stored by the first run, so a second one finds nothing new.
  EXPECT_EQ(again, json({{"learned", 0}}));
  auto [s4, refused] = call("mods_cross_aliases", {{"instanceId", "../inst"}});
  EXPECT_NE(s4, 200);
  // The id would lead out of the instances folder. It is answered like an instance that does not
  // exist.
  EXPECT_EQ(refused["kind"], "instance_not_found") << refused;
}

TEST_F(HeadlessIdentity, InstallPlanAndGraphOverIpc) {
  // The version id has to match the build served for /v2/versions below, as that is how the graph
  // learns what m.jar needs.
  instance("inst", json::array({row("m.jar", "modrinth", "Mmm", "mv1abcde")}));
  const std::string m_sha1 = jar_sha1("m.jar");
  // The only build on offer for "dep", so the plan can choose nothing but "depv1".
  fixture_.serve_json("/v2/project/dep/version", json::array({modrinth_build("depv1", "dep")}));
  fixture_.serve_json(
      "/v2/versions",
      json::array({modrinth_build("mv1abcde", "Mmm",
                                  json::array({{{"project_id", "dep"},
                                                {"version_id", nullptr},
                                                {"dependency_type", "required"}}}))}));
  // The mod about to be installed, passed in whole by the caller. Its one required dependency
  // names the project "dep" with a null version, so the plan is free to pick a build.
  auto primary =
      json{{"source", "modrinth"},
           {"project_id", "P"},
           {"version_id", "pv"},
           {"name", "P"},
           {"version_number", "1"},
           {"mc_versions", {"1.20.1"}},
           {"loaders", {"fabric"}},
           {"primary_file",
            {{"filename", "p.jar"},
             {"url", "https://cdn.modrinth.com/p.jar"},
             {"sha1", nullptr},
             {"size", 1},
             {"distribution_allowed", true}}},
           {"deps",
            {{{"kind", "required"},
              {"project_ref",
               {{"source", "modrinth"}, {"project_id", "dep"}, {"version_id", nullptr}}}}}},
           {"published_at", nullptr}};
  auto [status, plan] = call("mods_resolve_install_plan", {{"instanceId", "inst"},
                                                           {"primary", primary},
                                                           {"mcVersion", "1.20.1"},
                                                           {"loader", "fabric"}});
  ASSERT_EQ(status, 200) << plan;
  ASSERT_EQ(plan["required"].size(), 1u) << plan;
  EXPECT_EQ(plan["required"][0]["version"]["version_id"], "depv1");
  // Tells why this build was chosen: the dependency pinned no version, so the newest one counts.
  EXPECT_EQ(plan["required"][0]["selection_reason"], "newest_no_pin");
  EXPECT_EQ(plan["optional"], json::array());

  auto [s2, graph] = call("mods_dependency_graph", {{"instanceId", "inst"}});
  ASSERT_EQ(s2, 200) << graph;
  // One root, the installed m.jar. The primary "P" was only planned for, so it must not appear in
  // the graph.
  ASSERT_EQ(graph["roots"].size(), 1u);
  EXPECT_EQ(graph["roots"][0]["required"][0]["project_id"], "dep");
  // Making the plan above installed nothing, so "dep" is still missing.
  EXPECT_EQ(graph["roots"][0]["required"][0]["installed"], false);

  // The same build as under /v2/versions, now also served in the project's own version list.
  const json mmm_build = modrinth_build(
      "mv1abcde", "Mmm",
      json::array(
          {{{"project_id", "dep"}, {"version_id", nullptr}, {"dependency_type", "required"}}}));
  fixture_.serve_json("/v2/project/Mmm/version", json::array({mmm_build}));
  // The slug is "dep-lib" with a hyphen, while the queries below ask for "dep_lib" with an
  // underscore. The names have to be matched across that difference.
  fixture_.serve_json("/v2/projects", json::array({{{"id", "dep"},
                                                    {"slug", "dep-lib"},
                                                    {"title", "Dep Lib"},
                                                    {"description", ""},
                                                    {"body", ""},
                                                    {"icon_url", nullptr},
                                                    {"downloads", 1},
                                                    {"source_url", nullptr},
                                                    {"wiki_url", nullptr},
                                                    {"team", "t"}}}));
  auto [s5, names] =
      call("mods_resolve_dep_names", {{"instanceId", "inst"},
                                      {"queries",
                                       {{{"dependent_sha1", m_sha1}, {"dep_id", "dep_lib"}},
                                        {{"dependent_sha1", m_sha1}, {"dep_id", "dep_lib_extras"}},
                                        {{"dependent_sha1", m_sha1}, {"dep_id", "dep_lib"}}}}});
  ASSERT_EQ(s5, 200) << names;
  // Three queries give one answer: "dep_lib" finds the project, "dep_lib_extras" matches nothing
  // and is left out, and the repeated "dep_lib" is not answered twice.
  EXPECT_EQ(names, json::array({{{"dependent_sha1", m_sha1},
                                 {"dep_id", "dep_lib"},
                                 {"name", "Dep Lib"},
                                 {"project", {{"source", "modrinth"}, {"project_id", "dep"}}}}}));

  auto [s3, positions] =
      call("mods_filter_satisfying",
           {{"versions", {"2.0", "1.5", "1.0"}}, {"needed", "[1.0,2.0)"}, {"family", "maven"}});
  // The answer holds positions in the list sent, not versions. In the Maven range [1.0,2.0) the
  // round bracket shuts out 2.0 at position 0, while 1.5 and the lower bound 1.0 fit, giving 1 and
  // 2.
  EXPECT_EQ(positions, json::array({1, 2}));
  auto [s4, optimise] = call(
      "optimise_resolve", {{"instanceId", "inst"}, {"mcVersion", "1.20.1"}, {"loader", "vanilla"}});
  ASSERT_EQ(s4, 200) << optimise;
  // The instance's record says fabric, but the command is sent "vanilla" and answers for that. An
  // unsupported loader is a normal answer with status 200 and an empty list, not an error.
  EXPECT_EQ(optimise,
            json({{"loader_unsupported", true}, {"entries", json::array()}, {"install_count", 0}}));
}

}  // namespace
