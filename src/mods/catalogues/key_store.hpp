#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"
#include "mods/catalogues/key_status.hpp"

// The user's CurseForge key: one credential-store entry and this run's copy of it. One lock
// serialises every read, write and delete, so the copy always matches the last store operation.
namespace quarnel::mods {

inline constexpr std::string_view kCurseForgeKeyService = "quarnel";
inline constexpr std::string_view kCurseForgeKeyUser = "curseforge-api-key";

// The key for a new client. The store is asked at most once a run; a failed read is logged
// and the run goes on without a key until one is stored.
std::optional<std::string> curseforge_key();
// Reads the store every time; an unreadable store is Unknown, never Missing.
KeyStatus curseforge_key_status();
Result<std::optional<std::string>> read_curseforge_key();
// The copy changes only when the store operation succeeded.
Result<void> store_curseforge_key(std::string_view key);
Result<void> clear_curseforge_key();

// New CurseForge clients take their key from here, and a refused key is cleared here.
void use_curseforge_key_store();
// Back to "not read yet", as at the start of a run (tests).
void forget_curseforge_session_key();

}  // namespace quarnel::mods
