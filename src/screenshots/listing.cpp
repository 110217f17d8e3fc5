/*
 * Maps instance ids and file names to paths and lists screenshot folders. Ids and names pass
 * util::validate_segment before they are joined to a path, and the listing drops names that fail
 * the same check, so the lookups here can address the rows it returns. The lists for one instance
 * and for all instances both go through list_screenshot_files, which fills and sorts the rows.
 */
#include "screenshots/listing.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "instances/instance_summary.hpp"
#include "util/safe_id.hpp"
#include "util/utf8.hpp"

namespace quarnel::screenshots {

namespace fs = std::filesystem;

// validate_segment returns a reason when it refuses, so a set value means a bad id. The folder
// itself need not exist.
Result<fs::path> screenshots_dir(const data_root::DataRoot& root, std::string_view instance_id) {
  const auto id = root.instance_name(instance_id);
  if (!id || util::validate_segment(instance_id)) {
    return error::fail(error::variants::InstanceNotFound{.id = std::string(instance_id)});
  }
  return root.minecraft_dir(*id) / "screenshots";
}

Result<void> validate_screenshot_name(std::string_view file_name) {
  if (auto reason = util::validate_segment(file_name)) {
    return error::fail(error::variants::ScreenshotPathInvalid{.name = std::string(file_name),
                                                              .reason = std::string(*reason)});
  }
  return {};
}

// Ignores case for ASCII letters only, whatever the locale: b.PNG passes, c.gif does not. The
// content is not looked at.
bool is_screenshot_file_name(std::string_view file_name) {
  std::string lower(file_name);
  for (auto& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  const auto ends = [&lower](std::string_view ext) {
    return lower.size() >= ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0;
  };
  return ends(".png") || ends(".jpg") || ends(".jpeg");
}

Result<fs::path> screenshot_path(const data_root::DataRoot& root, std::string_view instance_id,
                                 std::string_view file_name) {
  // Checked before the id, so a bad name is reported as such even when the id is bad too.
  if (auto valid = validate_screenshot_name(file_name); !valid) {
    return error::fail(std::move(valid.error()));
  }
  auto dir = screenshots_dir(root, instance_id);
  if (!dir) return dir;
  const fs::path path = *dir / std::string(file_name);
  struct stat st {};
  // lstat looks at the link itself, so a link is refused even when it points at a plain file.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return error::fail(error::variants::ScreenshotNotFound{.instance_id = std::string(instance_id),
                                                           .filename = std::string(file_name)});
  }
  return path;
}

double modified_unix_ms(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return 0;
  // Integer division drops the rest of a millisecond: 5 s and 1999999 ns give 5001.
  return static_cast<double>(st.st_mtim.tv_sec) * 1000.0 +
         static_cast<double>(st.st_mtim.tv_nsec / 1000000);
}

namespace {

void newest_first(std::vector<Screenshot>& rows) {
  // The comparison must stay strict; with >= equal times would break the ordering that the sort
  // relies on.
  std::stable_sort(rows.begin(), rows.end(), [](const Screenshot& a, const Screenshot& b) {
    return a.modified_unix_ms > b.modified_unix_ms;
  });
}

}  // namespace

Result<std::vector<Screenshot>> list_screenshot_files(const fs::path& folder,
                                                      const std::string& instance_id,
                                                      const std::string& instance_name) {
  std::vector<Screenshot> rows;
  struct stat st {};
  // A plain file in the folder's place passes this check and fails in the iterator below instead.
  if (::stat(folder.c_str(), &st) != 0) return rows;  // no screenshot taken yet
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return error::fail(error::io_error(folder.string(), ec));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return error::fail(error::io_error(folder.string(), ec));
    std::error_code type_ec;
    // is_regular_file follows links, so is_symlink has to be asked as well. The separate type_ec
    // lets an entry that cannot be examined be skipped without ending the listing.
    if (it->is_symlink(type_ec) || !it->is_regular_file(type_ec)) continue;
    const std::string name = it->path().filename().string();
    // A name that is not UTF-8 could not be sent back as JSON text.
    if (!util::valid_utf8(name) || !is_screenshot_file_name(name) || util::validate_segment(name)) {
      continue;
    }
    // A size that cannot be read is listed as 0; the row is kept.
    const auto size = it->file_size(type_ec);
    rows.push_back(Screenshot{.instance_id = instance_id,
                              .instance_name = instance_name,
                              .file_name = name,
                              .size_bytes = type_ec ? 0.0 : static_cast<double>(size),
                              .modified_unix_ms = modified_unix_ms(it->path())});
  }
  // An iterator that fails to advance becomes the end iterator, so the loop stops and the error is
  // picked up here.
  if (ec) return error::fail(error::io_error(folder.string(), ec));
  newest_first(rows);
  return rows;
}

Result<std::vector<Screenshot>> list_instance_screenshots(const data_root::DataRoot& root,
                                                          std::string_view instance_id) {
  auto dir = screenshots_dir(root, instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  std::string name;
  // An id without a record leaves the name empty, and its folder is still listed.
  for (const auto& record : instances::list_instance_files(root)) {
    if (record.id == instance_id) name = record.name;
  }
  return list_screenshot_files(*dir, std::string(instance_id), name);
}

Result<std::vector<Screenshot>> list_every_screenshot(const data_root::DataRoot& root) {
  std::vector<Screenshot> all;
  for (const auto& record : instances::list_instance_files(root)) {
    auto dir = screenshots_dir(root, record.id);
    if (!dir) continue;  // a folder name no command could address
    auto rows = list_screenshot_files(*dir, record.id, record.name);
    // One folder that cannot be read fails the whole list.
    if (!rows) return rows;
    all.insert(all.end(), std::make_move_iterator(rows->begin()),
               std::make_move_iterator(rows->end()));
  }
  // Each folder came sorted on its own, so the joined rows need another pass: ages of 10, 20 and
  // then 15 seconds become 10, 15, 20.
  newest_first(all);
  return all;
}

Result<std::string> annotated_path_for(const data_root::DataRoot& root,
                                       std::string_view instance_id, std::string_view file_name) {
  if (auto valid = validate_screenshot_name(file_name); !valid) {
    return error::fail(std::move(valid.error()));
  }
  auto dir = screenshots_dir(root, instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  // Only the last extension is cut: a.b.png gives a.b-annotated.png, and a name without a dot is
  // used whole. shot.jpg and shot.png share one result.
  const auto dot = file_name.rfind('.');
  const std::string stem(dot == std::string_view::npos ? file_name : file_name.substr(0, dot));
  return (*dir / (stem + "-annotated.png")).string();
}

}  // namespace quarnel::screenshots
