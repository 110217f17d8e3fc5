#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

// Writes a ZIP archive to a file: files deflated at the default level, folders stored with mode
// 755, every entry dated 1980-01-01 00:00 so the same content gives the same bytes. ZIP64 records
// are written when an entry's size or the entry count needs them.
namespace quarnel::util {

class ZipWriter {
 public:
  // Creates `path`, or with `exclusive` false also truncates one that exists. Failure: the text.
  static tl::expected<ZipWriter, std::string> create(const std::filesystem::path& path, bool exclusive);
  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  // Without finish(), nothing is written.
  ~ZipWriter();

  // `name` ends in "/". Failure: the writer's text.
  tl::expected<void, std::string> add_dir(std::string_view name);

  struct AddFailure {
    std::error_code open_error;  // set when the source could not be opened; else the writer failed
    std::string text;
  };
  // The file's content is read when the archive is finished.
  tl::expected<void, AddFailure> add_file(std::string_view name, const std::filesystem::path& source);
  // `bytes` must outlive finish().
  tl::expected<void, std::string> add_bytes(std::string_view name, std::string_view bytes);

  // Writes the archive. Failure: the writer's text.
  tl::expected<void, std::string> finish();

 private:
  struct Impl;
  explicit ZipWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarnel::util
