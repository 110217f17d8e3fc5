#include "versions/instance_version.hpp"

#include <algorithm>

#include "instances/manage.hpp"
#include "instances/store.hpp"
#include "util/safe_id.hpp"

namespace quarnel::versions {

namespace {

Result<std::vector<LoaderVersion>> list_for(instances::LoaderKind loader, const std::string& mc) {
  switch (loader) {
    case instances::LoaderKind::Fabric:
      return list_loader_versions(LoaderFamily::Fabric, mc);
    case instances::LoaderKind::Quilt:
      return list_loader_versions(LoaderFamily::Quilt, mc);
    case instances::LoaderKind::Forge:
      return list_loader_versions(LoaderFamily::Forge, mc);
    case instances::LoaderKind::NeoForge:
      return list_loader_versions(LoaderFamily::NeoForge, mc);
    case instances::LoaderKind::Vanilla:
      break;
  }
  return std::vector<LoaderVersion>{};
}

Result<instances::McChangeReport> report(Result<instances::InstanceWithStatus> written,
                                         instances::LoaderOutcome outcome) {
  if (!written) return error::fail(std::move(written.error()));
  return instances::McChangeReport{std::move(*written), std::move(outcome)};
}

}  // namespace

Result<instances::McChangeReport> change_instance_version(const data_root::DataRoot& root,
                                                          const std::string& id,
                                                          const std::string& mc,
                                                          const LoaderLister& list_builds) {
  if (util::validate_segment(id)) {
    return error::fail(error::variants::InstanceNotFound{.id = id});
  }
  if (instances::instance_busy(id)) return error::fail(error::variants::InstanceBusy{});
  auto record = instances::load_instance_file(root, id);
  if (!record) return error::fail(std::move(record.error()));
  using Outcome = instances::LoaderOutcome;
  if (record->loader == instances::LoaderKind::Vanilla) {
    return report(instances::write_instance_mc_version(root, id, mc), Outcome{Outcome::Unchanged{}});
  }
  const auto loader = record->loader;
  auto builds = list_builds(loader, mc);
  if (!builds && !builds.error().get<error::variants::LoaderUnavailable>()) {
    return error::fail(std::move(builds.error()));
  }
  if (!builds || builds->empty()) {
    return report(instances::write_instance_version(root, id, mc, instances::LoaderKind::Vanilla,
                                                    std::nullopt),
                  Outcome{Outcome::LoaderResetToVanilla{.previous_loader = loader}});
  }
  const auto stable = std::find_if(builds->begin(), builds->end(),
                                   [](const LoaderVersion& v) { return v.stable; });
  const std::string chosen = (stable != builds->end() ? *stable : builds->front()).version;
  return report(instances::write_instance_version(root, id, mc, loader, chosen),
                Outcome{Outcome::LoaderUpdated{.loader = loader, .version = chosen}});
}

Result<instances::McChangeReport> change_instance_mc(app::App& app, std::string id, std::string mc) {
  return change_instance_version(app.data_root(), id, mc, list_for);
}

void register_instance_version_command(ipc::CommandRegistry& registry) {
  registry.add(ipc::def_command<&change_instance_mc>(
      "change_instance_mc", ipc::Mode::Async, {"app", "id", "mc"},
      " Moves the instance to another game version and picks its loader's first stable build\n"
      " for it; a loader with no build for that version becomes vanilla. Nothing is installed."));
}

}  // namespace quarnel::versions
