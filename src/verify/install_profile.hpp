#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "util/json.hpp"
#include "versions/version_json.hpp"

// install_profile.json of a Forge or NeoForge installer jar.
namespace quarnel::verify {

// A signed 64-bit JSON integer.
struct SpecNumber {
  std::int64_t value = 0;
  bool operator==(const SpecNumber&) const = default;
};

struct DataEntry {
  std::string client;
  std::string server;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::forge", "DataEntry"};
  static constexpr auto kFields = std::tuple(ipc::field("client", &DataEntry::client),
                                             ipc::field("server", &DataEntry::server));
};

struct ProcessorEntry {
  std::string jar;
  std::vector<std::string> classpath;
  std::vector<std::string> args;
  std::map<std::string, std::string> outputs;
  std::optional<std::vector<std::string>> sides;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::forge", "ProcessorEntry"};
  static constexpr auto kFields =
      std::tuple(ipc::field("jar", &ProcessorEntry::jar),
                 ipc::field("classpath", &ProcessorEntry::classpath).defaulted(),
                 ipc::field("args", &ProcessorEntry::args).defaulted(),
                 ipc::field("outputs", &ProcessorEntry::outputs).defaulted(),
                 ipc::field("sides", &ProcessorEntry::sides));
};

struct InstallProfile {
  SpecNumber spec;
  std::string profile;
  std::string version;
  std::string minecraft;
  std::optional<std::string> path;
  std::map<std::string, DataEntry> data;
  std::vector<versions::Library> libraries;
  std::vector<ProcessorEntry> processors;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::forge", "InstallProfile"};
  static constexpr auto kFields =
      std::tuple(ipc::field("spec", &InstallProfile::spec).defaulted(),
                 ipc::field("profile", &InstallProfile::profile),
                 ipc::field("version", &InstallProfile::version),
                 ipc::field("minecraft", &InstallProfile::minecraft),
                 ipc::field("path", &InstallProfile::path),
                 ipc::field("data", &InstallProfile::data).defaulted(),
                 ipc::field("libraries", &InstallProfile::libraries).defaulted(),
                 ipc::field("processors", &InstallProfile::processors).defaulted());
};

// The profile at the jar's root as a generic value, or the reason it cannot be had.
tl::expected<util::Json, std::string> read_install_profile(std::string_view jar_bytes);

// The modern profile; ForgeInstallerCorrupted { "<unknown>", "<unknown>", ... } on failure.
Result<InstallProfile> parse_install_profile_v2(std::string_view text);

// <app_dir>/forge/installers/<mc>-<loader>.jar
std::filesystem::path forge_installer_cache_path(const std::filesystem::path& app_dir,
                                                 std::string_view mc_version,
                                                 std::string_view loader_version);

// group/artifact/version/artifact-version[-classifier].ext of a coordinate.
std::optional<std::string> maven_artifact_path(std::string_view coordinate);

struct ProcessorOutput {
  std::filesystem::path path;
  std::string sha1;
  bool operator<(const ProcessorOutput& o) const { return path < o.path; }
};

// `sides` absent, or holding "client".
bool is_client_side(const ProcessorEntry& processor);

// One processor's outputs resolved through `data`, sorted by path; an output whose path would
// leave the libraries folder is refused like any other malformed one.
tl::expected<std::vector<ProcessorOutput>, std::string> processor_outputs(
    const ProcessorEntry& processor, const std::map<std::string, DataEntry>& data,
    const std::filesystem::path& libraries_root);

// The client-side processors' outputs in profile order, each processor's sorted.
tl::expected<std::vector<ProcessorOutput>, std::string> client_side_processors(
    const InstallProfile& profile, const std::filesystem::path& libraries_root);

}  // namespace quarnel::verify

namespace quarnel::ipc {
template <>
struct Codec<verify::SpecNumber> {
  static void write(util::OrderedJson& out, const verify::SpecNumber& v) { out = v.value; }
  static ReadError read(const util::Json& in, verify::SpecNumber& out) {
    if (in.is_number_integer() &&
        !(in.is_number_unsigned() &&
          in.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
      out.value = in.get<std::int64_t>();
      return std::nullopt;
    }
    return ReadError(invalid_type(in, "i64"), in);
  }
  static std::string expecting() { return "i64"; }
};
}  // namespace quarnel::ipc
