#include "instances/log_retention.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <numeric>
#include <system_error>

#include "instances/journal/background.hpp"
#include "util/safe_id.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;

std::vector<std::size_t> retention_victims(std::span<const RetentionCandidate> candidates,
                                           std::size_t max_files, std::uint64_t max_total_bytes) {
  std::vector<std::size_t> order(candidates.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return candidates[a].modified_unix_ms > candidates[b].modified_unix_ms;
  });

  std::vector<std::size_t> victims;
  std::uint64_t total = 0;
  bool over = false;
  for (std::size_t j = 0; j < order.size(); ++j) {
    const std::size_t at = order[j];
    if (j >= max_files) {
      victims.push_back(at);
      continue;
    }
    const std::uint64_t size = candidates[at].size_bytes;
    total = size > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + size;
    if (j == 0) continue;
    if (total > max_total_bytes) over = true;
    if (over) victims.push_back(at);
  }
  return victims;
}

double mtime_unix_ms(const struct stat& st) {
  const double ms = static_cast<double>(st.st_mtim.tv_sec) * 1000.0 +
                    static_cast<double>(st.st_mtim.tv_nsec / 1'000'000);
  return ms < 0 ? 0 : ms;
}

namespace {

struct LogFile {
  fs::path path;
  RetentionCandidate meta;
};

// Direct plain files of `dir`; a folder that cannot be read has none.
void list_into(const fs::path& dir, std::vector<LogFile>& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return;
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    if (name.empty() || name.front() == '.') continue;
    struct stat st {};
    // The entry itself decides: a link is never followed out of the log folder.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (name == "latest.log" || name == "debug.log") continue;  // the game is writing these
    out.push_back({path, {mtime_unix_ms(st), static_cast<std::uint64_t>(st.st_size)}});
  }
}

bool lies_under(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// Deletes one listed file if it still resolves inside one of the roots; the size it had.
Result<std::uint64_t> delete_one(const fs::path& path, std::span<const fs::path> roots) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(path, ec);
  if (ec) return error::fail(error::io_error(path.string(), ec));
  const bool inside = std::any_of(roots.begin(), roots.end(), [&](const fs::path& root) {
    std::error_code root_ec;
    const fs::path canonical_root = fs::canonical(root, root_ec);
    return !root_ec && lies_under(resolved, canonical_root);
  });
  if (!inside) {
    return error::fail(
        error::variants::Io{.path = path.string(), .details = "path not in allowed log roots"});
  }
  struct stat st {};
  const std::uint64_t size =
      ::lstat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (::unlink(path.c_str()) != 0) {
    return error::fail(
        error::io_error(path.string(), std::error_code(errno, std::generic_category())));
  }
  return size;
}

}  // namespace

Result<CleanupResult> enforce_log_retention(const data_root::DataRoot& root,
                                            std::string_view instance_id,
                                            const RetentionPolicyValues& policy) {
  if (!policy.enabled) return CleanupResult{};
  const auto id = util::SafeName::from(instance_id);
  if (!id) return error::fail(error::variants::InstanceNotFound{.id = std::string(instance_id)});

  // The launcher's own log folder is shared by every instance and holds the open launcher log,
  // so one instance's policy never reaches into it.
  const fs::path roots[] = {root.minecraft_dir(*id) / "logs",
                            root.minecraft_dir(*id) / "crash-reports", root.instance_logs_dir(*id)};
  std::vector<LogFile> files;
  for (const auto& dir : roots) list_into(dir, files);

  std::vector<RetentionCandidate> candidates;
  candidates.reserve(files.size());
  for (const auto& f : files) candidates.push_back(f.meta);
  constexpr std::uint64_t kMiB = 1'048'576;
  const auto victims =
      retention_victims(candidates, policy.max_files, std::uint64_t{policy.max_total_mb} * kMiB);

  std::uint64_t deleted = 0, freed = 0;
  for (const std::size_t at : victims) {
    auto size = delete_one(files[at].path, roots);
    if (!size) {
      log_line("log-retention: could not delete " + files[at].path.string() + ": " +
               size.error().message());
      continue;
    }
    ++deleted;
    freed = *size > std::numeric_limits<std::uint64_t>::max() - freed
                ? std::numeric_limits<std::uint64_t>::max()
                : freed + *size;
  }
  return CleanupResult{static_cast<double>(deleted), static_cast<double>(freed)};
}

}  // namespace quarnel::instances
