#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data_root/data_root.hpp"
#include "error/error.hpp"
#include "versions/install_progress.hpp"

namespace quarnel::ipc {
class EventHub;
}

// Managed runtimes: one folder per runtime component under the data root's "jres", made to
// match the catalogue's current build and marked complete by ".installed", written last.
namespace quarnel::jre {

// The version install pipeline's progress context; only the pipeline passes one, and only then
// is "install-progress" emitted.
struct RuntimeProgress {
  std::string version_id;
  std::atomic<std::uint64_t>* running_bytes = nullptr;  // the pipeline's byte total
};

// Where a caller finds a managed runtime's executable and its completion marker.
std::filesystem::path managed_java_path(const data_root::DataRoot& root,
                                        std::string_view component);
std::filesystem::path managed_runtime_marker_path(const data_root::DataRoot& root,
                                                  std::string_view component);

// Makes jres/<component> the catalogue's first build for `platform_key`. An up-to-date marker
// costs one catalogue lookup and one small read. An update is built in a staging folder beside
// the runtime and swapped in only once complete, so a failure leaves the working runtime in
// place. One install per component at a time; others wait.
Result<void> install_managed_runtime(const data_root::DataRoot& root, ipc::EventHub& events,
                                     std::string_view component, const RuntimeProgress* progress,
                                     std::string_view platform_key);
// The same for this system's platform key.
Result<void> install_managed_runtime(const data_root::DataRoot& root, ipc::EventHub& events,
                                     std::string_view component, const RuntimeProgress* progress);

// The marker's identity of a build: version name and manifest SHA-1.
struct Marker {
  std::string name;
  std::string sha1;
  friend bool operator==(const Marker&, const Marker&) = default;
};
// Two non-blank lines (trimmed, a final carriage return dropped), or none.
std::optional<Marker> parse_marker(std::string_view text);

// A manifest path that stays inside the runtime: relative, forward slashes only, no "..", no
// leading "./", no drive.
bool entry_path_is_safe(std::string_view path);
// A link at `link_path` (relative to `root`) whose `target` resolves inside `root`.
bool link_target_within_root(const std::filesystem::path& root, std::string_view link_path,
                             std::string_view target);
// Components of `path` with "." dropped and ".." applied; none when ".." climbs past the start.
std::optional<std::vector<std::string>> normalize_path_lexically(const std::filesystem::path& path);

// The file's lower-case SHA-1 equals `expected` exactly; any read failure is false.
bool file_sha1_matches(const std::filesystem::path& file, std::string_view expected);

// One "install-progress" event of the install pipeline; an emit failure is ignored.
void emit_install_phase(ipc::EventHub& events, const std::string& version_id,
                        versions::InstallPhase phase, std::uint32_t files_done,
                        std::uint32_t files_total, double bytes_done);

}  // namespace quarnel::jre
