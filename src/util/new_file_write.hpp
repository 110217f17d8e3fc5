#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>

namespace quarnel::util {

// A new file (never one already there) for a name nobody reads before its folder is flushed too:
// the bytes are written at once and flushed on a thread of its own, so the caller can flush the
// folder (which only needs the name to exist) side by side. A file that could not be written is
// removed and `named` is false; `wait` ends the flush and gives the outcome (errc::file_exists
// when the name was taken).
class NewFileWrite {
 public:
  NewFileWrite(const std::filesystem::path& file, std::string_view bytes);
  NewFileWrite(const NewFileWrite&) = delete;
  NewFileWrite& operator=(const NewFileWrite&) = delete;
  ~NewFileWrite() { (void)wait(); }
  bool named() const { return named_; }
  std::error_code wait();

 private:
  bool named_ = false;
  std::error_code ec_;
  std::thread flush_;
};

}  // namespace quarnel::util
