#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

// What a game version's client jar says of itself in its version.json.
namespace quarnel::worlds {

struct DataPackFormat {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  friend bool operator==(const DataPackFormat&, const DataPackFormat&) = default;
};

// A pack format as version.json's `pack_version` gives it for one side.
enum class PackSide { Resource, Data };
struct PackVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  friend bool operator==(const PackVersion&, const PackVersion&) = default;
};
// `pack_version`'s value read for `side`: "<side>_major" (with "<side>_minor", 0 when absent or
// no count), else "<side>", else the value itself as a count; none when nothing fits 32 bits.
std::optional<PackVersion> read_pack_version_field(const nlohmann::json& value, PackSide side);

// The resource-pack format of the client jar at `path`, from its central directory and its
// version.json alone; (0, 0) on any failure.
PackVersion from_client_jar_path(const std::filesystem::path& path);

// The data-pack format of <versions>/<id>/<id>.jar, from version.json's `pack_version`; none
// when the jar, the entry or the member is missing or unreadable. Read once per jar and kept.
std::optional<DataPackFormat> read_client_pack_version(const std::filesystem::path& versions,
                                                       std::string_view id);

// The same from version.json's text.
std::optional<DataPackFormat> pack_version_of(std::string_view version_json);

// The DataVersion a client jar records as version.json's integer `world_version`.
struct JarWorldVersion {
  enum class Kind { NoJar, NoWorldVersion, Recorded } kind = Kind::NoJar;
  std::int32_t data_version = 0;  // Recorded
  friend bool operator==(const JarWorldVersion&, const JarWorldVersion&) = default;
};
// NoJar when <versions>/<id>/<id>.jar cannot be opened as a ZIP; NoWorldVersion when it has no
// readable version.json or no signed 32-bit integer `world_version` in it (clients before 1.14).
JarWorldVersion jar_world_version(const std::filesystem::path& versions, std::string_view id);
std::optional<std::int32_t> world_version_of(std::string_view version_json);

}  // namespace quarnel::worlds
