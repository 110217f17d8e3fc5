/*
 * Works out where a picked folder leads, what else lies in a folder, how many bytes a data root
 * holds and how much space a volume has left. measure_root drives the recursive walk twice, first
 * to refuse unsuitable trees and then to add up sizes, and both passes skip the launcher's own
 * top-level names. The free-space lookup climbs to an existing folder before asking the volume.
 * Directory loops use error codes, which must be checked after the loop because an error ends it
 * just as the last entry does.
 */
#include "data_root/folders/measure.hpp"

#include <fmt/format.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>

namespace quarnel::data_root {

namespace fs = std::filesystem;

namespace {

// Not the same set as kOsDefaultEntries: logs and updates are missing here, so they are measured
// as part of the data root, while data-move.json appears only here.
constexpr std::array<std::string_view, 8> kOwnedTopLevel = {"webview",
                                                            "recovery",
                                                            "data-location.json",
                                                            "data-location.tmp",
                                                            "data-location.corrupt.json",
                                                            "pending-cleanup.json",
                                                            "pending-cleanup.tmp",
                                                            "data-move.json"};

bool contains(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

// Accepts exactly one component, matched with its case. "webview/Default" fails because a second
// component follows, and "/webview" because its first component is the root.
bool is_quarnel_owned(const fs::path& relative) {
  auto it = relative.begin();
  if (it == relative.end()) return false;
  // Copied before the iterator advances, since a path iterator may return a reference to an
  // element it stores itself.
  const fs::path first = *it;
  if (++it != relative.end() || relative.has_root_path()) return false;
  return contains(kOwnedTopLevel, first.native());
}

// The order decides: an existing data root wins over the name, and the pick itself wins over its
// subfolder. Only when neither is a data root does the name matter, which prevents a QuarnelData
// inside a QuarnelData.
PickedFolder resolve_picked_folder(const fs::path& picked) {
  if (is_data_root(picked)) return {true, picked};
  const fs::path inner = picked / "QuarnelData";
  if (is_data_root(inner)) return {true, inner};
  if (picked.filename() == "QuarnelData") return {false, picked};
  return {false, inner};
}

Result<std::vector<std::string>> list_extra_entries(const fs::path& folder,
                                                    std::span<const std::string_view> skip) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec == std::errc::no_such_file_or_directory) return names;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!contains(skip, name)) names.push_back(std::move(name));
  }
  // An error during the listing also ends the loop, so without this check a cut-off list would
  // pass for a complete one.
  if (ec) return error::fail(error::io_error(folder.string(), ec));
  std::sort(names.begin(), names.end());  // std::string compares as unsigned bytes
  return names;
}

Error nested_too_deep(const fs::path& dir) {
  return error::variants::DataLocationMigrationFailed{
      .reason =
          fmt::format("{} is nested more than {} directories deep", dir.string(), kMaxWalkDepth),
      .partial_copy_left = std::nullopt,
      .restore_incomplete = false};
}

namespace {

// One walk of measure_root: with `sum` null it only looks for links.
Result<void> walk(const fs::path& dir, int depth, bool top, std::uint64_t* sum) {
  // Checked before the folder is opened. The root has depth 0, so folders down to depth 255 are
  // read and one at depth 256 is refused, even if it is empty.
  if (depth >= kMaxWalkDepth) return error::fail(nested_too_deep(dir));
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& entry = it->path();
    // Comes before the type check, so an owned name is skipped even when it is a link. It applies
    // to the top level only: instances/webview is measured like other data.
    if (top && is_quarnel_owned(entry.filename())) continue;
    std::error_code stat_ec;
    const fs::file_status own = fs::symlink_status(entry, stat_ec);
    if (stat_ec) return error::fail(error::io_error(entry.string(), stat_ec));
    if (own.type() == fs::file_type::symlink) {
      return error::fail(error::variants::DataLocationInvalid{.reason = "contains_links"});
    }
    if (own.type() == fs::file_type::directory) {
      if (auto r = walk(entry, depth + 1, false, sum); !r) return r;
    } else if (sum) {
      // Sockets, pipes and other special files pass without adding bytes.
      if (own.type() == fs::file_type::regular) {
        const auto size = fs::file_size(entry, stat_ec);
        if (stat_ec) return error::fail(error::io_error(entry.string(), stat_ec));
        *sum += size;
      }
    }
  }
  if (ec) return error::fail(error::io_error(dir.string(), ec));
  return {};
}

}  // namespace

// The first pass has no sum, so a link, a tree that is too deep or a folder that cannot be listed
// is reported before a single file size is read.
Result<std::uint64_t> measure_root(const fs::path& root) {
  if (auto r = walk(root, 0, true, nullptr); !r) return error::fail(std::move(r.error()));
  std::uint64_t total = 0;
  if (auto r = walk(root, 0, true, &total); !r) return error::fail(std::move(r.error()));
  return total;
}

Result<std::uint64_t> volume_free_bytes(const fs::path& folder) {
  struct statvfs st {};
  if (::statvfs(folder.c_str(), &st) != 0) {
    return error::fail(
        error::io_error(folder.string(), std::error_code(errno, std::generic_category())));
  }
  // f_bavail leaves out the blocks reserved for root, as the user's own writes would.
  const std::uint64_t blocks = st.f_bavail;
  // f_bavail is counted in fragments of f_frsize bytes; the block size is only a fallback for a
  // zero value. The next line caps a product that would overflow 64 bits at the maximum, and tests
  // for zero first so the division is valid.
  const std::uint64_t unit = st.f_frsize ? st.f_frsize : st.f_bsize;
  if (unit != 0 && blocks > UINT64_MAX / unit) return UINT64_MAX;
  return blocks * unit;
}

// Climbs from the path until it meets a directory, so /tmp/x/not/yet is measured at /tmp/x when
// only that exists. An empty parent ends a relative path and a parent equal to itself ends an
// absolute one; both give nullopt.
std::optional<std::uint64_t> free_space_near(const fs::path& path) {
  fs::path current = path;
  while (true) {
    std::error_code ec;
    if (fs::is_directory(current, ec)) break;
    const fs::path parent = current.parent_path();
    if (parent.empty() || parent == current) return std::nullopt;
    current = parent;
  }
  auto bytes = volume_free_bytes(current);
  if (!bytes) return std::nullopt;
  constexpr std::uint64_t kMiB = 1024 * 1024;
  // Integer division rounds down: 5767168 bytes, or 5.5 MiB, become 5242880.
  return *bytes / kMiB * kMiB;
}

}  // namespace quarnel::data_root
