/*
 * Finds what Quarnel left on the machine, then either lists it or deletes it, as chosen by the
 * arguments. Control runs from run_uninstall_cleanup through current_uninstall_locations to
 * uninstall_cleanup, which builds one UninstallInventory and hands it to inventory_listing or
 * perform_uninstall_cleanup. The inventory has to be complete before anything is deleted, because
 * the credential ids are read from account.json and the servers folder, which the folder steps
 * remove. Removal looks at each folder again instead of relying on the inventory, and a failed
 * step is recorded without stopping the later ones. The result reaches the caller as text plus an
 * exit code.
 */
#include "data_root/cleanup/uninstall.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>

#include "data_root/data_root.hpp"
#include "data_root/folders/folder_ops.hpp"
#include "data_root/location/install_prefix.hpp"
#include "data_root/location/pointer.hpp"
#include "platform/current_exe.hpp"
#include "util/record_reader.hpp"

namespace quarnel::data_root {

namespace fs = std::filesystem;

namespace {

// The names a data root holds; one of them marks a folder as holding Quarnel data. Exact
// comparison: the launcher only ever writes these spellings.
constexpr std::string_view kDataRootNames[] = {"app.json",
                                               "account.json",
                                               "data-location.json",
                                               ".quarnel-migrated",
                                               "instances",
                                               "versions",
                                               "libraries",
                                               "assets",
                                               "jres",
                                               "logs",
                                               "updates",
                                               "mod-cache",
                                               "mods-cache",
                                               "servers",
                                               "skins",
                                               "capes",
                                               "forge",
                                               "webview"};
// Everything else the layout puts at the top of a data root.
constexpr std::string_view kMoreLayoutNames[] = {"l10n",
                                                 "skin_library",
                                                 "recovery",
                                                 "pending-cleanup.json",
                                                 "pending-cleanup.tmp",
                                                 "data-location.tmp",
                                                 "data-location.corrupt.json",
                                                 "app.json.moved",
                                                 ".quarnel-write-probe"};

// Tests against both lists, because removal must cover the whole layout. Recognising a folder as
// ours uses the first list alone.
bool is_layout_name(const std::string& name) {
  auto eq = [&](std::string_view n) { return n == name; };
  return std::any_of(std::begin(kDataRootNames), std::end(kDataRootNames), eq) ||
         std::any_of(std::begin(kMoreLayoutNames), std::end(kMoreLayoutNames), eq);
}

// A folder that is missing or cannot be opened sets ec, ends the loop at once and gives false, so
// the caller does not offer it.
bool holds_data_root_entries(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (std::find(std::begin(kDataRootNames), std::end(kDataRootNames), name) !=
        std::end(kDataRootNames)) {
      return true;
    }
  }
  return false;
}

// Folds A to Z and leaves other bytes alone, so the result does not depend on the locale and UTF-8
// bytes must match exactly. "UNINSTALL.EXE" equals "uninstall.exe".
bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Holds nothing but uninstall.exe files; an empty folder qualifies.
bool only_old_uninstaller(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that cannot be opened, a missing one included, must not pass for an empty one, since
  // an empty folder qualifies for removal.
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    struct stat st {};
    // lstat does not follow links, so a symlink named uninstall.exe disqualifies the folder, as
    // does a subfolder of that name.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (!ascii_iequals(it->path().filename().string(), "uninstall.exe")) return false;
  }
  return true;
}

// Reads the "id" strings from the "accounts" array. A missing file, invalid JSON or an unexpected
// shape yields an empty list, and an account without a string id is skipped, so a damaged file
// costs some keyring steps but never stops the clean-up.
std::vector<std::string> account_ids_in(const fs::path& file) {
  std::vector<std::string> ids;
  std::ifstream in(file, std::ios::binary);
  if (!in) return ids;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The false turns exceptions off: a syntax error comes back as a discarded value, which the next
  // line tests.
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return ids;
  const auto accounts = doc.find("accounts");
  if (accounts == doc.end() || !accounts->is_array()) return ids;
  for (const auto& a : *accounts) {
    // The contains test has to come before the lookup, because operator[] on a const json object
    // has no defined result for a missing key.
    if (a.is_object() && a.contains("id") && a["id"].is_string())
      ids.push_back(a["id"].get<std::string>());
  }
  return ids;
}

