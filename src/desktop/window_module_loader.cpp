#include <dlfcn.h>

#include <string_view>

#include "desktop/window_module.hpp"
#include "quarnel/build_config.hpp"

namespace quarnel::desktop {

tl::expected<const WindowModule*, std::string> load_window_module() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return tl::unexpected("the program's own file is unknown: " + ec.message());
  const std::filesystem::path file = program.parent_path() / kWindowModuleFile;
  // RTLD_NOW: a symbol the program lacks fails here rather than at some later click.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return tl::unexpected(std::string(dlerror()));
  // Never closed: GTK and WebKit cannot be unloaded.
  auto* entry = reinterpret_cast<const WindowModule* (*)()>(dlsym(handle, kWindowModuleEntry));
  if (!entry) return tl::unexpected(file.string() + " has no " + kWindowModuleEntry);
  const WindowModule* module = entry();
  if (!module || module->version != kWindowModuleVersion ||
      std::string_view(module->program_version) != build::kVersion) {
    return tl::unexpected(file.string() + " belongs to another build of Quarnel");
  }
  return module;
}

}  // namespace quarnel::desktop
