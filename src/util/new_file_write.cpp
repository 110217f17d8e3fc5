/*
 * Creates a file, writes its bytes in the constructor and leaves fsync and close to a thread that
 * `wait` joins.
 */
#include "util/new_file_write.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "util/write_all.hpp"

namespace quarnel::util {

NewFileWrite::NewFileWrite(const std::filesystem::path& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    ec_ = {errno, std::generic_category()};
    return;
  }
  if (!write_all(fd, bytes)) {
    // Saved before close and unlink, which may overwrite errno.
    ec_ = {errno, std::generic_category()};
    ::close(fd);
    ::unlink(file.c_str());
    return;
  }
  named_ = true;
  flush_ = std::thread([this, fd] {
    if (::fsync(fd) != 0) ec_ = {errno, std::generic_category()};
    if (::close(fd) != 0 && !ec_) ec_ = {errno, std::generic_category()};
  });
}

std::error_code NewFileWrite::wait() {
  // The join makes `ec_` readable; later calls skip it and return the same result.
  if (flush_.joinable()) flush_.join();
  return ec_;
}

}  // namespace quarnel::util
