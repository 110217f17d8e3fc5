#pragma once

#include <string>

// The publisher's and the loaders' services. Tests reach fixture servers through the override
// variables or the network layer's host map.
namespace quarnel::versions {

inline constexpr const char* kDefaultManifestUrl =
    "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";
inline constexpr const char* kLibraryRepository = "https://libraries.minecraft.net/";
inline constexpr const char* kAssetObjectBase = "https://resources.download.minecraft.net";
inline constexpr const char* kFabricMetaBase = "https://meta.fabricmc.net";
inline constexpr const char* kQuiltMetaBase = "https://meta.quiltmc.org";
inline constexpr const char* kFabricMavenRoot = "https://maven.fabricmc.net/";
inline constexpr const char* kQuiltReleaseRoot = "https://maven.quiltmc.org/repository/release/";

// The variable's value when it is set (even empty) and valid UTF-8, else the default.
std::string env_or(const char* variable, const char* fallback);

}  // namespace quarnel::versions
