/*
 * Saves an update check as versioned JSON in the instance's folder and loads it back. A save
 * encodes the whole record first, writes it to a temporary file and then swaps that into place, so
 * readers do not meet a half-written file. A load accepts only a file that decodes completely and
 * has the current format version.
 */
#include "mods/updates/store.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <limits>
#include <system_error>
#include <tuple>
#include <vector>

#include "diag/diag.hpp"
#include "ipc/record.hpp"
#include "util/record_reader.hpp"
#include "util/record_writer.hpp"
#include "util/replace_file_via.hpp"

namespace quarnel::mods::updates {

namespace fs = std::filesystem;

namespace {

// Written into each file and compared for equality on load, so changing it makes the files already
// stored read as no check.
constexpr std::uint32_t kFormatVersion = 1;

// The on-disk form: the fields of StoredUpdateCheck with a format version in front. The order in
// kFields is the order of the keys in the file.
struct StoredChecks {
  std::uint32_t version = kFormatVersion;
  std::uint32_t checked_at_secs = 0;
  std::vector<ModUpdateCheck> results;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::update_check_store", "StoredChecks"};
  static constexpr auto kFields =
      std::tuple(ipc::field("version", &StoredChecks::version),
                 ipc::field("checked_at_secs", &StoredChecks::checked_at_secs),
                 ipc::field("results", &StoredChecks::results));
};

// Process-wide over all instances, so two saves never share a temporary name.
std::atomic<std::uint64_t> g_save_sequence{0};

void save_failed(const fs::path& file, std::string_view why) {
  diag::write(fmt::format("mods: update check save failed ({}): {}", file.string(), why));
}

// A leftover of a crashed process with our id is replaced; what cannot be removed fails the save.
std::error_code write_through_temp(const fs::path& file, std::string_view bytes) {
  // Appending to the full path keeps the temporary file in the target's own folder. With process
  // id 42 and sequence 3 the name ends in "update-check.json.tmp.42.3".
  const fs::path temp = fs::path(file).concat(
      fmt::format(".tmp.{}.{}", ::getpid(), g_save_sequence.fetch_add(1)));
  auto ec = util::replace_file_via(file, temp, bytes);
  // Success and all other errors return here; only a name already taken is worth the single retry.
  if (ec != std::errc::file_exists) return ec;
  // unlink does not remove a folder, so one standing at that name ends the save with the first
  // error.
  if (::unlink(temp.c_str()) != 0) return ec;
  return util::replace_file_via(file, temp, bytes);
}

}  // namespace

fs::path update_check_path(const fs::path& instance_dir) {
  return instance_dir / "quarnel" / "update-check.json";
}

std::uint32_t checked_at_secs(std::chrono::system_clock::time_point at) {
  // The cast cuts towards zero: 1999 ms gives 1, and -1 ms gives 0 rather than -1.
  const std::int64_t secs =
      std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
  if (secs < 0) return 0;
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  // The comparison is done in 64 bits before narrowing; a plain cast would turn 4294967296 into 0.
  return secs > std::int64_t{kMax} ? kMax : static_cast<std::uint32_t>(secs);
}

// On failure the reason is put into failure and nothing is returned; on success failure is left
// untouched.
std::optional<std::string> update_check_text(const StoredUpdateCheck& check, std::string& failure) {
  const StoredChecks record{kFormatVersion, check.checked_at_secs, check.results};
  util::OrderedJson json;
  ipc::Codec<StoredChecks>::write(json, record);
  auto text = util::record_text(json);
  if (!text) {
    failure = std::move(text.error());
    return std::nullopt;
  }
  return std::move(*text);
}

void save_update_check(const fs::path& instance_dir, const StoredUpdateCheck& check) {
  const fs::path file = update_check_path(instance_dir);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return save_failed(file, ec.message());
  std::string failure;
  const auto text = update_check_text(check, failure);
  if (!text) return save_failed(file, failure);
  if (const auto written = write_through_temp(file, *text)) save_failed(file, written.message());
}

std::optional<StoredUpdateCheck> load_update_check(const fs::path& instance_dir) {
  const fs::path file = update_check_path(instance_dir);
  std::string text;
  if (const auto read = util::read_file_bytes(file, text)) {
    // No file is the normal state before the first check, so it is not logged.
    if (read != std::errc::no_such_file_or_directory)
      diag::write(fmt::format("mods: stored update check unreadable ({}): {}", file.string(),
                              read.message()));
    return std::nullopt;
  }
  auto record = ipc::read_record<StoredChecks>(text, file.string());
  if (!record) {
    const auto* io = record.error().get<error::variants::Io>();
    diag::write(fmt::format("mods: stored update check corrupt ({}): {}", file.string(),
                            io ? io->details : record.error().message()));
    return std::nullopt;
  }
  // This runs after the full decode, so a file of another version whose fields no longer match is
  // logged as corrupt, not by its version.
  if (record->version != kFormatVersion) {
    diag::write(fmt::format("mods: stored update check has version {} ({}) \u2014 ignored",
                            record->version, file.string()));
    return std::nullopt;
  }
  return StoredUpdateCheck{record->checked_at_secs, std::move(record->results)};
}

}  // namespace quarnel::mods::updates
