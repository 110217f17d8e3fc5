/*
 * Checks the clean-up mode from its text helpers up to whole runs with real files in a temporary
 * folder. Machine lays out the paths of an imagined home, and the tests create just the files they
 * need there, so no test touches the real home or keyring. Inventory tests compare the folders
 * found and their order; mode tests go through run and compare exit codes, output and what is left
 * on disk. Several cases guard the user's own files against a pointer that names the wrong folder.
 */
#include "data_root/cleanup/uninstall.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "data_root/location/pointer.hpp"
#include "support/outside_files.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::data_root {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(UninstallText, SizesAndShortenedPaths) {
  struct Row {
    std::uint64_t bytes;
    const char* english;
    const char* russian;
  };
  // The rows sit on the edges: zero, the 1 MB minimum, rounding up from about 5.57, the last byte
  // before GB, where the text is still "1024 MB", and one decimal with its Russian comma.
  const Row rows[] = {
      {0, "0 MB", "0 МБ"},
      {1, "1 MB", "1 МБ"},
      {100, "1 MB", "1 МБ"},
      {5 * 1048576ULL + 600000, "6 MB", "6 МБ"},
      {1073741824ULL - 1, "1024 MB", "1024 МБ"},
      {1610612736ULL, "1.5 GB", "1,5 ГБ"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bytes);
    EXPECT_EQ(localize_size(format_size(row.bytes), false), row.english);
    EXPECT_EQ(localize_size(format_size(row.bytes), true), row.russian);
  }
  const std::string ninety(90, 'a');
  EXPECT_EQ(shorten_for_display(ninety), ninety);
  // Counted in characters, not bytes: 91 Cyrillic letters are 182 bytes.
  std::string cyr;
  // 44, 3 and 44 letters: the three in the middle are what the ellipsis must replace, so an offset
  // that is wrong by one leaves a visible "ж".
  for (int i = 0; i < 91; ++i) cyr += (i < 44 ? "я" : i < 47 ? "ж" : "ю");
  std::string want;
  for (int i = 0; i < 44; ++i) want += "я";
  want += "\u2026";
  for (int i = 0; i < 44; ++i) want += "ю";
  EXPECT_EQ(shorten_for_display(cyr), want);
}

TEST(UninstallText, ListFileIsUtf16LittleEndianWithoutBom) {
  // The length 8 is needed because the expected bytes contain zeros, at which a plain literal
  // would end. The input covers one, two and four byte sequences, the last becoming a surrogate
  // pair.
  EXPECT_EQ(utf16le("A\u044f\U0001F600"), std::string("A\0\x4f\x04\x3d\xd8\x00\xde", 8));
}

// A home with the default, local and portable folders.
struct Machine {
  // Has to stay the first member: the paths below are built from it, in order of declaration.
  TempDir dir;
  fs::path home = dir.path() / "home";
  fs::path data = home / ".local/share/com.quarnel.app";
  fs::path local = home / ".local/state/com.quarnel.app";
  fs::path old_a = home / ".local/state/Quarnel";
  fs::path exe_dir = dir.path() / "opt";
  fs::path portable = exe_dir / "QuarnelData";
  // Creates the executable's folder alone. The data, local and portable folders are missing until
  // a test writes into them, so a fresh Machine has nothing to find.
  Machine() { fs::create_directories(exe_dir); }
  // Leaves the install prefixes, bin link and desktop entry unset; the test for those fills them
  // in itself.
  UninstallLocations locations() const {
    UninstallLocations l;
    l.data_dir = data;
    l.old_product_dirs = {old_a, home / ".local/state/quarnel"};
    l.portable_dir = portable;
    l.local_dir = local;
    l.exe_path = exe_dir / "quarnel";
    l.home = home;
    return l;
  }
  void point_at(const fs::path& p) const {
    // ASSERT_TRUE needs a function returning void, and on failure it leaves this helper, not the
    // test that called it.
    ASSERT_TRUE(write_pointer(data / "data-location.json", p));
  }
};

