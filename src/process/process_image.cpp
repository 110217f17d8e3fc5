/*
 * Reads the exe link of a pid under /proc and turns the outcome into a path or a reason for having
 * none, which the checks then reduce to a verdict.
 */
#include "process/process_image.hpp"

#include "util/ascii.hpp"

namespace quarnel::process {

namespace fs = std::filesystem;

ProcessImage process_image_path(std::uint32_t pid, const fs::path& proc) {
  std::error_code ec;
  fs::path image = fs::read_symlink(proc / std::to_string(pid) / "exe", ec);
  if (!ec) return {ProcessImage::Kind::Path, image.string()};
  // No such process, or one without an image any more (ended, or a kernel thread).
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::no_such_process) {
    return {ProcessImage::Kind::Gone, {}};
  }
  // Any other error, such as a denied permission, does not prove that the process ended.
  return {ProcessImage::Kind::Inaccessible, {}};
}

ImageCheck pid_image_check(std::uint32_t pid, std::string_view expected, const fs::path& proc) {
  const ProcessImage image = process_image_path(pid, proc);
  switch (image.kind) {
    case ProcessImage::Kind::Gone:
      return ImageCheck::NotMatching;
    case ProcessImage::Kind::Inaccessible:
      return ImageCheck::Inaccessible;
    case ProcessImage::Kind::Path:
      break;
  }
  // Searches the whole path, folders included, so /opt/java/bin/run matches "java" too; an empty
  // `expected` matches every path.
  return util::ascii_lower(image.path).find(util::ascii_lower(expected)) != std::string::npos
             ? ImageCheck::Matches
             : ImageCheck::NotMatching;
}

ImageCheck pid_is_java(std::uint32_t pid) { return pid_image_check(pid, "java"); }

}  // namespace quarnel::process
