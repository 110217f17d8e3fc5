// A jar the user drops, chooses or types the path of, as the inspect and install commands take it:
// a usable one is judged and installed, anything else is refused for what is wrong with the file.
#include <gtest/gtest.h>

#include "core/app.hpp"
#include "instances/store.hpp"
#include "ipc/events.hpp"
#include "mods/install/mod_installed.hpp"
#include "mods/installed/mods_reconciled.hpp"
#include "mods/local/commands.hpp"
#include "mods/local/jar_zip.hpp"
#include "mods/mods_test_support.hpp"
#include "support/outside_files.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods::local {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
using Problem = error::PickedFileProblem;

class LocalJarCommands : public ::testing::Test {
 protected:
  LocalJarCommands() : app_(data_root::DataRoot(root_.default_data_root()), events_) {
    ipc::install_events<ModInstalled, ModsReconciled>();
    instances::NewInstance spec;
    spec.name = "Fabric";
    spec.mc_version = "1.21.1";
    spec.loader = instances::LoaderKind::Fabric;
    auto made = instances::write_new_instance(app_.data_root(), spec);
    EXPECT_TRUE(made);
    id_ = made->id;
    mods_ = app_.data_root().instances_dir() / id_ / ".minecraft" / "mods";
  }

  testing::TempDataRoot root_;
  testing::TempDir picked_;
  ipc::EventHub events_;
  core::App app_;
  std::string id_;
  fs::path mods_;
};

TEST_F(LocalJarCommands, RefuseAFileForWhatIsWrongWithIt) {
  const fs::path dir = picked_.path();
  testing::write_file(dir / "notes.jar", "just some text");
  // What an interrupted download leaves.
  testing::write_file(dir / "empty.jar", "");
  fs::create_directory(dir / "folder.jar");
  testing::make_fifo(dir / "pipe.jar");
  // Past the cap on a jar read from disk: a hole, so nothing is read to find out.
  testing::make_sparse_file(dir / "huge.jar", kJarFileCap + 1);
  const struct {
    const char* name;
    Problem problem;
  } cases[] = {
      {"missing.jar", Problem::Missing},
      {"notes.jar", Problem::NotAnArchive},
      {"empty.jar", Problem::NotAnArchive},
      {"folder.jar", Problem::NotAFile},
      {"pipe.jar", Problem::NotAFile},
      {"huge.jar", Problem::Unreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.name).string();
    std::optional<Result<CompatVerdict>> inspected;
    std::optional<Result<InstalledMod>> installed;
    ASSERT_TRUE(testing::returns_without_writer(dir / "pipe.jar", [&] {
      inspected.emplace(mods_inspect_local(app_, id_, path));
      installed.emplace(mods_install_local(app_, id_, path));
    }));
    for (const Error* e : {inspected->has_value() ? nullptr : &inspected->error(),
                           installed->has_value() ? nullptr : &installed->error()}) {
      ASSERT_NE(e, nullptr) << "the file was taken";
      const auto* unusable = e->get<v::PickedFileUnusable>();
      ASSERT_NE(unusable, nullptr) << e->message();
      EXPECT_EQ(unusable->path, path);
      EXPECT_EQ(unusable->problem, c.problem);
    }
    EXPECT_FALSE(fs::exists(mods_ / c.name));
  }
  // The system's own words stay for the log.
  auto huge = mods_inspect_local(app_, id_, (dir / "huge.jar").string());
  EXPECT_FALSE(huge.error().get<v::PickedFileUnusable>()->details.empty());
}

TEST_F(LocalJarCommands, JudgeAndInstallAUsableJar) {
  const fs::path forge = picked_.path() / "forgeonly-2.0.jar";
  testing::write_file(forge, test::make_jar({{"META-INF/mods.toml", "modLoader=\"javafml\"\n"}}));
  auto verdict = mods_inspect_local(app_, id_, forge.string());
  ASSERT_TRUE(verdict) << verdict.error().message();
  EXPECT_TRUE(verdict->loader_mismatch);
  EXPECT_EQ(verdict->detected_loader, "Forge");

  auto row = mods_install_local(app_, id_, forge.string());
  ASSERT_TRUE(row) << row.error().message();
  EXPECT_EQ(row->filename, "forgeonly-2.0.jar");
  EXPECT_EQ(row->name, "forgeonly-2.0");
  EXPECT_TRUE(fs::exists(mods_ / "forgeonly-2.0.jar"));
}

}  // namespace
}  // namespace quarnel::mods::local
