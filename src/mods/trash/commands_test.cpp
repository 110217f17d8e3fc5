/*
 * Drives the uninstall and restore commands on a temporary instance with one registered jar, while
 * watching the event hub and the journal. The single test walks through an unknown hash, a real
 * uninstall, a restore refused because the instance is claimed, a purge, and the restore that
 * succeeds. Later steps use the token and the files left by earlier ones, so their order matters.
 */
#include "mods/trash/commands.hpp"

#include <gtest/gtest.h>

#include "core/app.hpp"
#include "instances/journal/journal.hpp"
#include "ipc/events.hpp"
#include "mods/install/mod_installed.hpp"
#include "mods/installed/installed_list.hpp"
#include "mods/installed/installed_registry.hpp"
#include "mods/installed/mod_uninstalled.hpp"
#include "mods/store.hpp"
#include "mods/trash/trash.hpp"
#include "process/instance_claims.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::mods::trash {
namespace {

namespace fs = std::filesystem;
namespace v = error::variants;
namespace journal = instances::journal;

TEST(TrashCommands, UninstallAndRestoreJournalAndAnnounceEachMod) {
  ipc::install_events<ModInstalled, ModUninstalled>();
  testing::TempDir tmp;
  ipc::EventHub hub;
  std::vector<std::pair<std::string, std::string>> seen;
  hub.subscribe(
      [&](std::string_view name, const std::string& json) { seen.emplace_back(name, json); });
  core::App app{data_root::DataRoot(tmp.path()), hub};
  const fs::path dir = tmp.path() / "instances" / "inst";
  testing::write_file(mods_dir(dir) / "a.jar", "aaa");
  InstalledMod row;
  row.filename = "a.jar";
  // The hash is taken from the file just written, so the row really describes the jar on disk.
  row.sha1 = **sha1_file(mods_dir(dir) / "a.jar");
  row.name = "Alpha";
  row.version_number = "2.1";
  ASSERT_TRUE(upsert_installed(dir, row));

  // No row has this hash: the call still succeeds, with no items in the receipt and no event sent.
  auto unknown = mods_uninstall(app, "inst", std::string(40, '0'));
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->items.empty());
  EXPECT_TRUE(seen.empty());

  auto receipt = mods_uninstall_many(app, "inst", {row.sha1});
  ASSERT_TRUE(receipt) << receipt.error().message();
  EXPECT_EQ(receipt->items, (std::vector<UninstalledItem>{{row.sha1, "Alpha"}}));
  {
    // While a long operation holds the instance, the restore is refused and nothing moves.
    auto exclusive = process::claim_instance_write("inst");
    ASSERT_TRUE(exclusive);
    auto busy = mods_restore_uninstalled(app, "inst", receipt->token);
    ASSERT_FALSE(busy);
    EXPECT_NE(busy.error().get<v::InstanceBusy>(), nullptr);
  }
  // The next start's purge leaves the refused undo's jar for the undo pressed again.
  EXPECT_TRUE(purge_all_trash(tmp.path() / "instances", std::chrono::system_clock::now() + std::chrono::hours(24)).empty());
  // The purge above is dated a day ahead, so its cutoff lies past the token's stamp and an
  // unmarked entry would be gone. The jar is still there because the refused restore marked the
  // entry, and the same token now works.
  auto report = mods_restore_uninstalled(app, "inst", receipt->token);
  ASSERT_TRUE(report) << report.error().message();
  EXPECT_EQ(report->restored, std::vector<std::string>{"Alpha"});

  // Exactly two events: neither the unknown hash nor the refused restore may add one.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, "mod-uninstalled");
  EXPECT_EQ(seen[0].second, R"({"instance_id":"inst","sha1":")" + row.sha1 + R"("})");
  EXPECT_EQ(seen[1].first, "mod-installed");
  EXPECT_NE(seen[1].second.find(R"("filename":"a.jar","name":"Alpha")"), std::string::npos);

  auto entries = journal::journal_read(dir, 10);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);  // newest first
  const auto* restored = std::get_if<journal::JournalEvent::Content>(&(*entries)[0].event.value);
  const auto* removed = std::get_if<journal::JournalEvent::Content>(&(*entries)[1].event.value);
  ASSERT_TRUE(restored && removed);
  EXPECT_EQ(removed->action, journal::ContentAction::ModRemoved);
  EXPECT_EQ(removed->from_version, "2.1");
  EXPECT_EQ(restored->action, journal::ContentAction::ModRestored);
  EXPECT_EQ(restored->to_version, "2.1");

  // An id that climbs out of the instances folder is refused before any trash work starts.
  EXPECT_FALSE(mods_uninstall(app, "../inst", row.sha1));
}

}  // namespace
}  // namespace quarnel::mods::trash
