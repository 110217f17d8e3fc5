#include "instances/instance_summary.hpp"

#include <system_error>

#include "data_root/log.hpp"
#include "util/safe_id.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;

namespace {

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

std::optional<std::string> launch_version_id(const InstanceFile& r) {
  if (r.mc_version.empty()) return std::nullopt;
  const char* prefix = nullptr;
  switch (r.loader) {
    case LoaderKind::Vanilla:
      return r.mc_version;
    case LoaderKind::Fabric:
      prefix = "fabric-loader-";
      break;
    case LoaderKind::Quilt:
      prefix = "quilt-loader-";
      break;
    case LoaderKind::Forge:
      prefix = "forge-";
      break;
    case LoaderKind::NeoForge:
      prefix = "neoforge-";
      break;
  }
  if (!r.loader_version) return std::nullopt;
  return prefix + *r.loader_version + "-" + r.mc_version;
}

std::optional<fs::path> version_json_path(const fs::path& versions_dir, std::string_view id) {
  if (!util::is_safe_folder_name(id)) return std::nullopt;
  return versions_dir / std::string(id) / (std::string(id) + ".json");
}

bool instance_ready(const InstanceFile& record, const fs::path& versions_dir) {
  const auto id = launch_version_id(record);
  if (!id) return false;
  const auto json = version_json_path(versions_dir, *id);
  if (!json || !is_file(*json)) return false;
  const std::string& jar = record.loader == LoaderKind::Vanilla ? *id : record.mc_version;
  return util::is_safe_folder_name(jar) && is_file(versions_dir / jar / (jar + ".jar"));
}

InstanceWithStatus summarize(const InstanceFile& r, bool ready, bool has_icon) {
  return InstanceWithStatus{r.id,
                            r.name,
                            r.mc_version,
                            r.loader,
                            r.loader_version,
                            r.max_heap_mb,
                            r.min_heap_mb,
                            r.extra_jvm_args,
                            r.java,
                            r.created_unix_ms,
                            ready,
                            has_icon,
                            r.mrpack_name,
                            r.mrpack_version,
                            r.mrpack_project_id,
                            r.mrpack_source,
                            r.mrpack_summary,
                            r.mrpack_version_id,
                            r.integrity,
                            r.imported_from,
                            r.created_from_server};
}

Result<InstanceFile> load_instance_file(const data_root::DataRoot& root, std::string_view id) {
  auto dir = root.instance_dir(id);
  if (!dir) return error::fail(std::move(dir.error()));
  return read_instance_json(*dir / "instance.json");
}

Result<InstanceWithStatus> load_instance_with_status(const data_root::DataRoot& root,
                                                     std::string_view id) {
  auto record = load_instance_file(root, id);
  if (!record) return error::fail(std::move(record.error()));
  const bool ready = instance_ready(*record, root.versions_dir());
  const bool has_icon = is_file(*root.instance_dir(id) / "icon.png");
  return summarize(*record, ready, has_icon);
}

std::vector<InstanceFile> list_instance_files(const fs::path& instances_dir) {
  std::vector<InstanceFile> out;
  std::error_code ec;
  fs::directory_iterator it(instances_dir, ec);
  if (ec) return out;
  for (const auto& entry : it) {
    std::error_code dir_ec;
    if (!entry.is_directory(dir_ec)) continue;
    auto record = read_instance_json(entry.path() / "instance.json");
    if (!record) {
      data_root::log_line("instances: skipped " + entry.path().string() + ": " +
                          error::error_display(record.error()));
      continue;
    }
    out.push_back(std::move(*record));
  }
  return out;
}

}  // namespace quarnel::instances