// Takes the name of each real subfolder of servers as a server id; perform_uninstall_cleanup uses
// it as the user name of the stored password.
std::vector<std::string> server_ids_in(const fs::path& servers) {
  std::vector<std::string> ids;
  std::error_code ec;
  for (fs::directory_iterator it(servers, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    struct stat st {};
    // lstat keeps a symlink to a folder from counting as a server.
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      ids.push_back(it->path().filename().string());
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// std::unique drops neighbouring duplicates only, so the sort has to come first. Two roots listing
// b, a and a give a, b.
void sort_unique(std::vector<std::string>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

}  // namespace

// Gathers candidate folders in a fixed order, filters them, then reads the credential ids from the
// folders that are kept. The order matters twice: the listing and the removal follow it, and when
// two candidates are the same folder the earlier one decides the kind.
UninstallInventory find_uninstall_inventory(const UninstallLocations& loc) {
  UninstallInventory inv;
  inv.data_dir = loc.data_dir;
  inv.home = loc.home;
  std::vector<std::pair<fs::path, FolderKind>> candidates;
  std::error_code ec;

  // The pointer has three outcomes here. An unreadable or corrupt one sets a flag, a redirect to
  // an existing folder makes that folder the first candidate, and a redirect to a folder that is
  // not there is remembered as offline. The last and the first later make the removal keep the
  // pointer files.
  const PointerState pointer = read_pointer(loc.data_dir / "data-location.json");
  if (std::holds_alternative<PointerState::Unreadable>(pointer.value) ||
      std::holds_alternative<PointerState::Corrupt>(pointer.value)) {
    inv.pointer_unreadable = true;
  } else if (const auto* r = std::get_if<PointerState::Redirect>(&pointer.value)) {
    if (fs::is_directory(r->path, ec)) {
      candidates.emplace_back(r->path, FolderKind::GameData);
    } else {
      inv.offline_configured = r->path;
    }
  }

  // Decides the label of the default folder, not whether it is offered. With app.json, an
  // instances folder or the migration marker it is listed as game data; with nothing but logs,
  // say, as launcher files. symlink_status makes a dangling marker link count too.
  const bool default_is_data =
      fs::is_regular_file(loc.data_dir / "app.json", ec) ||
      fs::is_directory(loc.data_dir / "instances", ec) ||
      fs::exists(fs::symlink_status(loc.data_dir / ".quarnel-migrated", ec));
  // The portable folder is known by its place beside the executable alone, so it must also hold a
  // data root's name. One with just a photo.jpg in it is passed over.
  if (loc.portable_dir && holds_data_root_entries(*loc.portable_dir)) {
    candidates.emplace_back(*loc.portable_dir, FolderKind::GameData);
  }
  candidates.emplace_back(loc.data_dir,
                          default_is_data ? FolderKind::GameData : FolderKind::LauncherFiles);
  if (loc.local_dir) candidates.emplace_back(*loc.local_dir, FolderKind::BrowserCache);
  for (const auto& old : loc.old_product_dirs) {
    if (only_old_uninstaller(old)) candidates.emplace_back(old, FolderKind::OldUninstaller);
  }
  for (const auto& prefix : loc.install_prefixes) {
    if (is_install_prefix(prefix)) candidates.emplace_back(prefix, FolderKind::Program);
  }
  // Only the link and entry that go through one of those prefixes are ours.
  const auto through_prefix = [&](const fs::path& file, bool link) {
    // For the link, the text searched is its target; for the desktop entry, the file's whole
    // content. is_symlink looks at the link itself, so a dangling link is still examined.
    std::error_code e;
    if (link ? !fs::is_symlink(file, e) : !fs::is_regular_file(file, e)) return false;
    std::string text;
    if (link) {
      // A failed read gives an empty path, whose text cannot contain the program path searched for
      // below.
      text = fs::read_symlink(file, e).string();
    } else if (util::read_file_bytes(file, text)) {
      return false;
    }
    return std::any_of(loc.install_prefixes.begin(), loc.install_prefixes.end(),
                       [&](const fs::path& p) {
                         // Matches the path through `current`, not through a numbered version, and
                         // searches for it anywhere in the text, because the desktop entry has
                         // other words around it.
                         return text.find((p / "current" / "bin" / "quarnel").string()) !=
                                std::string::npos;
                       });
  };
  if (loc.bin_link && through_prefix(*loc.bin_link, true)) inv.files.push_back(*loc.bin_link);
  if (loc.desktop_entry && through_prefix(*loc.desktop_entry, false)) {
    inv.files.push_back(*loc.desktop_entry);
  }

  for (auto& candidate : candidates) {
    // A named reference, not a structured binding: clang 14 cannot capture those in a lambda.
    const fs::path& folder = candidate.first;
    const FolderKind kind = candidate.second;
    // Drops candidates that do not exist, and the filesystem root, which a pointer could name.
    if (!fs::is_directory(folder, ec) || is_filesystem_root(folder)) continue;
    // The folder with the running executable in it is left out, so a copy started from an install
    // prefix does not offer that prefix. Its bin link and desktop entry were collected above and
    // stay in the inventory.
    if (loc.exe_path && same_or_inside(folder, *loc.exe_path)) continue;
    // Compares folders with same_folder against those already kept, so a pointer that names the
    // default folder gives one entry, with the kind from the pointer.
    const bool repeated =
        std::any_of(inv.folders.begin(), inv.folders.end(),
                    [&](const auto& kept) { return same_folder(kept.first, folder); });
    if (!repeated) inv.folders.emplace_back(folder, kind);
  }

  // Runs over the kept folders only: ids in a folder that will not be removed are not collected,
  // and their keyring entries stay.
  for (const auto& [folder, kind] : inv.folders) {
    for (auto& id : account_ids_in(folder / "account.json"))
      inv.account_ids.push_back(std::move(id));
    for (auto& id : server_ids_in(folder / "servers")) inv.server_ids.push_back(std::move(id));
  }
  sort_unique(inv.account_ids);
  sort_unique(inv.server_ids);
  return inv;
}

std::string format_size(std::uint64_t bytes) {
  constexpr double kMiB = 1048576.0;
  constexpr double kGiB = 1073741824.0;
  if (bytes == 0) return "0 MB";
  if (bytes < 1073741824ULL) {
    // Anything that is not empty shows at least 1 MB; a single byte would otherwise round to "0
    // MB" and look like an empty folder.
    const double mb = std::max(1.0, static_cast<double>(bytes) / kMiB);
    return fmt::format("{:.0f} MB", mb);
  }
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / kGiB);
}

// Expects the output of format_size: every full stop becomes a decimal comma, so "1.5 GB" turns
// into "1,5 ГБ". Other text with full stops in it must not be passed through here.
std::string localize_size(std::string text, bool russian) {
  if (!russian) return text;
  std::replace(text.begin(), text.end(), '.', ',');
  auto replace_all = [&](std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, whose length in bytes differs from that of the
    // text it replaces.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
    }
  };
  replace_all("GB", "ГБ");
  replace_all("MB", "МБ");
  return text;
}

// Cuts the middle out of a long path, keeping both ends. Up to 90 characters pass unchanged; 91 or
// more become the first 44, an ellipsis and the last 44, so 89 in all.
std::string shorten_for_display(std::string_view text) {
  // Byte offsets of each scalar value's start.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so the others mark where one starts.
    // Cutting at these offsets never splits a UTF-8 sequence.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  if (starts.size() <= 90) return std::string(text);
  // starts[44] is the offset of the 45th character, so the first piece ends right before it.
  return std::string(text.substr(0, starts[44])) + "\u2026" +
         std::string(text.substr(starts[starts.size() - 44]));
}

std::optional<std::string> inventory_listing(const UninstallInventory& inv, bool russian) {
  if (inv.folders.empty()) return std::nullopt;
  auto category = [&](FolderKind kind) -> std::string {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a FolderKind is added.
    switch (kind) {
      case FolderKind::GameData:
        return russian ? "Игровые данные (инстансы, миры, моды)"
                       : "Game data (instances, worlds, mods)";
      case FolderKind::LauncherFiles:
        return russian ? "Настройки и логи Quarnel" : "Quarnel settings and logs";
      case FolderKind::BrowserCache:
        return russian ? "Кеш встроенного браузера" : "Embedded browser cache";
      case FolderKind::OldUninstaller:
        return russian ? "Остатки установщика старой версии"
                       : "Leftover uninstaller from an older version";
      case FolderKind::Program:
        return russian ? "Программа Quarnel" : "The Quarnel program";
    }
    return {};
  };
  std::vector<std::string> lines;
  for (const auto& [folder, kind] : inv.folders) {
    // An absent size means that the tree could not be measured; it is shown as unknown, since a
    // zero or a partial sum would mislead the user about what is deleted.
    const auto size = tree_size_estimate(folder);
    const std::string shown = size ? localize_size(format_size(*size), russian)
                                   : (russian ? "размер неизвестен" : "size unknown");
    lines.push_back(category(kind) + ": " + shorten_for_display(folder.string()) + " (" + shown + ")");
  }
  // The line gives counts, not ids, and leaves out a part that is zero: two accounts and no
  // servers give "2 account(s)" alone.
  if (!inv.account_ids.empty() || !inv.server_ids.empty()) {
    std::vector<std::string> parts;
    if (!inv.account_ids.empty()) {
      const auto n = inv.account_ids.size();
      parts.push_back(russian ? fmt::format("аккаунтов — {}", n) : fmt::format("{} account(s)", n));
    }
    if (!inv.server_ids.empty()) {
      const auto n = inv.server_ids.size();
      parts.push_back(russian ? fmt::format("паролей серверов — {}", n)
                              : fmt::format("{} server password(s)", n));
    }
    lines.push_back((russian ? "Сохранённые входы в хранилище учётных данных: "
                             : "Saved sign-ins in the keyring: ") +
                    fmt::format("{}", fmt::join(parts, ", ")));
  }
  if (inv.offline_configured) {
    const std::string shown = shorten_for_display(inv.offline_configured->string());
    lines.push_back(russian
                        ? "Настроенное хранилище сейчас недоступно и НЕ будет удалено: " + shown
                        : "Configured data location is offline and will NOT be deleted: " + shown);
  }
  if (inv.pointer_unreadable) {
    lines.push_back(
        russian
            ? "Настройку расположения данных (data-location.json) не удалось прочитать. Она "
              "сохранится, а пользовательская папка данных — если она есть — НЕ будет удалена."
            : "The data-location setting (data-location.json) could not be read. It is kept, and "
              "a custom data folder — if there is one — is NOT deleted.");
  }
  return fmt::format("{}", fmt::join(lines, "\r\n"));
}

namespace {

// Wraps a refusal of our own, for which there is no error code, in the same Io error that failed
// system calls produce.
Error io_at(const fs::path& path, std::string details) {
  return error::variants::Io{.path = path.string(), .details = std::move(details)};
}

// Every entry but the pointer files, which the next start still needs to find the offline folder.
Result<void> empty_keeping_pointer(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that is already gone needs no work and counts as done.
  if (ec == std::errc::no_such_file_or_directory) return {};
  if (ec) return error::fail(error::io_error(folder.string(), ec));
  // Paths are collected before the first removal, because it is unspecified whether a directory
  // iterator notices entries deleted while it runs.
  std::vector<fs::path> entries;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(it->path());
  if (ec) return error::fail(error::io_error(folder.string(), ec));
  for (const auto& entry : entries) {
    const auto name = entry.filename();
    if (name == "data-location.json" || name == "data-location.corrupt.json") continue;
    if (const auto rm = remove_entry(entry))
      return error::fail(error::io_error(entry.string(), rm));
  }
  return {};
}

// A folder we did not name ourselves (a configured data root) loses only the layout's own entries,
// and only when it carries a data root's markers: a pointer edited to name some other folder must
// not cost the user that folder.
Result<void> remove_layout_entries(const fs::path& folder) {
  if (!has_data(folder))
    return error::fail(
        io_at(folder, "refusing to remove a folder that is not a Quarnel data folder"));
  std::error_code ec;
  // Collected first for the same reason as in empty_keeping_pointer. Matching is by name at the
  // top level only; a matched folder goes with everything in it.
  std::vector<fs::path> ours;
  for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (is_layout_name(it->path().filename().string())) ours.push_back(it->path());
  }
  if (ec) return error::fail(error::io_error(folder.string(), ec));
  for (const auto& entry : ours) {
    if (const auto rm = remove_entry(entry))
      return error::fail(error::io_error(entry.string(), rm));
  }
  // The error is dropped on purpose: with a user's file left inside, the removal fails, the folder
  // stays and the step still succeeds.
  fs::remove(folder, ec);  // only when nothing else is left in it
  return {};
}

// Checks the folder as it is now, since the inventory describes an earlier look at the disk. The
// two refusals come first and hold for every kind; after them the kind or the name decides between
// removing the whole tree and removing the layout's entries.
Result<void> remove_folder(const fs::path& folder, FolderKind kind,
                           const std::optional<fs::path>& home) {
  std::error_code ec;
  // Already gone counts as success, so a repeated clean-up does not fail. symlink_status keeps a
  // dangling link from looking absent.
  if (!fs::exists(fs::symlink_status(folder, ec))) return {};
  if (is_filesystem_root(folder))
    return error::fail(io_at(folder, "refusing to remove a filesystem root"));
  // Refuses the home folder and any folder above it: with home at /home/u, both /home/u and /home
  // are refused.
  if (home && same_or_inside(folder, *home))
    return error::fail(io_at(folder, "refusing to remove the home folder"));
  const std::string name = folder.filename().string();
  if (kind == FolderKind::OldUninstaller) {
    if (!only_old_uninstaller(folder))
      return error::fail(io_at(folder, "no longer holds only an old uninstaller"));
  } else if (kind == FolderKind::Program) {
    if (!is_install_prefix(folder))
      return error::fail(io_at(folder, "no longer holds an install of Quarnel"));
  } else if (name != kIdentifier && name != "QuarnelData") {
    return remove_layout_entries(folder);
  }
  if (const auto rm = remove_entry(folder))
    return error::fail(error::io_error(folder.string(), rm));
  return {};
}

}  // namespace

