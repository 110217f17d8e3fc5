#include "datapacks/vanillatweaks.hpp"

#include <gtest/gtest.h>

#include "core/app.hpp"
#include "datapacks/datapacks_test_support.hpp"
#include "datapacks/registry.hpp"
#include "datapacks/update.hpp"
#include "ipc/event_hub.hpp"
#include "mods/mods_test_support.hpp"
#include "network/client.hpp"
#include "network/test_support.hpp"
#include "process/instance_claims.hpp"
#include "support/http_fixture.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::datapacks {
namespace {

namespace fs = std::filesystem;

std::string vt_pack(const std::string& description) {
  return mods::test::make_jar({{"pack.mcmeta", R"({"pack":{"description":")" + description + R"(","pack_format":48}})"},
                               {"data/x/marker.json", description}});
}

TEST(VanillaTweaksIdentity, TheFileNameNamesTheSelectedPack) {
  const mods::vanillatweaks::VtSelection selection{{"survival", {"Armor Statues", "twice"}},
                                                   {"items", {"twice", "x v"}}};
  struct Row {
    const char* file;
    std::optional<std::string> project_id;  // none: no identity
    std::string version;
  };
  const Row rows[] = {
      {"armor statues v2.8.21.zip", "survival/armor statues", "2.8.21"},
      {"ARMOR STATUES v2.8.21.zip", "survival/ARMOR STATUES", "2.8.21"},
      {"x v v1.0.zip", "items/x v", "1.0"},  // split at the last " v"
      {"Armor Statues v2.ZIP", "survival/Armor Statues", "2.ZIP"},
      {"twice v1.zip", "survival/twice", "1"},  // the first pair in selection order
      {"Armor Statues v.zip", "survival/Armor Statues", ""},
      {"armor statues.zip", std::nullopt, ""},
      {"armor statuesv1.zip", std::nullopt, ""},
      {"armor statues V1.zip", std::nullopt, ""},
      {"other v1.zip", std::nullopt, ""},
      {"armor statue v1.zip", std::nullopt, ""},
  };
  for (const Row& row : rows) {
    auto identity = vt_pack_identity(row.file, selection);
    ASSERT_EQ(identity.has_value(), row.project_id.has_value()) << row.file;
    if (!identity) continue;
    EXPECT_EQ(identity->project_id, *row.project_id) << row.file;
    EXPECT_EQ(identity->version_id, row.version) << row.file;
    EXPECT_EQ(identity->version_number, row.version) << row.file;
    EXPECT_EQ(identity->source, mods::ModSource::VanillaTweaks);
  }
}

struct VanillaTweaksInstall : ::testing::Test {
  testing::TempDataRoot home;
  testing::HttpFixture http;
  network::test::ScopedEnv map{network::kTestHostMapVar, "vanillatweaks.net=" + http.base_url()};
  ipc::EventHub events;
  core::App app{data_root::DataRoot(home.path() / "root"), events};
  fs::path instance_dir = app.data_root().instances_dir() / "inst";

  void SetUp() override { instance("inst", "1.21.4"); }
  void instance(const std::string& id, const std::string& mc) { test::write_instance(app.data_root(), id, mc); }
  void serve_bundle(const std::vector<mods::test::JarEntry>& entries) {
    http.serve_bytes("/x/bundle.zip", mods::test::make_jar(entries));
    http.on("POST", "/assets/server/zipdatapacks.php", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"status":"success","link":"/x/bundle.zip"})", "application/json");
    });
  }
};

