#include "instances/instance_summary.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "instances/journal/background.hpp"
#include "instances/store.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;

InstanceWithStatus summarize(const InstanceFile& r, bool ready, bool has_icon) {
  return InstanceWithStatus{.id = r.id,
                            .name = r.name,
                            .mc_version = r.mc_version,
                            .loader = r.loader,
                            .loader_version = r.loader_version,
                            .max_heap_mb = r.max_heap_mb,
                            .min_heap_mb = r.min_heap_mb,
                            .extra_jvm_args = r.extra_jvm_args,
                            .java = r.java,
                            .created_unix_ms = r.created_unix_ms,
                            .ready = ready,
                            .has_icon = has_icon,
                            .mrpack_name = r.mrpack_name,
                            .mrpack_version = r.mrpack_version,
                            .mrpack_project_id = r.mrpack_project_id,
                            .mrpack_source = r.mrpack_source,
                            .mrpack_summary = r.mrpack_summary,
                            .mrpack_version_id = r.mrpack_version_id,
                            .integrity = r.integrity,
                            .imported_from = r.imported_from,
                            .created_from_server = r.created_from_server};
}

namespace {

std::string_view loader_prefix(LoaderKind loader) {
  switch (loader) {
    case LoaderKind::Fabric:
      return "fabric-loader-";
    case LoaderKind::Quilt:
      return "quilt-loader-";
    case LoaderKind::Forge:
      return "forge-";
    case LoaderKind::NeoForge:
      return "neoforge-";
    case LoaderKind::Vanilla:
      break;
  }
  return {};
}

}  // namespace

std::optional<std::string> instance_version_id(const InstanceFile& record) {
  if (record.mc_version.empty()) return std::nullopt;
  if (record.loader == LoaderKind::Vanilla) return record.mc_version;
  if (!record.loader_version) return std::nullopt;
  return std::string(loader_prefix(record.loader)) + *record.loader_version + "-" +
         record.mc_version;
}

bool is_plain_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool instance_is_ready(const fs::path& versions, const InstanceFile& record) {
  const auto id = instance_version_id(record);
  if (!id) return false;
  // Ids come from the record; one that is not a plain name names no installed version.
  if (!util::is_safe_folder_name(*id) || !util::is_safe_folder_name(record.mc_version)) {
    return false;
  }
  if (!is_plain_file(versions / *id / (*id + ".json"))) return false;
  // A loader's version has no jar of its own; it runs on the game version's client jar.
  const std::string& jar_id = record.loader == LoaderKind::Vanilla ? *id : record.mc_version;
  return is_plain_file(versions / jar_id / (jar_id + ".jar"));
}

std::vector<InstanceFile> list_instance_files(const data_root::DataRoot& root) {
  const fs::path dir = root.instances_dir();
  std::vector<InstanceFile> records;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    if (ec != std::errc::no_such_file_or_directory) {
      log_line("[instances::scan] cannot read " + dir.string() + ": " + ec.message());
    }
    return records;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) {
      log_line("[instances::scan] cannot read " + dir.string() + ": " + ec.message());
      break;
    }
    // A folder a player linked in from another disk is listed as any other.
    if (data_root::folder_entry(it->path()) != data_root::FolderEntry::Own) continue;
    // Dot names are the program's work folders (an instance being deleted or built), never one.
    if (it->path().filename().string().starts_with('.')) continue;
    const fs::path file = it->path() / "instance.json";
    auto record = read_instance_json(file);
    if (!record) {
      log_line("[instances::scan] skipping " + file.string() + ": " + record.error().message());
      continue;
    }
    records.push_back(std::move(*record));
  }
  std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
    return a.created_unix_ms < b.created_unix_ms;
  });
  return records;
}

namespace {

InstanceWithStatus with_flags(const data_root::DataRoot& root, const InstanceFile& record) {
  const bool ready = instance_is_ready(root.versions_dir(), record);
  const auto id = util::SafeName::from(record.id);
  const bool has_icon = id && is_plain_file(root.instance_icon_png_path(*id));
  return summarize(record, ready, has_icon);
}

}  // namespace

std::vector<InstanceWithStatus> list_instances_with_status(const data_root::DataRoot& root) {
  std::vector<InstanceWithStatus> out;
  for (const auto& record : list_instance_files(root)) out.push_back(with_flags(root, record));
  return out;
}

Result<InstanceWithStatus> load_instance_with_status(const data_root::DataRoot& root,
                                                     std::string_view instance_id) {
  const auto id = root.instance_name(instance_id);
  if (!id) return error::fail(id.error());
  auto record = read_instance_json(root.instance_json(*id));
  if (!record) return error::fail(std::move(record.error()));
  return with_flags(root, *record);
}

}  // namespace quarnel::instances