// Works in the order credentials, folders, single files, and returns one result per step in that
// order. Nothing is rolled back.
std::vector<UninstallStepResult> perform_uninstall_cleanup(const UninstallInventory& inv,
                                                           const CredentialEraser& eraser) {
  std::vector<UninstallStepResult> results;
  auto step = [&](std::string label, const Result<void>& outcome) {
    // A success is stored as an absent error, a failure as its message; uninstall_cleanup prints
    // OK or FAIL from that.
    results.push_back(
        {std::move(label), outcome ? std::nullopt : std::optional(outcome.error().message())});
  };
  // An empty std::function tests false, so without an eraser the keyring is not touched and no
  // keyring lines are reported.
  if (eraser) {
    for (const auto& id : inv.account_ids) {
      // Each account has two entries under the same user name, told apart by the service.
      step("keyring microsoft-refresh " + id, eraser("quarnel-microsoft-refresh", id));
      step("keyring mc-access " + id, eraser("quarnel-mc-access", id));
    }
    for (const auto& id : inv.server_ids)
      step("keyring sftp-password " + id, eraser("quarnel-sftp-password", id));
    // These entries have fixed names and do not hang on an account, so they are erased even when
    // the inventory holds no ids.
    step("keyring curseforge-api-key", eraser("quarnel", "curseforge-api-key"));
    for (const char* provider : {"anthropic", "gemini", "groq", "local"}) {
      step(std::string("keyring ai-api-key ") + provider, eraser("quarnel-ai-api-key", provider));
    }
  }
  // While the configured root cannot be reached or the pointer cannot be read, the default folder
  // is emptied around its pointer files and not removed. Without them, the next start could not
  // tell where the data lies.
  const bool protect = inv.offline_configured || inv.pointer_unreadable;
  for (const auto& [folder, kind] : inv.folders) {
    if (protect && folder == inv.data_dir) {
      step("dir " + folder.string() +
               " (kept the data-location files: the configured data root is not reachable or the "
               "file could not be read)",
           empty_keeping_pointer(folder));
    } else {
      step("dir " + folder.string(), remove_folder(folder, kind, inv.home));
    }
  }
  for (const auto& file : inv.files) {
    std::error_code ec;
    // Removes the link itself, not its target, so it works although the install prefix is already
    // gone. A file that does not exist sets no error and is reported as OK.
    fs::remove(file, ec);
    step("file " + file.string(), ec ? Result<void>(error::fail(error::io_error(file.string(), ec)))
                                     : Result<void>{});
  }
  return results;
}

