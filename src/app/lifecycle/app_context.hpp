#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "app/shell_ops/permissions.hpp"

namespace quarnel::frontend {
struct AssetTable;
}

// What the window shell knows about the application before the first window opens: one value
// fixed at build time, nothing read from disk.
namespace quarnel::app {

struct Version {
  int major = 0;
  int minor = 0;
  int patch = 0;
  friend constexpr bool operator==(const Version&, const Version&) = default;
};

struct AppConfig {
  std::string_view product_name;  // also the window and document title
  std::string_view version;
  std::string_view identifier;  // the per-user data folder's name
  std::string_view content_security_policy;
  bool policy_rewriting = true;  // served documents get their script hashes in script-src
};

struct PackageInfo {
  std::string_view name;
  Version version;
  std::string_view description;
  std::string_view executable;
};

struct AppContext {
  AppConfig config;
  PackageInfo package;
  std::span<const std::uint8_t> default_window_icon;  // 32 x 32 straight RGBA
  decltype(&refuse_plugin_command) permissions;       // which shell operations a page may call
  const frontend::AssetTable& (*assets)();            // the compiled-in front end
};

// The one context of this program; it lives as long as the process.
const AppContext& app_context();

inline constexpr std::size_t kStartThreadStackBytes = 8'388'608;

// pthread_create's shape, so a test can refuse the thread.
using ThreadCreator =
    std::function<int(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>;

// Builds the context with `make` on a thread with an 8 MiB stack and waits for it. A thread that
// cannot be created, or a `make` that throws, aborts the process with its panic message.
AppContext build_context_on_start_thread(
    const std::function<AppContext()>& make = [] { return app_context(); },
    const ThreadCreator& create = ::pthread_create);

}  // namespace quarnel::app