// Gives each folder as its kind's number and its path, such as "0 /x" for GameData. The expected
// strings therefore depend on the order of the FolderKind enumerators.
std::vector<std::string> folder_lines(const UninstallInventory& inv) {
  std::vector<std::string> out;
  for (const auto& [p, kind] : inv.folders)
    out.push_back(std::to_string(static_cast<int>(kind)) + " " + p.string());
  return out;
}

TEST(UninstallInventory, FindsOurFoldersInOrderAndTheSignInsInThem) {
  Machine m;
  const fs::path live = m.dir.path() / "games";
  write_file(live / "app.json", "{}");
  write_file(live / "account.json",
             R"({"version": 2, "accounts": [{"id": "b"}, {"id": "a"}], "active_id": "a"})");
  fs::create_directories(live / "servers" / "survival");
  // A link to a real folder inside servers; "linked" must not turn up among the server ids.
  fs::create_directory_symlink(live, live / "servers" / "linked");
  m.point_at(live);
  // Account "a" is in both roots and must be reported once. The default folder has neither
  // app.json, instances nor the migration marker, so it is expected as kind 1, launcher files.
  write_file(m.data / "account.json", R"({"accounts": [{"id": "a"}]})");
  fs::create_directories(m.data / "servers" / "creative");
  // An empty webview folder is enough of a marker for the portable folder to be offered.
  fs::create_directories(m.portable / "webview");
  write_file(m.local / "cache" / "x", "x");
  // Upper case still matches, while the readme beside the other uninstaller keeps that folder out
  // of the list.
  write_file(m.old_a / "UNINSTALL.EXE", "x");
  write_file(m.home / ".local/state/quarnel/uninstall.exe", "x");
  write_file(m.home / ".local/state/quarnel/readme.txt", "x");

  const UninstallInventory inv = find_uninstall_inventory(m.locations());
  EXPECT_EQ(folder_lines(inv),
            (std::vector<std::string>{"0 " + live.string(), "0 " + m.portable.string(),
                                      "1 " + m.data.string(), "2 " + m.local.string(),
                                      "3 " + m.old_a.string()}));
  EXPECT_EQ(inv.account_ids, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(inv.server_ids, (std::vector<std::string>{"creative", "survival"}));
  EXPECT_FALSE(inv.offline_configured);
  EXPECT_FALSE(inv.pointer_unreadable);
}

TEST(UninstallInventory, OfflineOrUnreadablePointersAndFoldersNotOffered) {
  Machine m;
  // Never created, which is what makes the configured root offline.
  const fs::path gone = m.dir.path() / "usb" / "QuarnelData";
  m.point_at(gone);
  write_file(m.portable / "photo.jpg", "x");  // foreign: not offered
  UninstallInventory inv = find_uninstall_inventory(m.locations());
  EXPECT_EQ(inv.offline_configured, gone);
  EXPECT_EQ(folder_lines(inv), std::vector<std::string>{"1 " + m.data.string()});

  // Replaces the redirect in the same place, so the second inventory must report an unreadable
  // pointer and no longer an offline folder.
  write_file(m.data / "data-location.json", "garbage");
  inv = find_uninstall_inventory(m.locations());
  EXPECT_TRUE(inv.pointer_unreadable);
  EXPECT_FALSE(inv.offline_configured);

  // A folder holding the running executable is never offered.
  UninstallLocations l = m.locations();
  l.exe_path = m.data / "bin" / "quarnel";
  // The data folder was the single one offered above, so leaving it out empties the list.
  EXPECT_TRUE(find_uninstall_inventory(l).folders.empty());
}

TEST(UninstallInventory, TheInstallPrefixItsBinLinkAndDesktopEntry) {
  Machine m;
  const fs::path prefix = m.home / ".local/lib/quarnel";
  fs::create_directories(prefix / "versions" / "0.28.0" / "bin");
  write_file(prefix / "versions" / "0.28.0" / "bin" / "quarnel", "x");
  // The target is relative to the prefix, so `current` leads to the version folder beside it.
  fs::create_directory_symlink("versions/0.28.0", prefix / "current");
  const fs::path bin = m.home / ".local/bin/quarnel";
  fs::create_directories(bin.parent_path());
  fs::create_symlink(prefix / "current" / "bin" / "quarnel", bin);
  const fs::path entry = m.home / ".local/share/applications/quarnel.desktop";
  // The program path stands in the middle of a line, with "Exec=" before it and an argument after
  // it, so the entry is recognised by searching its text.
  write_file(entry, "[Desktop Entry]\nExec=" + (prefix / "current/bin/quarnel").string() + " %U\n");
  const fs::path foreign = m.home / ".local/share/applications/other.desktop";
  write_file(foreign, "[Desktop Entry]\nExec=/usr/bin/other\n");
  UninstallLocations l = m.locations();
  l.install_prefixes = {prefix, m.dir.path() / "not-a-prefix"};
  // Has a versions folder but no `current` link, so it must be neither offered nor removed.
  fs::create_directories(m.dir.path() / "not-a-prefix" / "versions");
  l.bin_link = bin;
  l.desktop_entry = entry;

  UninstallInventory inv = find_uninstall_inventory(l);
  EXPECT_EQ(folder_lines(inv).back(), "4 " + prefix.string());
  EXPECT_EQ(inv.files, (std::vector<fs::path>{bin, entry}));

  // Run from inside the prefix, the prefix stays; the link and the entry still go.
  l.exe_path = prefix / "versions" / "0.28.0" / "bin" / "quarnel";
  inv = find_uninstall_inventory(l);
  for (const auto& [folder, kind] : inv.folders) EXPECT_NE(kind, FolderKind::Program);
  EXPECT_EQ(inv.files.size(), 2u);

  // Back outside the prefix, so that the prefix is offered again and the clean-up below removes
  // it.
  l.exe_path = m.exe_dir / "quarnel";
  inv = find_uninstall_inventory(l);
  for (const auto& step : perform_uninstall_cleanup(inv, {})) {
    // The message after << is evaluated on failure alone, so the missing error is not dereferenced
    // when the step succeeded.
    EXPECT_FALSE(step.error) << step.label << ": " << *step.error;
  }
  EXPECT_FALSE(fs::exists(prefix));
  // Asks about the link itself. Its target is gone by now, and a plain exists would follow the
  // link and report false even if the link had been left behind.
  EXPECT_FALSE(fs::exists(fs::symlink_status(bin)));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_TRUE(fs::exists(m.dir.path() / "not-a-prefix"));
}

// Puts a program name in front, as in a real argv, and runs the mode on the machine's locations.
// If the mode does not answer, the check fails and an empty outcome is returned, so the caller can
// carry on.
ModeOutcome run(const Machine& m, std::vector<std::string> args,
                const CredentialEraser& eraser = {}) {
  args.insert(args.begin(), "/opt/quarnel");
  auto out = uninstall_cleanup(args, m.locations(), eraser);
  EXPECT_TRUE(out);
  return out.value_or(ModeOutcome{});
}

TEST(UninstallMode, OnlyWithItsSwitch) {
  Machine m;
  // --list means nothing without the main switch; the result is absent, not an error.
  EXPECT_FALSE(uninstall_cleanup({"/opt/quarnel", "--list"}, m.locations(), {}));
  auto no_home = uninstall_cleanup({"/opt/quarnel", "--uninstall-cleanup"}, std::nullopt, {});
  ASSERT_TRUE(no_home);
  EXPECT_EQ(no_home->exit_code, 1);
  EXPECT_FALSE(no_home->err.empty());
}

TEST(UninstallMode, ListsInTheAskedLanguageToStdoutAndTheFile) {
  Machine m;
  EXPECT_EQ(run(m, {"--uninstall-cleanup", "--list"}).exit_code, 2);  // nothing found
  EXPECT_EQ(run(m, {"--uninstall-cleanup", "--list"}).out, "");

  // Exactly 1 MiB, so that the small files beside it do not change the rounded "1 MB". Its name
  // also makes the folder count as game data.
  write_file(m.data / "app.json", std::string(1048576, ' '));
  write_file(m.data / "account.json", R"({"accounts": [{"id": "a"}]})");
  m.point_at(m.dir.path() / "usb");
  const std::string english = "Game data (instances, worlds, mods): " + m.data.string() +
                              " (1 MB)\r\nSaved sign-ins in the keyring: 1 account(s)\r\n"
                              "Configured data location is offline and will NOT be deleted: " +
                              (m.dir.path() / "usb").string();
  const std::string russian =
      "Игровые данные (инстансы, миры, моды): " + m.data.string() +
      " (1 МБ)\r\nСохранённые входы в хранилище учётных данных: аккаунтов — 1\r\n"
      "Настроенное хранилище сейчас недоступно и НЕ будет удалено: " +
      (m.dir.path() / "usb").string();
  struct Row {
    std::vector<std::string> args;
    // A reference to one of the two strings above, which must outlive the rows.
    const std::string& want;
  };
  // Covers the order of the switches, spaces around the language, a switch without its value, and
  // a repeated --lang, of which the first one counts.
  const Row rows[] = {
      {{"--list", "--uninstall-cleanup"}, english},
      {{"--uninstall-cleanup", "--list", "--lang", " 1049 "}, russian},
      {{"--uninstall-cleanup", "--list", "--lang", "1033"}, english},
      {{"--uninstall-cleanup", "--list", "--lang"}, english},
      {{"--uninstall-cleanup", "--list", "--lang", "1049", "--lang", "1033"}, russian},
      {{"--uninstall-cleanup", "--list", "--out"}, english},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.args.back());
    const ModeOutcome out = run(m, row.args);
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.out, row.want);
  }

  const fs::path file = m.dir.path() / "list.txt";
  const ModeOutcome to_file =
      run(m, {"--uninstall-cleanup", "--list", "--lang", "1049", "--out", file.string()});
  EXPECT_EQ(to_file.out, russian);
  // The file holds the same text as standard output, in UTF-16 instead of UTF-8.
  EXPECT_EQ(read_file(file), utf16le(russian));

  // A folder the size walk cannot finish has no size rather than part of one.
  testing::make_deep_chain(m.data / "instances" / "deep", 300);
  for (const auto& [lang, size] : {std::pair{"1033", "size unknown"}, std::pair{"1049", "размер неизвестен"}}) {
    const std::string listed = run(m, {"--uninstall-cleanup", "--list", "--lang", lang}).out;
    // Cuts the first line out of the listing and keeps what follows the folder's path, which is
    // the size in brackets.
    EXPECT_EQ(listed.substr(0, listed.find("\r\n")).substr(listed.find(m.data.string()) + m.data.string().size()),
              std::string(" (") + size + ")");
  }

  // The folder "no" does not exist, so the file cannot be opened. Standard output must stay empty,
  // although the listing itself was ready.
  const ModeOutcome bad =
      run(m, {"--uninstall-cleanup", "--list", "--out", (m.dir.path() / "no" / "x").string()});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "cannot write inventory file " + (m.dir.path() / "no" / "x").string() +
                         ": No such file or directory\n");
}

