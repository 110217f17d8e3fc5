#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "error/error.hpp"
#include "forge/build_list.hpp"
#include "util/json.hpp"

// The loader's installer jar: fetched once, trusted only when its bytes match the SHA-1 the
// repository publishes beside it, and kept under forge/installers.
namespace quarnel::forge {

inline constexpr const char* kForgeInstallerVar = "QUARNEL_FORGE_INSTALLER_OVERRIDE";
inline constexpr const char* kNeoForgeInstallerVar = "QUARNEL_NEOFORGE_INSTALLER_OVERRIDE";

enum class InstallerGeneration { Legacy, Transitional, Modern };
InstallerGeneration installer_generation(const util::Json& profile);

// The first whitespace-separated token, lower-cased, when it is exactly 40 hexadecimal digits.
std::optional<std::string> parse_sha1_sidecar(std::string_view text);

// The repository's own address of the installer (no override).
std::string forge_installer_url(ForgeFlavor flavor, std::string_view mc, std::string_view version,
                                const std::optional<std::string>& full);
// The address an install uses: the override's base when set, else forge_installer_url.
std::string installer_url(ForgeFlavor flavor, const std::string& mc, const std::string& version);

// The verified installer's bytes, from forge/installers/<mc>-<version>.jar when that is there
// and still matches its published digest (or the digest cannot be fetched), otherwise
// downloaded, checked and stored through a temporary file and a rename.
Result<std::string> fetch_forge_installer(core::App& app, ForgeFlavor flavor, const std::string& mc,
                                          const std::string& version);

// ForgeInstallerCorrupted { mc, fv, details }.
Error installer_corrupted(std::string_view mc, std::string_view fv, std::string details);

}  // namespace quarnel::forge
