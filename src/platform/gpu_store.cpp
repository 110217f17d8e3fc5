/*
 * Keeps one text value per executable in a single record file and turns a recorded value into
 * environment variables for a launch. Reads and changes load the whole file under the store's
 * mutex; setting and removing share one path that edits the list in memory and writes it back. The
 * text helpers hold no state and work on the ';'-separated segments of a value. At launch the
 * stored text is read, its token taken out, and the token mapped to variables.
 */
#include "platform/gpu_store.hpp"

#include <algorithm>
#include <tuple>

#include "ipc/record.hpp"

namespace quarnel::platform {

namespace fs = std::filesystem;

namespace {

struct StoredGpuValue {
  std::string exe;
  std::string value;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::platform::gpu", "StoredGpuValue"};
  static constexpr auto kFields = std::tuple(ipc::field("exe", &StoredGpuValue::exe),
                                             ipc::field("value", &StoredGpuValue::value));
};

struct GpuValueFile {
  std::vector<StoredGpuValue> values;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::platform::gpu", "GpuValueFile"};
  static constexpr auto kFields =
      std::tuple(ipc::field("values", &GpuValueFile::values).defaulted());
};

// No file yet is an empty store.
Result<GpuValueFile> load(const fs::path& file) {
  std::string text;
  if (const auto ec = util::read_file_bytes(file, text)) {
    // Other read errors must stay failures: taken for an empty store, they would let change()
    // write a new list over entries it never saw.
    if (ec == std::errc::no_such_file_or_directory) return GpuValueFile{};
    return error::fail(error::io_error(file.string(), ec));
  }
  return ipc::read_record<GpuValueFile>(text, file.string());
}

constexpr std::string_view kToken = "GpuPreference";

// The non-empty segments of a value text, in order.
std::vector<std::string_view> segments(std::string_view value) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // A last segment without ';' ends at the text's size, and end + 1 then stops the loop.
  // "A=1;;B=2" gives 0 to 3, skips the empty segment at 4, gives 5 to 8, and stops at start 9. The
  // views point into `value`, which must outlive them.
  while (start <= value.size()) {
    const std::size_t end = std::min(value.find(';', start), value.size());
    if (end > start) out.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The name before the first '=' must match exactly, including case and spaces; a bare name without
// '=' is no token.
bool is_token(std::string_view segment) {
  const std::size_t eq = segment.find('=');
  return eq != std::string_view::npos && segment.substr(0, eq) == kToken;
}

}  // namespace

Result<std::optional<std::string>> FileGpuValueStore::read(const fs::path& exe) {
  std::lock_guard lock(mutex_);
  auto file = load(file_);
  if (!file) return error::fail(std::move(file.error()));
  for (auto& v : file->values) {
    if (v.exe == exe.string()) return std::optional<std::string>(std::move(v.value));
  }
  return std::optional<std::string>();
}

Result<void> FileGpuValueStore::change(const fs::path& exe,
                                       const std::optional<std::string>& value) {
  std::lock_guard lock(mutex_);
  auto file = load(file_);
  if (!file) return error::fail(std::move(file.error()));
  auto& values = file->values;
  // Erasing first lets one path serve both operations: a set leaves a single entry for the path,
  // and a remove of an absent one changes nothing in the list. Paths are compared as text, so two
  // spellings are two entries.
  std::erase_if(values, [&](const StoredGpuValue& v) { return v.exe == exe.string(); });
  if (value) values.push_back({exe.string(), *value});
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  if (ec) return error::fail(error::io_error(file_.parent_path().string(), ec));
  return ipc::write_record(file_, *file, file_.string());
}

Result<void> FileGpuValueStore::set(const fs::path& exe, const std::string& value) {
  return change(exe, value);
}

Result<void> FileGpuValueStore::remove(const fs::path& exe) { return change(exe, std::nullopt); }

std::optional<std::string> gpu_token(std::string_view value) {
  for (const auto segment : segments(value)) {
    // Cuts at the first '=' only: "GpuPreference=" yields an empty string, which differs from
    // none.
    if (is_token(segment)) return std::string(segment.substr(segment.find('=') + 1));
  }
  return std::nullopt;
}

std::string gpu_token_set(std::string_view value, std::string_view token_value) {
  std::string out;
  bool placed = false;
  for (const auto segment : segments(value)) {
    if (is_token(segment)) {
      out.append(kToken).append("=").append(token_value).append(";");
      placed = true;
    } else {
      out.append(segment).append(";");
    }
  }
  if (!placed) out.append(kToken).append("=").append(token_value).append(";");
  return out;
}

std::string gpu_token_removed(std::string_view value) {
  std::string out;
  for (const auto segment : segments(value)) {
    if (!is_token(segment)) out.append(segment).append(";");
  }
  return out;
}

std::vector<EnvVar> prime_offload_env(std::string_view token_value) {
  if (token_value == "2") {
    return {{"DRI_PRIME", "1"},
            {"__NV_PRIME_RENDER_OFFLOAD", "1"},
            {"__GLX_VENDOR_LIBRARY_NAME", "nvidia"}};
  }
  if (token_value == "1") return {{"DRI_PRIME", "0"}};
  return {};
}

std::vector<EnvVar> gpu_launch_env(GpuValueStore& store, const fs::path& java) {
  auto value = store.read(java);
  // The first test catches a failed read, the second an executable with no value.
  if (!value || !*value) return {};
  const auto token = gpu_token(**value);
  return token ? prime_offload_env(*token) : std::vector<EnvVar>{};
}

}  // namespace quarnel::platform