TEST(UninstallMode, CleanUpRemovesOurFoldersAndKeepsPointerForAnOfflineRoot) {
  Machine m;
  write_file(m.data / "app.json", "{}");
  write_file(m.data / "logs" / "quarnel.log", "x");
  m.point_at(m.dir.path() / "usb");
  write_file(m.local / "cache", "x");
  std::vector<std::string> erased;
  const Error locked =
      error::variants::Keyring{.op = error::KeyringOp::Delete, .details = "locked"};
  const CredentialEraser eraser = [&](std::string_view service,
                                      std::string_view user) -> Result<void> {
    erased.push_back(std::string(service) + "/" + std::string(user));
    // One failure in the middle of the providers: "local" must still be erased after it, and the
    // exit code becomes 1 although every folder step succeeds.
    if (user == "groq") return error::fail(locked);
    return {};
  };
  ModeOutcome out = run(m, {"--uninstall-cleanup"}, eraser);
  // There is no account.json and no servers folder, so the first keyring line is the one with a
  // fixed name.
  EXPECT_EQ(out.out,
            "OK   keyring curseforge-api-key\nOK   keyring ai-api-key anthropic\nOK   keyring "
            "ai-api-key gemini\n"
            "FAIL keyring ai-api-key groq: " +
                locked.message() +
                "\nOK   keyring ai-api-key local\n"
                "OK   dir " +
                m.data.string() +
                " (kept the data-location files: the configured data root is not reachable or the "
                "file could not be read)\n"
                "OK   dir " +
                m.local.string() + "\n");
  EXPECT_EQ(out.exit_code, 1);
  EXPECT_EQ(erased.front(), "quarnel/curseforge-api-key");
  EXPECT_FALSE(fs::exists(m.local));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(m.data)) left.push_back(e.path().filename().string());
  // app.json and the logs are gone, and the pointer to the offline root is what remains.
  EXPECT_EQ(left, std::vector<std::string>{"data-location.json"});

  // Runs without an eraser, so the keyring step that failed does not come up again. The default
  // folder still exists because of its pointer and is emptied once more.
  out = run(m, {"--uninstall-cleanup"});  // nothing failing now: the offline root gives 3
  EXPECT_EQ(out.exit_code, 3);
}

