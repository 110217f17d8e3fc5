#include "platform/background_removal.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "diag/diag.hpp"
#include "platform/fs_entry.hpp"

namespace quarnel::platform {

namespace {

struct BackgroundRemovals {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t running = 0;
};

// Never destroyed: a deletion may still run while the program exits.
BackgroundRemovals& removals() {
  static auto* r = new BackgroundRemovals;
  return *r;
}

}  // namespace

void remove_in_background(std::filesystem::path folder, std::string what) {
  {
    std::lock_guard lock(removals().mutex);
    ++removals().running;
  }
  std::thread([folder = std::move(folder), what = std::move(what)] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (ec) diag::write(fmt::format("{}: could not remove {}: {}", what, folder.string(), ec.message()));
    std::lock_guard lock(removals().mutex);
    if (--removals().running == 0) removals().idle.notify_all();
  }).detach();
}

void wait_for_background_removals() {
  std::unique_lock lock(removals().mutex);
  removals().idle.wait(lock, [] { return removals().running == 0; });
}

bool is_parked_for_removal(std::string_view name) { return name.starts_with(kDeletingPrefix); }

namespace {

// A name that fits a file name with the prefix and a counter: the folder's own when it is short
// enough, else a hash of it (a world or instance name may take up the whole 255 bytes).
std::string parked_stem(const std::string& name) {
  constexpr std::size_t kMaxStem = 255 - kDeletingPrefix.size() - 8;
  if (name.size() <= kMaxStem) return name;
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
  return fmt::format("{:016x}", hash);
}

}  // namespace

tl::expected<std::filesystem::path, std::error_code> park_for_removal(const std::filesystem::path& folder) {
  constexpr int kAttempts = 1000;
  const std::string stem = parked_stem(folder.filename().string());
  for (int n = 0; n < kAttempts; ++n) {
    const std::filesystem::path parked = folder.parent_path() / fmt::format("{}{}-{}", kDeletingPrefix, stem, n);
    const std::error_code ec = rename_no_replace(folder, parked);
    if (!ec) return parked;
    if (ec == std::errc::file_exists || ec == std::errc::directory_not_empty) continue;
    return tl::unexpected(ec);
  }
  return tl::unexpected(std::make_error_code(std::errc::file_exists));
}

std::error_code park_and_remove(const std::filesystem::path& folder, std::string what) {
  auto parked = park_for_removal(folder);
  if (parked) {
    remove_in_background(std::move(*parked), std::move(what));
    return {};
  }
  if (parked.error() == std::errc::no_such_file_or_directory) return {};
  // Deleting it in place would leave a half-deleted folder under its own name if cut off.
  diag::write(fmt::format("{}: could not set {} aside: {}", what, folder.string(), parked.error().message()));
  return parked.error();
}

}  // namespace quarnel::platform
