#include "instances/instance_file.hpp"

#include "ipc/record.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;

bool is_utf8(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      n = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      n = 3;
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      n = 4;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i + n > text.size() || byte(i + 1) < lo || byte(i + 1) > hi) return false;
    for (std::size_t k = 2; k < n; ++k) {
      if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return false;
    }
    i += n;
  }
  return true;
}

Result<InstanceFile> read_instance_json(const fs::path& file) {
  const std::string label = file.string();
  std::string text;
  if (const auto ec = read_file_bytes(file, text)) return error::fail(error::io_error(label, ec));
  auto record = ipc::read_record<InstanceFile>(text, label);
  if (!record) return record;
  // The folder is the identity: a renamed folder renames the instance without a rewrite.
  const std::string folder = file.parent_path().filename().string();
  if (!folder.empty() && is_utf8(folder)) record->id = folder;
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

}  // namespace quarnel::instances
