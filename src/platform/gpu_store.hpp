#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"

// The per-executable graphics preference values. Windows keeps them as registry values named
// by the executable's path; here they are kept in a file of our own, and a launch turns the
// value of the Java it starts into the PRIME offload environment of the game.
namespace quarnel::platform {

// A value is the per-executable text "Name=value;Name=value;"; the launcher reads and changes
// only its "GpuPreference" token.
class GpuValueStore {
 public:
  virtual ~GpuValueStore() = default;
  // The executable's value text; none when it has no value.
  virtual Result<std::optional<std::string>> read(const std::filesystem::path& exe) = 0;
  virtual Result<void> set(const std::filesystem::path& exe, const std::string& value) = 0;
  // Deleting a value that does not exist succeeds.
  virtual Result<void> remove(const std::filesystem::path& exe) = 0;
};

// The Linux store: every value in one record file, replaced whole on each change. Changes are
// serialised inside the store; readers see the file before or after a change.
class FileGpuValueStore final : public GpuValueStore {
 public:
  explicit FileGpuValueStore(std::filesystem::path file) : file_(std::move(file)) {}

  Result<std::optional<std::string>> read(const std::filesystem::path& exe) override;
  Result<void> set(const std::filesystem::path& exe, const std::string& value) override;
  Result<void> remove(const std::filesystem::path& exe) override;

  const std::filesystem::path& file() const { return file_; }

 private:
  Result<void> change(const std::filesystem::path& exe, const std::optional<std::string>& value);

  std::filesystem::path file_;
  std::mutex mutex_;
};

// ---- the value text ----

// The value of the first "GpuPreference" segment; none without one.
std::optional<std::string> gpu_token(std::string_view value);
// Every "GpuPreference" segment replaced in place by the token with `token_value` (appended
// when there was none); every kept segment ends with ';' and empty segments are dropped.
std::string gpu_token_set(std::string_view value, std::string_view token_value);
// Every other non-empty segment, each ending with ';'; may be empty.
std::string gpu_token_removed(std::string_view value);

// ---- the launch ----

using EnvVar = std::pair<std::string, std::string>;

// The environment that steers a game to a GPU on Linux, for a "GpuPreference" token value:
// "2" (high performance) asks for the discrete GPU through PRIME render offload, for the Mesa
// drivers and for NVIDIA's; "1" (power saving) asks Mesa for the default, integrated GPU.
// Anything else changes nothing.
std::vector<EnvVar> prime_offload_env(std::string_view token_value);

// The environment for a game run by `java`: from the value the launcher recorded for that
// executable. A value that cannot be read changes nothing.
std::vector<EnvVar> gpu_launch_env(GpuValueStore& store, const std::filesystem::path& java);

}  // namespace quarnel::platform