TEST(UninstallMode, APointerNamingSomeOtherFolderNeverCostsItsContents) {
  Machine m;
  // The pointer edited to name the home folder, which holds no Quarnel data.
  write_file(m.home / "Documents" / "thesis.txt", "precious");
  // "servers" is also a name from the layout, so removing entries by name would reach it; the home
  // check has to come before that.
  write_file(m.home / "servers" / "mine.txt", "precious");
  m.point_at(m.home);
  ModeOutcome out = run(m, {"--uninstall-cleanup"});
  EXPECT_EQ(out.exit_code, 1);
  EXPECT_NE(out.out.find("FAIL dir " + m.home.string() + ": IO error at " + m.home.string() +
                         ": refusing to remove the home folder"),
            std::string::npos)
      << out.out;
  EXPECT_EQ(read_file(m.home / "Documents" / "thesis.txt"), "precious");

  // A configured folder of another name loses only what the layout put there.
  const fs::path shared = m.dir.path() / "shared";
  write_file(shared / "app.json", "{}");
  write_file(shared / "instances" / "a" / "instance.json", "{}");
  // Not a layout name. It must survive, and the folder that stays because of it must not make the
  // run fail.
  write_file(shared / "holiday.jpg", "precious");
  m.point_at(shared);
  out = run(m, {"--uninstall-cleanup"});
  EXPECT_EQ(out.exit_code, 0) << out.out;
  EXPECT_FALSE(fs::exists(shared / "instances"));
  EXPECT_FALSE(fs::exists(shared / "app.json"));
  EXPECT_EQ(read_file(shared / "holiday.jpg"), "precious");

  // Without a data root's markers nothing in it is touched.
  const fs::path plain = m.dir.path() / "plain";
  // "logs" is a layout name but does not make the folder a data root, so the step is refused and
  // the exit code is 1.
  write_file(plain / "logs" / "work.log", "precious");
  m.point_at(plain);
  out = run(m, {"--uninstall-cleanup"});
  EXPECT_EQ(out.exit_code, 1);
  EXPECT_EQ(read_file(plain / "logs" / "work.log"), "precious");
}

TEST(UninstallMode, AFileSystemRootIsNeverRemoved) {
  UninstallInventory inv;
  // Built by hand, because find_uninstall_inventory drops a filesystem root itself. This reaches
  // the second check, in remove_folder, and without an eraser the folder step is the only result.
  inv.folders = {{"/", FolderKind::GameData}};
  const auto results = perform_uninstall_cleanup(inv, {});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].error, "IO error at /: refusing to remove a filesystem root");
}

}  // namespace
}  // namespace quarnel::data_root
