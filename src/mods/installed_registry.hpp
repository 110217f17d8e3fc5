#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "error/error.hpp"
#include "ipc/codec.hpp"
#include "mods/installed_mod.hpp"
#include "util/json.hpp"

// An instance's installed-mods registry, <instance>/quarnel/installed-mods.json, and the lock
// every read-modify-write of an instance's registry files holds.
namespace quarnel::mods {

// The modpack snapshot is kept as the file holds it, so a rewrite never loses what it says.
struct PackOriginJson {
  util::Json value;
  friend bool operator==(const PackOriginJson&, const PackOriginJson&) = default;
};

struct InstalledRegistry {
  static constexpr std::uint32_t kCurrentVersion = 4;

  std::uint32_t version = kCurrentVersion;
  std::vector<InstalledMod> mods;
  std::optional<PackOriginJson> pack_origin;
  bool external_change_pending = false;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::mods::installed", "InstalledRegistry"};
  static constexpr auto kFields =
      std::tuple(ipc::field("version", &InstalledRegistry::version).defaulted(),
                 ipc::field("mods", &InstalledRegistry::mods).defaulted(),
                 ipc::field("pack_origin", &InstalledRegistry::pack_origin).skip_none(),
                 ipc::field("external_change_pending", &InstalledRegistry::external_change_pending)
                     .defaulted());
};

std::filesystem::path registry_file_path(const std::filesystem::path& instance_dir);

// Held while a registry file is rewritten; dropping it lets the next writer in.
class RegistryGuard {
 public:
  explicit RegistryGuard(std::shared_ptr<std::mutex> mutex)
      : mutex_(std::move(mutex)), lock_(*mutex_) {}

 private:
  std::shared_ptr<std::mutex> mutex_;
  std::unique_lock<std::mutex> lock_;
};

// One mutex per registry file for the life of the process. The path is taken as written, only
// tidied (doubled separators, "." parts, a trailing separator); ".." is not resolved.
std::shared_ptr<std::mutex> registry_lock(const std::filesystem::path& file);
// Waits for the file's mutex. Not re-entrant: never call it while holding the same file's guard.
RegistryGuard lock_registry(const std::filesystem::path& file);

// The record; an absent file is the empty record. A file that exists but cannot be read or
// parsed is an error, so a caller never writes an empty list over rows it could not read.
Result<InstalledRegistry> load_installed_registry(const std::filesystem::path& file);
// Replaces the file whole, creating its folder.
Result<void> save_installed_registry(const std::filesystem::path& file,
                                     const InstalledRegistry& record);

}  // namespace quarnel::mods

namespace quarnel::ipc {

template <>
struct Codec<mods::PackOriginJson> {
  static void write(util::OrderedJson& out, const mods::PackOriginJson& v) {
    out = util::OrderedJson::parse(v.value.dump());
  }
  static ReadError read(const util::Json& in, mods::PackOriginJson& out) {
    if (!in.is_object()) return ReadError(invalid_type(in, expecting()), in);
    out.value = in;
    return std::nullopt;
  }
  static std::string expecting() { return "an object"; }
};

}  // namespace quarnel::ipc
