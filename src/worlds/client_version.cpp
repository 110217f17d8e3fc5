#include "worlds/client_version.hpp"

#include <zip.h>

#include <limits>
#include <map>
#include <mutex>
#include <string>

#include "util/json.hpp"

namespace quarnel::worlds {

namespace {

constexpr zip_uint64_t kVersionJsonCap = 1024 * 1024;

std::optional<std::uint32_t> u32(const util::Json& value) {
  if (!value.is_number_unsigned()) return std::nullopt;
  const auto n = value.get<std::uint64_t>();
  if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

struct JarEntry {
  bool opened = false;  // the jar is a readable archive
  std::optional<std::string> text;
};

JarEntry read_jar_entry(const std::filesystem::path& jar, const char* name) {
  int code = 0;
  zip_t* zip = zip_open(jar.c_str(), ZIP_RDONLY, &code);
  if (!zip) return {};
  std::optional<std::string> out;
  zip_stat_t st;
  if (zip_stat(zip, name, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) && st.size <= kVersionJsonCap) {
    if (zip_file_t* file = zip_fopen(zip, name, 0)) {
      std::string text(static_cast<std::size_t>(st.size), '\0');
      if (zip_fread(file, text.data(), st.size) == static_cast<zip_int64_t>(st.size)) out = std::move(text);
      zip_fclose(file);
    }
  }
  zip_discard(zip);
  return {true, std::move(out)};
}

util::Json parse_object(std::string_view text) {
  try {
    util::Json root = util::parse_json(text);
    if (root.is_object()) return root;
  } catch (const std::exception&) {
  }
  return nullptr;
}

}  // namespace

std::optional<DataPackFormat> pack_version_of(std::string_view version_json) {
  const util::Json root = parse_object(version_json);
  if (!root.is_object()) return std::nullopt;
  auto it = root.find("pack_version");
  if (it == root.end()) return std::nullopt;
  if (auto plain = u32(*it)) return DataPackFormat{*plain, 0};
  if (!it->is_object()) return std::nullopt;
  if (auto major = it->find("data_major"); major != it->end()) {
    auto m = u32(*major);
    if (!m) return std::nullopt;
    std::uint32_t minor = 0;
    if (auto mi = it->find("data_minor"); mi != it->end()) {
      auto n = u32(*mi);
      if (!n) return std::nullopt;
      minor = *n;
    }
    return DataPackFormat{*m, minor};
  }
  if (auto data = it->find("data"); data != it->end())
    if (auto n = u32(*data)) return DataPackFormat{*n, 0};
  return std::nullopt;
}

std::optional<DataPackFormat> read_client_pack_version(const std::filesystem::path& versions,
                                                       std::string_view id) {
  const std::filesystem::path jar = versions / std::string(id) / (std::string(id) + ".jar");
  // A client jar does not change under its version id, and reading it costs a zip directory.
  static std::mutex mutex;
  static auto* known = new std::map<std::filesystem::path, std::optional<DataPackFormat>>;
  {
    std::lock_guard lock(mutex);
    if (auto hit = known->find(jar); hit != known->end() && hit->second) return hit->second;
  }
  std::optional<DataPackFormat> format;
  if (auto text = read_jar_entry(jar, "version.json").text) format = pack_version_of(*text);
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
  return {JarWorldVersion::Kind::NoWorldVersion, 0};
}

}  // namespace quarnel::worlds
