#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error/error.hpp"

// Small rules every road to a new server, or a new server name, passes through.
namespace quarnel::servers::records {

struct ServerFile;

inline constexpr std::string_view kEulaUrl = "https://aka.ms/MinecraftEULA";

// The game server's eula.txt: the comment line and "eula=true|false", each ending in LF. Written
// whole through the record writer, under the server's file lock.
Result<void> eula_file_text(const std::filesystem::path& file, bool accepted);

// The trimmed name to store, or ServerNameInvalid {"empty" | "control characters" | "too long" |
// "duplicate"}. Names compare trimmed and lower-cased; `excluded_id`'s own record never counts.
Result<std::string> validate_server_name(std::string_view name,
                                         std::span<const ServerFile> servers,
                                         std::optional<std::string_view> excluded_id = {});

// A failed load of the game's version list while a version is checked: a transport failure is
// logged with its address and becomes McVersionUnchecked; anything else passes unchanged.
Error mc_version_list_failure(Error failure);

// Whether `name` can only name an entry directly inside the folder it is joined to.
bool is_plain_file_name(std::string_view name);

}  // namespace quarnel::servers::records
