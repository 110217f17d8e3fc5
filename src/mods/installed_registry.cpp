/*
 * Loads and saves an instance's installed-mods registry and hands out the mutex that guards each
 * file. Neither load nor save takes the lock itself, so a caller that changes the registry must
 * hold the guard from lock_registry across load, change and save, or another writer's rows can be
 * lost between the two.
 */
#include "mods/installed_registry.hpp"

#include <map>
#include <system_error>

#include "ipc/record.hpp"

namespace quarnel::mods {

namespace v = error::variants;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRegistryName = "installed-mods.json";

Error path_error(const fs::path& path, const std::error_code& ec) {
  return v::ModsInstancePath{.path = path.string(), .details = ec.message()};
}

// Re-assembled from its parts: doubled separators and "." parts go, ".." stays as written.
fs::path lock_key(const fs::path& file) {
  fs::path out;
  bool first = true;
  for (const auto& part : file) {
    const bool dot = part == ".";
    // "a//b/./c/" becomes "a/b/c". A leading "." of a relative path is kept, so "./a" and "a" give
    // different keys and thus different mutexes.
    if (part.empty() || (dot && !(first && file.is_relative()))) {
      first = false;
      continue;
    }
    out /= part;
    first = false;
  }
  return out;
}

}  // namespace

fs::path registry_file_path(const fs::path& instance_dir) {
  return instance_dir / "quarnel" / kRegistryName;
}

std::shared_ptr<std::mutex> registry_lock(const fs::path& file) {
  static std::mutex table_mutex;
  static std::map<fs::path, std::shared_ptr<std::mutex>> table;
  // Covers only the table lookup; the wait for a file's own mutex happens later in RegistryGuard,
  // so a long hold on one file does not block the others.
  std::lock_guard lock(table_mutex);
  auto& slot = table[lock_key(file)];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

RegistryGuard lock_registry(const fs::path& file) { return RegistryGuard(registry_lock(file)); }

Result<InstalledRegistry> load_installed_registry(const fs::path& file) {
  std::error_code ec;
  const bool present = fs::exists(file, ec);
  // A missing file is not an error to fs::exists, so ec means that the check itself failed.
  if (ec) return error::fail(path_error(file, ec));
  if (!present) return InstalledRegistry{};
  std::string text;
  if (const auto read = util::read_file_bytes(file, text)) return error::fail(path_error(file, read));
  auto record = ipc::read_record<InstalledRegistry>(text, file.string());
  if (!record) {
    const auto* io = record.error().get<v::Io>();
    return error::fail(v::ModsDecode{.platform = std::string(kRegistryName),
                                     .details = io ? file.string() + ": " + io->details
                                                   : record.error().message()});
  }
  return record;
}

Result<void> save_installed_registry(const fs::path& file, const InstalledRegistry& record) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return error::fail(path_error(file.parent_path(), ec));
  // The text is complete before the file is touched, so a record that can't be encoded leaves the
  // old registry in place.
  auto text = ipc::record_file_text(record, file.string());
  if (!text) {
    const auto* io = text.error().get<v::Io>();
    return error::fail(v::ModsDecode{.platform = std::string(kRegistryName),
                                     .details = io ? io->details : text.error().message()});
  }
  if (const auto written = util::replace_file(file, *text)) return error::fail(path_error(file, written));
  return {};
}

}  // namespace quarnel::mods
