#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "tl/expected.hpp"

// CurseForge's 32-bit file fingerprint: MurmurHash2 (seed 1) over the bytes with tab, line feed,
// carriage return and space left out.
namespace quarnel::mods {

std::uint32_t curseforge_fingerprint(std::span<const unsigned char> bytes);

// The fingerprint of a regular file, streamed in fixed-size chunks. The last path component is
// not followed when it is a link; anything but a regular file is refused with a reason.
tl::expected<std::uint32_t, std::string> curseforge_fingerprint_file(
    const std::filesystem::path& file);

}  // namespace quarnel::mods