TEST_F(VanillaTweaksInstall, EveryPackGetsItsOutcomeAndOneRefusalCostsNoOther) {
  serve_bundle({{"Armor Statues v2.8.zip", vt_pack("Armor statues")},
                {"broken v1.zip", "not a zip"},
                {"loose v3.zip", vt_pack("Unselected")}});
  auto report = vt_install_to_instance(app, "inst", {{"survival", {"armor statues", "broken"}}});
  ASSERT_TRUE(report) << report.error().message();
  ASSERT_EQ(report->outcomes.size(), 3u);
  const auto& [statues, broken, loose] = std::tie(report->outcomes[0], report->outcomes[1], report->outcomes[2]);
  EXPECT_TRUE(statues.installed);
  EXPECT_EQ(statues.filename, "Armor Statues v2.8.zip");
  EXPECT_EQ(statues.name, "Armor statues");
  EXPECT_EQ(statues.error, std::nullopt);
  EXPECT_FALSE(broken.installed);
  EXPECT_EQ(broken.filename, "broken v1.zip");
  EXPECT_EQ(broken.name, "broken v1.zip");
  ASSERT_TRUE(broken.error.has_value());
  EXPECT_FALSE(broken.error->message().empty());
  EXPECT_TRUE(loose.installed);

  std::map<std::string, InstalledDatapack> rows;
  for (const auto& row : list_registry(instance_dir)) rows[row.pack.filename] = row.pack;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows["Armor Statues v2.8.zip"].source, mods::ModSource::VanillaTweaks);
  EXPECT_EQ(rows["Armor Statues v2.8.zip"].project_id, "survival/Armor Statues");
  EXPECT_EQ(rows["Armor Statues v2.8.zip"].version_id, "2.8");
  EXPECT_EQ(rows["loose v3.zip"].source, std::nullopt);  // not selected: a local pack
  EXPECT_FALSE(fs::exists(instance_dir / "datapacks" / "broken v1.zip"));
  EXPECT_EQ(http.requests().front().body.substr(http.requests().front().body.find("&")), "&version=1.21");
}

TEST_F(VanillaTweaksInstall, RefusedBeforeAnyRequest) {
  for (const std::string mc : {"1.12.2", "24w14a", "1.21-pre1"}) {
    instance("other", mc);
    auto refused = vt_install_to_instance(app, "other", {{"items", {"a"}}});
    ASSERT_FALSE(refused) << mc;
    const auto* unavailable = refused.error().get<error::variants::VanillaTweaksUnavailable>();
    ASSERT_TRUE(unavailable) << refused.error().message();
    EXPECT_EQ(unavailable->mc_version, mc);
  }
  {
    auto held = process::claim_instance_write("inst");
    ASSERT_TRUE(held);
    auto busy = vt_install_to_instance(app, "inst", {{"items", {"a"}}});
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().tag(), "instance_busy");
  }
  EXPECT_FALSE(vt_install_to_instance(app, "nobody", {{"items", {"a"}}}));
  EXPECT_TRUE(http.requests().empty());
}

TEST_F(VanillaTweaksInstall, AnUpdateRebuildsThePackThroughTheService) {
  serve_bundle({{"armor statues v1.0.zip", vt_pack("Old statues")}});
  ASSERT_TRUE(vt_install_to_instance(app, "inst", {{"survival", {"armor statues"}}}));

  serve_bundle({{"armor statues v1.1.zip", vt_pack("New statues")}});
  mods::ModVersion target;
  target.source = mods::ModSource::VanillaTweaks;
  target.project_id = "survival/armor statues";
  target.version_id = "1.1";
  target.version_number = "1.1";
  target.primary_file.filename = "armor statues v1.1.zip";
  auto outcome = datapacks_update_one(app, "inst", "armor statues v1.0.zip", target);
  ASSERT_TRUE(outcome) << outcome.error().message();
  EXPECT_TRUE(outcome->completed);
  EXPECT_EQ(outcome->pack.filename, "armor statues v1.1.zip");
  EXPECT_EQ(outcome->pack.version_id, "1.1");
  EXPECT_EQ(outcome->pack.source, mods::ModSource::VanillaTweaks);
  EXPECT_TRUE(fs::exists(instance_dir / "datapacks" / "armor statues v1.1.zip"));
  EXPECT_FALSE(fs::exists(instance_dir / "datapacks" / "armor statues v1.0.zip"));
  const auto requests = http.requests();
  EXPECT_EQ(requests.at(requests.size() - 2).body,
            "packs=%7B%22survival%22%3A%5B%22armor%20statues%22%5D%7D&version=1.21");

  instance("snap", "24w14a");
  const std::size_t before = http.requests().size();
  auto refused = datapacks_update_one(app, "snap", "armor statues v1.0.zip", target);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().get<error::variants::VanillaTweaksUnavailable>()->mc_version, "24w14a");
  EXPECT_EQ(http.requests().size(), before);
}

}  // namespace
}  // namespace quarnel::datapacks
