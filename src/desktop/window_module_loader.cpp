/*
 * Finds the window module next to the running executable, opens it, looks up its entry point and
 * accepts its table only when both version marks match. Each failing step returns its own text.
 */
#include <string_view>

#include "desktop/window_module.hpp"
#include "platform/shared_library.hpp"
#include "quarnel/build_config.hpp"

namespace quarnel::desktop {

tl::expected<const WindowModule*, std::string> load_window_module() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return tl::unexpected("the program's own file is unknown: " + ec.message());
  const std::filesystem::path file = program.parent_path() / kWindowModuleFile;
  // Opened only now: GTK and WebKit are not mapped by a headless start.
  platform::SharedLibrary library(file.c_str());
  if (!library.usable()) return tl::unexpected(library.problem());
  const WindowModule* (*entry)() = nullptr;
  library.find(entry, kWindowModuleEntry);
  if (!entry) return tl::unexpected(file.string() + " has no " + kWindowModuleEntry);
  const WindowModule* module = entry();
  // The order matters: `program_version` is read only after the table is known to exist and its
  // layout number to match.
  if (!module || module->version != kWindowModuleVersion ||
      std::string_view(module->program_version) != build::kVersion) {
    return tl::unexpected(file.string() + " belongs to another build of Quarnel");
  }
  return module;
}

}  // namespace quarnel::desktop
