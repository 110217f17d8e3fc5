#include "mods/catalogues/key_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "diag/diag.hpp"
#include "mods/catalogues/catalogue_http.hpp"
#include "mods/catalogues/curseforge.hpp"
#include "mods/catalogues/key_store.hpp"
#include "mods/catalogues/platform.hpp"
#include "mods/installed/installed_registry.hpp"

namespace quarnel::mods {

namespace v = error::variants;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTag = "[mods_set_curseforge_key]";

// Instance ids are the folder names under the instances folder.
Result<std::vector<std::string>> instance_ids(const fs::path& folder) {
  std::vector<std::string> ids;
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    if (ec) return error::fail(error::io_error(folder.string(), ec));
    return ids;
  }
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code kind;
    if (it->is_directory(kind)) ids.push_back(it->path().filename().string());
  }
  if (ec) return error::fail(error::io_error(folder.string(), ec));
  std::sort(ids.begin(), ids.end());
  return ids;
}

Result<void> reset_one(const fs::path& file) {
  const auto guard = lock_registry(file);
  auto record = load_installed_registry(file);
  if (!record) return error::fail(std::move(record.error()));
  bool changed = false;
  for (auto& row : record->mods) {
    if (!row.source && row.enrich_attempted) {
      row.enrich_attempted = false;
      changed = true;
    }
  }
  if (!changed) return {};
  return save_installed_registry(file, *record);
}

}  // namespace

void reset_enrichment_flags(const data_root::DataRoot& root) {
  const fs::path folder = root.instances_dir();
  auto ids = instance_ids(folder);
  if (!ids) {
    diag::write(fmt::format("{} could not list instances for reset: {}", kTag,
                            ids.error().message()));
    return;
  }
  for (const auto& id : *ids) {
    if (auto reset = reset_one(registry_file_path(folder / id)); !reset) {
      diag::write(fmt::format("{} reset failed for {}: {}", kTag, id, reset.error().message()));
    }
  }
}

Result<std::monostate> mods_set_curseforge_key(core::App& app, std::string key) {
  // The key travels as a header value as typed; a control character would break the request
  // or smuggle another header, so such a key is refused before anything is sent or stored.
  if (!key_is_header_safe(key))
    return error::fail(v::ModsPlatformAuth{.kind = error::ModsAuthKind::Invalid});
  const std::string url = std::string(kCurseForgeApi) + "/v1/games/432";
  auto answer = catalogue_get(url, {{"x-api-key", key}});
  if (!answer) return error::fail(std::move(answer.error()));
  switch (classify_cf_status(answer->status, answer->body)) {
    case CfVerdict::Unreachable:
      return error::fail(v::ModsPlatformUnreachable{.url = url});
    case CfVerdict::KeyRefused:
      return error::fail(v::ModsPlatformAuth{.kind = error::ModsAuthKind::Invalid});
    case CfVerdict::Passed:
      break;
  }
  if (auto stored = store_curseforge_key(key); !stored) return error::fail(std::move(stored.error()));
  reset_enrichment_flags(app.data_root());
  return std::monostate{};
}

Result<std::monostate> mods_clear_curseforge_key() {
  if (auto cleared = clear_curseforge_key(); !cleared) return error::fail(std::move(cleared.error()));
  return std::monostate{};
}

Result<KeyStatus> mods_get_curseforge_key_status() { return curseforge_key_status(); }

void register_curseforge_key_commands(ipc::CommandRegistry& registry) {
  using ipc::Mode;
  registry.add(ipc::def_command<&mods_get_curseforge_key_status>(
      "mods_get_curseforge_key_status", Mode::Async,
      " Whether CurseForge is usable: \"set\" with a stored key, \"missing\" without, \"unknown\"\n"
      " when the credential store cannot be read."));
  registry.add(ipc::def_command<&mods_set_curseforge_key>(
      "mods_set_curseforge_key", Mode::Async, {"app", "key"},
      " Checks the key with CurseForge and stores it exactly as typed; a refused key is not\n"
      " stored and one stored earlier stays."));
  registry.add(ipc::def_command<&mods_clear_curseforge_key>(
      "mods_clear_curseforge_key", Mode::Async,
      " Removes the stored key; clearing when none is stored succeeds."));
}

}  // namespace quarnel::mods
