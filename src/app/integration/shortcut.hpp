#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"

namespace quarnel::core {
class App;
}  // namespace quarnel::core
namespace quarnel::app {

// What a desktop shortcut launches.
struct ShortcutTarget {
  struct Instance {
    static constexpr const char* tag = "instance";
    static constexpr const char* name = "Instance";
    std::string instance_id;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("instance_id", self.instance_id);
    }
    friend bool operator==(const Instance&, const Instance&) = default;
  };
  struct World {
    static constexpr const char* tag = "world";
    static constexpr const char* name = "World";
    std::string instance_id;
    std::string folder;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("instance_id", self.instance_id);
      f("folder", self.folder);
    }
    friend bool operator==(const World&, const World&) = default;
  };
  struct Server {
    static constexpr const char* tag = "server";
    static constexpr const char* name = "Server";
    std::string instance_id;
    std::string address;
    template <class Self, class F>
    static void fields(Self& self, F&& f) {
      f("instance_id", self.instance_id);
      f("address", self.address);
    }
    friend bool operator==(const Server&, const Server&) = default;
  };
  using Value = std::variant<Instance, World, Server>;
  Value value;

  static constexpr ipc::TaggedSpec kSpec{
      "quarnel_lib::shortcut", "ShortcutTarget", "kind",
      " What a desktop shortcut launches: the instance, one of its worlds or a server."};
};

inline constexpr std::size_t kMaxShortcutStemChars = 80;

std::string default_shortcut_label(std::string_view instance_name, const ShortcutTarget& target);
// A file name stem from a label; never empty.
std::string shortcut_label_stem(std::string_view label);
// "<stem>.desktop", else "<stem> (2).desktop" ... "(999)", else a random name.
std::filesystem::path unique_shortcut_path(const std::filesystem::path& folder,
                                           std::string_view stem);
// The Exec value of a desktop entry for these arguments, quoted and escaped.
std::string desktop_exec_value(const std::vector<std::string>& argv);
// A desktop entry string value: nothing in it can end the line or start a key.
std::string desktop_string_value(std::string_view text);
std::string desktop_entry_text(const std::filesystem::path& executable,
                               const std::vector<std::string>& arguments, std::string_view label,
                               const std::optional<std::filesystem::path>& icon);
// Creates the file; never through a link and never over an existing file.
Result<void> write_shortcut_file(const std::filesystem::path& path, std::string_view text);
// The user's desktop folder ($XDG_DESKTOP_DIR, user-dirs.dirs, else ~/Desktop).
std::optional<std::filesystem::path> desktop_dir();

// The shortcut commands' work, with the desktop folder and the executable as the system gave
// them; their failures are reported in the command's order of checks.
Result<std::string> create_shortcut(core::App& app, const ShortcutTarget& target, std::string_view label,
                                    const Result<std::filesystem::path>& desktop,
                                    const Result<std::filesystem::path>& executable);

}  // namespace quarnel::app
