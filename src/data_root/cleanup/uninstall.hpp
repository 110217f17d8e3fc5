#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"

// The uninstaller's clean-up mode: find what Quarnel left on the machine, list it, or remove it.
namespace quarnel::data_root {

struct UninstallLocations {
  std::filesystem::path data_dir;  // the default folder
  std::vector<std::filesystem::path> old_product_dirs;
  std::optional<std::filesystem::path> portable_dir;  // QuarnelData beside the executable
  std::optional<std::filesystem::path> local_dir;     // the web view's cache lives here
  std::optional<std::filesystem::path> exe_path;
  std::optional<std::filesystem::path> home;  // never removed, nor anything holding it
  // The versioned install prefix (versions/ and the link `current`), the bin link and the
  // desktop entry `quarnel --install` made.
  std::vector<std::filesystem::path> install_prefixes;
  std::optional<std::filesystem::path> bin_link;
  std::optional<std::filesystem::path> desktop_entry;
};

enum class FolderKind { GameData, LauncherFiles, BrowserCache, OldUninstaller, Program };

struct UninstallInventory {
  std::vector<std::pair<std::filesystem::path, FolderKind>> folders;
  std::vector<std::string> account_ids;
  std::vector<std::string> server_ids;
  std::filesystem::path data_dir;
  std::optional<std::filesystem::path> offline_configured;
  bool pointer_unreadable = false;
  std::optional<std::filesystem::path> home;  // copied from the locations
  std::vector<std::filesystem::path> files;  // the bin link and the desktop entry
};

// Only reads the disk; unreadable places are passed over.
UninstallInventory find_uninstall_inventory(const UninstallLocations& locations);

std::string format_size(std::uint64_t bytes);
std::string localize_size(std::string text, bool russian);
std::string shorten_for_display(std::string_view text);
// The lines for the uninstaller, joined with CR LF; absent when no folder was found.
std::optional<std::string> inventory_listing(const UninstallInventory& inventory, bool russian);

struct UninstallStepResult {
  std::string label;
  std::optional<std::string> error;
};

// Deletes one credential-store entry; an entry that is not there counts as deleted.
using CredentialEraser =
    std::function<Result<void>(std::string_view service, std::string_view user)>;

// The credential steps run only with an eraser; the folder steps always.
std::vector<UninstallStepResult> perform_uninstall_cleanup(const UninstallInventory& inventory,
                                                           const CredentialEraser& eraser);

// UTF-8 to UTF-16 little-endian without a byte-order mark, as the uninstaller reads the list file.
std::string utf16le(std::string_view utf8);

struct ModeOutcome {
  int exit_code = 0;
  std::string out;  // for standard output, exactly
  std::string err;  // for standard error
};

// The mode as a function of its inputs; absent when `--uninstall-cleanup` is not among `args`.
// `locations` is absent when no home folder is known.
std::optional<ModeOutcome> uninstall_cleanup(const std::vector<std::string>& args,
                                             const std::optional<UninstallLocations>& locations,
                                             const CredentialEraser& eraser);

// The locations of this process: the XDG folders and /proc/self/exe.
std::optional<UninstallLocations> current_uninstall_locations();

// For main(): runs the mode when asked and gives the exit code, after writing its output.
std::optional<int> run_uninstall_cleanup(int argc, char** argv,
                                         const CredentialEraser& eraser = {});

}  // namespace quarnel::data_root
