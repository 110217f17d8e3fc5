#include "instances/instance_file.hpp"

#include "ipc/record.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;

Result<InstanceFile> read_instance_json(const fs::path& file) {
  std::string text;
  if (const auto ec = read_file_bytes(file, text)) return error::fail(error::io_error(file.string(), ec));
  return parse_instance_json(text, file);
}

Result<InstanceFile> parse_instance_json(std::string_view text, const fs::path& file) {
  auto record = ipc::read_record<InstanceFile>(text, file.string());
  if (!record) return record;
  // The folder is the identity: a renamed folder renames the instance without a rewrite.
  const std::string folder = file.parent_path().filename().string();
  if (!folder.empty() && valid_utf8(folder)) record->id = folder;
  return record;
}

Result<void> write_instance_json(const fs::path& file, const InstanceFile& record) {
  const std::string label = file.string();
  const fs::path parent = file.parent_path();
  if (parent.empty()) {
    return error::fail(error::variants::Io{.path = label, .details = "no parent dir"});
  }
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return error::fail(error::io_error(parent.string(), ec));
  return ipc::write_record(file, record, label);
}

util::PathGuard lock_instance_json(const fs::path& file) { return util::lock_path(file); }

Result<InstanceFile> update_instance_json(const fs::path& file, const InstanceFileChange& change) {
  const auto held = lock_instance_json(file);
  auto record = read_instance_json(file);
  if (!record) return record;
  if (!change(*record)) return record;
  if (auto written = write_instance_json(file, *record); !written) return error::fail(std::move(written.error()));
  return record;
}

}  // namespace quarnel::instances
