/*
 * Moves an instance's record to another game version and picks the loader build to go with it. The
 * command handler passes the app's data root to change_instance_version, which checks both names,
 * claims the instance, reads its record and looks up builds. Each successful path ends in a single
 * write, so an error before it leaves the record as it was.
 */
#include "versions/instance_version.hpp"

#include <algorithm>

#include "instances/manage.hpp"
#include "instances/store.hpp"
#include "process/instance_claims.hpp"
#include "util/safe_id.hpp"
#include "util/utf8.hpp"

namespace quarnel::versions {

namespace {

// Vanilla has no family, which tells the caller that there are no builds to look up.
std::optional<LoaderFamily> family_of(instances::LoaderKind loader) {
  switch (loader) {
    case instances::LoaderKind::Fabric: return LoaderFamily::Fabric;
    case instances::LoaderKind::Quilt: return LoaderFamily::Quilt;
    case instances::LoaderKind::Forge: return LoaderFamily::Forge;
    case instances::LoaderKind::NeoForge: return LoaderFamily::NeoForge;
    case instances::LoaderKind::Vanilla: break;
  }
  return std::nullopt;
}

// A failed write drops the outcome, so a loader change is reported only once it is on disk.
Result<instances::McChangeReport> report(Result<instances::InstanceWithStatus> written,
                                         instances::LoaderOutcome outcome) {
  if (!written) return error::fail(std::move(written.error()));
  return instances::McChangeReport{std::move(*written), std::move(outcome)};
}

}  // namespace

// Returns the reason for a refusal, or none when the id may be used.
std::optional<std::string> mc_id_refusal(std::string_view mc) {
  if (!util::valid_utf8(mc)) return std::string("is not valid UTF-8");
  if (auto reason = util::validate_segment(mc)) return std::string(*reason);
  // With a signed char, a byte such as 0xC3 would be -61, below 0x20, and accented letters would
  // be refused.
  for (const unsigned char c : mc)
    if (c < 0x20 || c == 0x7f) return std::string("contains a control character");
  return std::nullopt;
}

Result<instances::McChangeReport> change_instance_version(const data_root::DataRoot& root,
                                                          const std::string& id,
                                                          const std::string& mc,
                                                          LoaderCache& loaders,
                                                          process::GameRegistry& games) {
  // Not one plain name: no version list can hold it.
  if (mc_id_refusal(mc)) return error::fail(error::variants::UnknownVersion{.id = mc});
  const auto safe = root.instance_name(id);
  if (!safe || util::validate_segment(id)) {
    return error::fail(error::variants::InstanceNotFound{.id = id});
  }
  // Held until return, so it covers the read, the lookup and the write.
  auto claim = process::claim_write(safe->str(), games);
  if (!claim) return error::fail(std::move(claim.error()));
  auto record = instances::load_instance_file(root, id);
  if (!record) return error::fail(std::move(record.error()));
  using Outcome = instances::LoaderOutcome;
  const auto loader = record->loader;
  const auto family = family_of(loader);
  if (!family) {
    return report(instances::write_instance_mc_version(root, id, mc), Outcome{Outcome::Unchanged{}});
  }
  // Empty lists come back as LoaderUnavailable and are never cached.
  auto builds = loaders.list(*family, mc);
  if (!builds) {
    // Only LoaderUnavailable means that no build exists and resets the loader to vanilla. Other
    // errors are returned, so a failed lookup does not cost the instance its loader.
    if (!builds.error().get<error::variants::LoaderUnavailable>()) {
      return error::fail(std::move(builds.error()));
    }
    return report(instances::write_instance_version(root, id, mc, instances::LoaderKind::Vanilla,
                                                    std::nullopt),
                  Outcome{Outcome::LoaderResetToVanilla{.previous_loader = loader}});
  }
  const auto stable = std::find_if(builds->begin(), builds->end(),
                                   [](const LoaderVersion& v) { return v.stable; });
  // The first stable build in list order wins: of 3 (beta), 2 and 1 (both stable) it is 2. Calling
  // front() needs a non-empty list, which holds because an empty one arrives as an error.
  const std::string chosen = (stable != builds->end() ? *stable : builds->front()).version;
  return report(instances::write_instance_version(root, id, mc, loader, chosen),
                Outcome{Outcome::LoaderUpdated{.loader = loader, .version = chosen}});
}

Result<instances::McChangeReport> change_instance_mc(core::App& app, std::string id, std::string mc) {
  return change_instance_version(app.data_root(), id, mc);
}

void register_instance_version_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&change_instance_mc>(
      "change_instance_mc", ipc::Mode::Async, {"app", "id", "mc"},
      " Moves the instance to another game version and picks its loader's first stable build\n"
      " for it (the newest build when none is stable); a loader with no build for that version\n"
      " becomes vanilla. Changes the instance record only: mods and game files stay as they are."));
}

}  // namespace quarnel::versions
