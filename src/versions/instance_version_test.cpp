#include "versions/instance_version.hpp"

#include <gtest/gtest.h>

#include "instances/store.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::versions {
namespace {

using instances::LoaderKind;

class ChangeVersion : public ::testing::Test {
 protected:
  void instance(const std::string& id, const std::string& loader, const std::string& version) {
    testing::write_file(root.instances_dir() / id / "instance.json",
                        R"({"id":"x","name":"x","mc_version":"1.20.1","loader":")" + loader +
                            R"(","loader_version":")" + version +
                            R"(","max_heap_mb":2048,"extra_jvm_args":"","created_unix_ms":1})");
  }
  Result<instances::McChangeReport> change(const std::string& id, LoaderLister lister) {
    return change_instance_version(root, id, "1.21", std::move(lister));
  }
  testing::TempDataRoot home;
  data_root::DataRoot root{home.default_data_root()};
};

TEST_F(ChangeVersion, OutcomesFollowWhatTheLoaderOffers) {
  instance("plain", "vanilla", "kept");
  instance("fab", "fabric", "0.14");
  instance("forge", "forge", "47.1");
  const LoaderLister builds = [](LoaderKind kind, const std::string&) -> Result<std::vector<LoaderVersion>> {
    if (kind == LoaderKind::Forge) {
      return error::fail(error::variants::LoaderUnavailable{.loader = "forge", .mc_version = "1.21"});
    }
    return std::vector<LoaderVersion>{{"0.16.1-beta", false, 0}, {"0.16.0", true, 0}};
  };

  auto vanilla = change("plain", builds);
  ASSERT_TRUE(vanilla);
  EXPECT_EQ(vanilla->instance.mc_version, "1.21");
  EXPECT_EQ(vanilla->instance.loader_version, "kept");
  EXPECT_EQ(vanilla->loader_outcome, instances::LoaderOutcome{instances::LoaderOutcome::Unchanged{}});

  auto fabric = change("fab", builds);
  ASSERT_TRUE(fabric);
  EXPECT_EQ(fabric->instance.loader_version, "0.16.0");
  EXPECT_EQ(fabric->loader_outcome,
            (instances::LoaderOutcome{instances::LoaderOutcome::LoaderUpdated{LoaderKind::Fabric, "0.16.0"}}));

  auto reset = change("forge", builds);
  ASSERT_TRUE(reset);
  EXPECT_EQ(reset->instance.loader, LoaderKind::Vanilla);
  EXPECT_EQ(reset->instance.loader_version, std::nullopt);
  EXPECT_EQ(reset->loader_outcome,
            (instances::LoaderOutcome{instances::LoaderOutcome::LoaderResetToVanilla{LoaderKind::Forge}}));
}

TEST_F(ChangeVersion, AnotherListingFailureWritesNothing) {
  instance("fab", "fabric", "0.14");
  auto failed = change("fab", [](LoaderKind, const std::string&) -> Result<std::vector<LoaderVersion>> {
    return error::fail(error::variants::Io{.path = "<net>", .details = "down"});
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(instances::load_instance_file(root, "fab")->mc_version, "1.20.1");
}

}  // namespace
}  // namespace quarnel::versions