// Decodes one character at a time and writes it low byte first. Malformed input never fails: each
// byte that cannot be decoded becomes U+FFFD. A string ending in the two bytes E2 82 of a
// three-byte sequence therefore gives two replacement characters.
std::string utf16le(std::string_view s) {
  std::string out;
  auto unit = [&](std::uint32_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>((u >> 8) & 0xFF));
  };
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    // The leading bits of the first byte give the sequence length, and the mask keeps its payload
    // bits. A byte that matches no branch, such as a stray continuation byte, keeps a length of 1
    // and fails the check below.
    if (b < 0x80) {
      cp = b;
    } else if ((b >> 5) == 0x6) {
      len = 2, cp = b & 0x1F;
    } else if ((b >> 4) == 0xE) {
      len = 3, cp = b & 0x0F;
    } else if ((b >> 3) == 0x1E) {
      len = 4, cp = b & 0x07;
    }
    // The length test comes before the loop, so a sequence cut off by the end of the string is not
    // read past it.
    bool ok = len == 1 ? b < 0x80 : i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    // On failure one byte is consumed, not the whole sequence, so a valid character right behind a
    // broken one is still decoded. Encoded surrogates are refused because they are not characters.
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD, len = 1;
    if (cp >= 0x10000) {
      // Characters above U+FFFF need a surrogate pair. U+1F600 less 0x10000 is 0xF600; its upper
      // ten bits, 0x3D, give D83D and its lower ten, 0x200, give DE00.
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
    i += len;
  }
  return out;
}

