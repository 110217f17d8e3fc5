#pragma once

#include <filesystem>
#include <system_error>
#include <tl/expected.hpp>
#include <utility>

// Writing below a folder where a player or a mod may have put links (an instance's game folder,
// the shared assets folder): each name under it is opened without following a link, and a link
// found where one of our folders or files goes is removed and the real thing made in its place,
// so nothing is ever written through one.
namespace quarnel::versions {

// An open folder, closed with it.
class FolderFd {
 public:
  FolderFd() = default;
  explicit FolderFd(int fd) : fd_(fd) {}
  FolderFd(FolderFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderFd& operator=(FolderFd&& other) noexcept;
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;
  ~FolderFd();
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// The folder `below` names under the open folder `dir`, each of its names a real folder: made
// when missing, a link there replaced by a new folder. not_a_directory when anything else stands
// where a folder goes (it is left as it is).
tl::expected<FolderFd, std::error_code> open_real_folder(int dir,
                                                         const std::filesystem::path& below);

// The same under `top`, which is made when missing and entered as it stands: where it leads is
// not this writer's to judge.
tl::expected<FolderFd, std::error_code> open_real_folder(const std::filesystem::path& top,
                                                         const std::filesystem::path& below);

// `name` in `dir` replaced by a new file holding the bytes of the open file `from`: whatever
// stood there that is no folder (a file, either kind of link) is removed first, never written
// through. is_a_directory when a folder stands there.
std::error_code replace_with_copy(int dir, const char* name, int from);

}  // namespace quarnel::versions
