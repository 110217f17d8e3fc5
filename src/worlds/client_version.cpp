/*
 * Reads version.json out of a client jar and takes from it the pack formats and the world version.
 * The jar readers go through read_jar_entry, which yields the entry's text, and the text parsers
 * then work on that string alone, so they can be used without a jar. Failures come back as empty
 * or default values rather than as errors. Only read_client_pack_version keeps results between
 * calls, in a map guarded by a mutex.
 */
#include "worlds/client_version.hpp"

#include <limits>
#include <map>
#include <mutex>
#include <string>

#include "util/json.hpp"
#include "util/memory_zip.hpp"

namespace quarnel::worlds {

namespace {

// version.json is small; a bigger entry (declared or inflated) counts as unreadable.
constexpr std::uint64_t kVersionJsonCap = 16ull * 1024 * 1024;

// Accepts only numbers the JSON parser stored as unsigned, so -1, 15.0 and "15" all give nothing.
// 4294967295 still fits; 4294967296 gives nothing instead of wrapping to 0.
std::optional<std::uint32_t> u32(const util::Json& value) {
  if (!value.is_number_unsigned()) return std::nullopt;
  const auto n = value.get<std::uint64_t>();
  if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

// Keeps an unreadable jar apart from a jar without a usable entry, which jar_world_version reports
// as different kinds.
struct JarEntry {
  bool opened = false;  // the jar is a readable archive
  std::optional<std::string> text;
};

// Only the central directory and the one entry are read, never the whole jar.
JarEntry read_jar_entry(const std::filesystem::path& jar, const char* name) {
  auto zip = util::MemoryZip::open_regular_file(jar);
  if (!zip) return {};
  JarEntry out{true, std::nullopt};
  const auto index = zip->locate(name);
  if (!index) return out;
  const auto declared = zip->declared_size_at(*index);
  // The declared size is checked before anything is inflated. The cap is passed to the read as
  // well, because an archive may declare less than it holds.
  if (!declared || *declared > kVersionJsonCap) return out;
  if (auto bytes = zip->read_index(*index, kVersionJsonCap)) out.text = std::move(*bytes);
  return out;
}

// Malformed text and a root that is not an object both become JSON null, so callers need a single
// is_object check and no exception handling.
util::Json parse_object(std::string_view text) {
  try {
    util::Json root = util::parse_json(text);
    if (root.is_object()) return root;
  } catch (const std::exception&) {
  }
  return nullptr;
}

}  // namespace

// With side Data, {"data_major": 88, "data_minor": 1} gives 88.1, {"data": 15} gives 15.0, and a
// bare 15 gives 15.0 for either side. Once "_major" is an unsigned number it decides the result:
// if it or its minor exceeds 32 bits the answer is none, with no fallback to the plain key.
std::optional<PackVersion> read_pack_version_field(const util::Json& value, PackSide side) {
  const std::string kind = side == PackSide::Resource ? "resource" : "data";
  if (value.is_object()) {
    if (auto major = value.find(kind + "_major"); major != value.end() && major->is_number_unsigned()) {
      auto m = u32(*major);
      std::uint32_t minor = 0;
      if (auto mi = value.find(kind + "_minor"); mi != value.end() && mi->is_number_unsigned()) {
        auto n = u32(*mi);
        if (!n) return std::nullopt;
        minor = *n;
      }
      if (!m) return std::nullopt;
      return PackVersion{*m, minor};
    }
    if (auto plain = value.find(kind); plain != value.end())
      if (auto n = u32(*plain)) return PackVersion{*n, 0};
    return std::nullopt;
  }
  if (auto plain = u32(value)) return PackVersion{*plain, 0};
  return std::nullopt;
}

namespace {
// Shared by both sides, so resource and data formats are found by the same steps and differ only
// in the keys read at the end.
std::optional<PackVersion> side_of(std::string_view version_json, PackSide side) {
  const util::Json root = parse_object(version_json);
  if (!root.is_object()) return std::nullopt;
  auto it = root.find("pack_version");
  if (it == root.end()) return std::nullopt;
  return read_pack_version_field(*it, side);
}
}  // namespace

std::optional<DataPackFormat> pack_version_of(std::string_view version_json) {
  auto v = side_of(version_json, PackSide::Data);
  if (!v) return std::nullopt;
  return DataPackFormat{v->major, v->minor};
}

PackVersion from_client_jar_path(const std::filesystem::path& path) {
  const auto text = read_jar_entry(path, "version.json").text;
  if (!text) return {};
  return side_of(*text, PackSide::Resource).value_or(PackVersion{});
}

std::optional<DataPackFormat> read_client_pack_version(const std::filesystem::path& versions,
                                                       std::string_view id) {
  const std::filesystem::path jar = versions / std::string(id) / (std::string(id) + ".jar");
  // A client jar does not change under its version id, and reading it costs a zip directory.
  static std::mutex mutex;
  // Allocated once and never deleted, so no destructor runs at exit while another thread might
  // still use the map.
  static auto* known = new std::map<std::filesystem::path, std::optional<DataPackFormat>>;
  {
    std::lock_guard lock(mutex);
    // Only a found format counts as a hit. A stored failure is read again, so a jar that arrives
    // later is picked up.
    if (auto hit = known->find(jar); hit != known->end() && hit->second) return hit->second;
  }
  std::optional<DataPackFormat> format;
  if (auto text = read_jar_entry(jar, "version.json").text) format = pack_version_of(*text);
  // The lock is not held while the jar is read, so a slow read does not block lookups of others.
  // Two threads may then read the same jar at once, and each stores its own result.
  std::lock_guard lock(mutex);
  (*known)[jar] = format;
  return format;
}

std::optional<std::int32_t> world_version_of(std::string_view version_json) {
  const util::Json root = parse_object(version_json);
  if (!root.is_object()) return std::nullopt;
  auto it = root.find("world_version");
  // A fractional or float-written number is not an integer here.
  if (it == root.end() || !it->is_number_integer()) return std::nullopt;
  // The parser stores non-negative integers as unsigned, so they are compared as such; a value
  // above the signed 64-bit range would change sign if fetched as int64. What falls through to the
  // lines below is negative.
  if (it->is_number_unsigned()) {
    const auto n = it->get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
    return static_cast<std::int32_t>(n);
  }
  const auto n = it->get<std::int64_t>();
  if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(n);
}

JarWorldVersion jar_world_version(const std::filesystem::path& versions, std::string_view id) {
  const std::filesystem::path jar = versions / std::string(id) / (std::string(id) + ".jar");
  const JarEntry entry = read_jar_entry(jar, "version.json");
  if (!entry.opened) return {};
  if (entry.text)
    if (auto n = world_version_of(*entry.text)) return {JarWorldVersion::Kind::Recorded, *n};
  // The jar opened, so an absent, oversized or malformed version.json and an unusable
  // world_version all end here, not as NoJar.
  return {JarWorldVersion::Kind::NoWorldVersion, 0};
}

}  // namespace quarnel::worlds