// Exit codes: 0 for a listing or a clean-up without failures, 1 for a failure, 2 when there is
// nothing to list, 3 when the clean-up worked but the data-location setting was kept.
std::optional<ModeOutcome> uninstall_cleanup(const std::vector<std::string>& args,
                                             const std::optional<UninstallLocations>& locations,
                                             const CredentialEraser& eraser) {
  auto has = [&](std::string_view flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
  };
  if (!has("--uninstall-cleanup")) return std::nullopt;
  const bool list = has("--list");
  bool russian = false;
  std::optional<std::string> out_file;
  // The first --lang counts and later ones are ignored. A flag at the end of the arguments has no
  // value and is treated as absent; --out works the same way.
  if (auto it = std::find(args.begin(), args.end(), "--lang");
      it != args.end() && std::next(it) != args.end()) {
    std::string v = *std::next(it);
    // White space around the value is trimmed, so " 1049 " selects Russian. A blank value gives
    // npos and, like other values, leaves the text English.
    const auto first = v.find_first_not_of(" \t\r\n\v\f");
    const auto last = v.find_last_not_of(" \t\r\n\v\f");
    russian = first != std::string::npos && v.substr(first, last - first + 1) == "1049";
  }
  if (auto it = std::find(args.begin(), args.end(), "--out");
      it != args.end() && std::next(it) != args.end()) {
    out_file = *std::next(it);
  }

  ModeOutcome outcome;
  // Without locations nothing is searched or erased, the credentials included.
  if (!locations) {
    outcome.err = "no home folder is known (HOME and XDG_DATA_HOME are not set)\n";
    outcome.exit_code = 1;
    return outcome;
  }
  const UninstallInventory inv = find_uninstall_inventory(*locations);
  if (list) {
    const auto text = inventory_listing(inv, russian);
    // No listing means no folder was found; the output stays empty and the --out file is not
    // created.
    if (!text) {
      outcome.exit_code = 2;
      return outcome;
    }
    if (out_file) {
      std::ofstream f(*out_file, std::ios::binary | std::ios::trunc);
      const std::string bytes = utf16le(*text);
      f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      // The flush brings out write errors that buffering would hide until the stream closes, and a
      // file that could not be opened fails here as well. Standard output is left empty then, so
      // the caller does not get a list next to an error.
      if (!f.flush()) {
        outcome.err = "cannot write inventory file " + *out_file + ": " +
                      std::error_code(errno, std::generic_category()).message() + "\n";
        outcome.exit_code = 1;
        return outcome;
      }
    }
    outcome.out = *text;
    return outcome;
  }
  bool failed = false;
  for (const auto& r : perform_uninstall_cleanup(inv, eraser)) {
    outcome.out += r.error ? "FAIL " + r.label + ": " + *r.error + "\n" : "OK   " + r.label + "\n";
    failed = failed || r.error.has_value();
  }
  // A failed step outranks the kept setting: with both, the code is 1, not 3.
  outcome.exit_code = failed ? 1 : (inv.offline_configured || inv.pointer_unreadable) ? 3 : 0;
  return outcome;
}

