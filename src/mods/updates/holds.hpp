#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "ipc/dispatcher.hpp"
#include "mods/updates/held_project.hpp"

// Projects held at their installed version: <instance>/quarnel/holds.json. The update check
// reads it with read_holds and leaves those projects out.
namespace quarnel::mods {

std::filesystem::path holds_path(const std::filesystem::path& instance_dir);

// The entries as stored (order and repeats kept), or the reader's failure text.
tl::expected<std::vector<HeldProject>, std::string> parse_holds(std::string_view text);
// Two-space indented, members in their declared order.
Result<std::string> holds_text(const std::vector<HeldProject>& held);

// A missing file holds nothing; an unreadable one is ModsInstancePath, an undecodable one
// ModsDecode naming holds.json.
Result<std::vector<HeldProject>> read_holds(const std::filesystem::path& instance_dir);

// Holds or releases one project and writes the list back sorted. A file that cannot be read or
// decoded is left as it is.
Result<void> set_hold(const std::filesystem::path& instance_dir, ModSource source,
                      const std::string& project_id, bool hold);

Result<std::monostate> mods_set_hold(core::App& app, std::string instance_id, ModSource source,
                                     std::string project_id, bool hold);
Result<std::vector<HeldProject>> mods_list_holds(core::App& app, std::string instance_id);

void register_hold_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::mods
