#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "mods/compat/jar_scan_cache.hpp"
#include "util/json.hpp"
#include "util/memory_zip.hpp"

// What an old Forge jar (before 1.13) says of itself through the @Mod annotation on its classes,
// with mcmod.info and version.properties filling in. The class files are read directly; no
// Java runtime is involved.
namespace quarnel::mods::compat {

inline constexpr std::uint64_t kLegacyClassCap = 32ull << 20;
inline constexpr std::uint64_t kVersionPropertiesCap = 65536;
inline constexpr std::uint64_t kLegacyMcmodInfoCap = 8ull << 20;

// The elements of one class's @Mod annotation that the scan reads.
struct ModAnnotation {
  std::optional<std::string> modid;
  std::optional<std::string> version;
  std::optional<std::string> dependencies;
  std::optional<bool> use_metadata;
  friend bool operator==(const ModAnnotation&, const ModAnnotation&) = default;
};

// None when the class carries no @Mod annotation; unexpected when it cannot be parsed (or
// carries two).
struct UnreadableClass {};
tl::expected<std::optional<ModAnnotation>, UnreadableClass> read_mod_annotation(std::string_view class_bytes);

// None when the archive has no such entry; a message when it cannot be opened, read or is
// over `limit` (declared or inflated).
tl::expected<std::optional<std::string>, std::string> read_named_entry(util::MemoryZip& zip,
                                                                       std::string_view name,
                                                                       std::uint64_t limit);

// The mod ids of the mcmod.info entries that ask for their dependency information to be used.
std::set<std::string> dependency_info_mod_ids(const util::Json& entries);

// None when the bytes are not a ZIP archive (silently) or the scan fails (one log line).
std::optional<LegacyAnnotations> scan_legacy_annotations(std::string_view jar);

}  // namespace quarnel::mods::compat