// Collects paths without checking that they exist; find_uninstall_inventory does that. A missing
// default folder makes the whole result absent, while other missing pieces just leave their fields
// empty.
std::optional<UninstallLocations> current_uninstall_locations() {
  const auto data = default_dir();
  if (!data) return std::nullopt;
  UninstallLocations loc;
  loc.data_dir = *data;
  if (const auto local = local_dir()) {
    loc.local_dir = *local;
    // Both spellings are listed because they are separate folders on a case-sensitive file system.
    loc.old_product_dirs = {local->parent_path() / "Quarnel", local->parent_path() / "quarnel"};
  }
  std::error_code ec;
  const fs::path exe = platform::current_exe(ec);
  if (!ec && exe.is_absolute()) {
    loc.exe_path = exe;
    if (exe.has_parent_path()) loc.portable_dir = exe.parent_path() / "QuarnelData";
  }
  // An empty HOME is treated like an unset one. The home guard in remove_folder, the bin link and
  // the desktop entry then stay unset.
  if (const char* h = std::getenv("HOME"); h && *h) {
    loc.home = fs::path(h);
    loc.install_prefixes.push_back(*loc.home / ".local" / "lib" / "quarnel");
    loc.bin_link = *loc.home / ".local" / "bin" / "quarnel";
    // XDG_DATA_HOME moves the desktop entry when it is set and not empty; otherwise ~/.local/share
    // is used.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const fs::path data_home = xdg && *xdg ? fs::path(xdg) : *loc.home / ".local" / "share";
    loc.desktop_entry = data_home / "applications" / "quarnel.desktop";
  }
  // A prefix elsewhere (--install --prefix DIR) is known by the running copy inside it.
  if (const auto prefix = loc.exe_path ? install_prefix_of(*loc.exe_path) : std::nullopt;
      prefix && std::find(loc.install_prefixes.begin(), loc.install_prefixes.end(), *prefix) ==
                    loc.install_prefixes.end()) {
    // find_uninstall_inventory will not offer this prefix while the program runs from it, but
    // needs it in the list to recognise the bin link and desktop entry that lead there.
    loc.install_prefixes.push_back(*prefix);
  }
  return loc;
}

// An absent result means the mode was not asked for, so the caller can go on with a normal start.
std::optional<int> run_uninstall_cleanup(int argc, char** argv, const CredentialEraser& eraser) {
  std::vector<std::string> args(argv, argv + argc);
  auto outcome = uninstall_cleanup(args, current_uninstall_locations(), eraser);
  if (!outcome) return std::nullopt;
  // Written by length and with nothing added, so the output is the listing byte for byte, without
  // a final line break.
  std::fwrite(outcome->out.data(), 1, outcome->out.size(), stdout);
  std::fflush(stdout);
  std::fwrite(outcome->err.data(), 1, outcome->err.size(), stderr);
  return outcome->exit_code;
}

}  // namespace quarnel::data_root
