#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "error/error.hpp"

namespace quarnel::platform {

// The desktop's own actions on files and links. A failure is the opener's message in words.
using ShellResult = tl::expected<void, std::string>;

class Shell {
 public:
  virtual ~Shell() = default;
  // Opens a folder in the file manager, or a file in the application the desktop picks.
  virtual ShellResult open_path(const std::filesystem::path& path) = 0;
  // Shows a file in its folder.
  virtual ShellResult reveal(const std::filesystem::path& path) = 0;
  // Opens an http or https link in the browser.
  virtual ShellResult open_url(std::string_view url) = 0;
};

// The freedesktop opener (links go to $BROWSER when it is set): runs `xdg-open <target>` directly
// (no shell, the target as one argument) and reports its exit status. Some desktops keep the opener
// in the foreground while the application runs, so after `wait` the call counts as a success and
// the opener is left to finish on its own.
class XdgShell final : public Shell {
 public:
  explicit XdgShell(std::string program = "xdg-open",
                    std::chrono::milliseconds wait = std::chrono::seconds(5));
  ShellResult open_path(const std::filesystem::path& path) override;
  ShellResult reveal(const std::filesystem::path& path) override;
  ShellResult open_url(std::string_view url) override;

 private:
  ShellResult run(const std::string& target);
  ShellResult run_program(const std::string& opener, const std::string& target);
  std::string program_;
  std::chrono::milliseconds wait_;
};

// How the opener words a missing program to open a path with.
inline constexpr std::string_view kNoProgramToOpen = "no program to open it with";

// The opener's refusal to open or show `path`, as the error the page words.
Error opener_error(const std::filesystem::path& path, const std::string& message);

// The shell the commands use; XdgShell until replaced. Safe from any thread.
std::shared_ptr<Shell> current_shell();
// Replaces it (tests put a fake in) and returns the previous one.
std::shared_ptr<Shell> set_shell(std::shared_ptr<Shell> shell);

}  // namespace quarnel::platform
