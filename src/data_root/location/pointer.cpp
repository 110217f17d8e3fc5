/*
 * Reads, writes, removes and sets aside the file that redirects the data root. Reading sorts each
 * outcome into one of four states and returns no error of its own, while the other functions
 * return a Result. Setting aside starts with a fresh read, so it judges the file as it is at that
 * moment and not by an earlier answer.
 */
#include "data_root/location/pointer.hpp"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "data_root/data_root.hpp"
#include "data_root/folders/folder_ops.hpp"
#include "ipc/record.hpp"

namespace quarnel::data_root {

namespace fs = std::filesystem;

PointerState read_pointer(const fs::path& pointer_file) {
  std::FILE* f = std::fopen(pointer_file.c_str(), "rb");
  if (!f) {
    const std::error_code ec(errno, std::generic_category());
    if (ec == std::errc::no_such_file_or_directory) return {PointerState::Absent{}};
    return {PointerState::Unreadable{ec.message()}};
  }
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may change errno.
  const int err = errno;
  std::fclose(f);
  if (failed)
    return {PointerState::Unreadable{std::error_code(err, std::generic_category()).message()}};

  auto record = ipc::read_record<Redirect>(text, "<redirect>");
  if (!record) return {PointerState::Corrupt{}};
  fs::path path(record->path);
  // A relative path would depend on the working directory of the next start, so it counts as
  // corrupt.
  if (!path.is_absolute()) return {PointerState::Corrupt{}};
  return {PointerState::Redirect{std::move(path)}};
}

Result<void> write_pointer(const fs::path& pointer_file, const fs::path& folder) {
  const fs::path parent = pointer_file.parent_path();
  if (const auto ec = create_private_dir(parent))
    return error::fail(error::io_error(parent.string(), ec));
  return ipc::write_record(pointer_file, Redirect{folder.string()}, pointer_file.string());
}

Result<void> remove_pointer(const fs::path& pointer_file) {
  std::error_code ec;
  fs::remove(pointer_file, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return error::fail(error::io_error(pointer_file.string(), ec));
  }
  return {};
}

Result<std::optional<fs::path>> quarantine_corrupt_pointer(const fs::path& pointer_file) {
  // An absent file or a usable redirect leaves nothing to move, so the result is an empty optional
  // and not an error.
  const auto state = read_pointer(pointer_file);
  if (std::holds_alternative<PointerState::Absent>(state.value) ||
      std::holds_alternative<PointerState::Redirect>(state.value)) {
    return std::optional<fs::path>();
  }
  // The name is fixed, so only the latest set-aside pointer is kept; an earlier file or link there
  // is removed first.
  const fs::path target = pointer_file.parent_path() / "data-location.corrupt.json";
  std::error_code ec;
  // Looks at the entry itself, so a dangling link at the target is found too. A missing entry
  // means the name is free, and the code goes straight to the rename.
  const auto st = fs::symlink_status(target, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return error::fail(error::io_error(target.string(), ec));
  if (!ec) {
    // Only a file or link is replaced; a folder of that name is not ours to delete.
    if (st.type() == fs::file_type::directory) {
      return error::fail(
          error::io_error(target.string(), std::make_error_code(std::errc::is_a_directory)));
    }
    if (const auto rm = remove_entry(target))
      return error::fail(error::io_error(target.string(), rm));
  }
  fs::rename(pointer_file, target, ec);
  if (ec) return error::fail(error::io_error(pointer_file.string(), ec));
  return std::optional<fs::path>(target);
}

}  // namespace quarnel::data_root
