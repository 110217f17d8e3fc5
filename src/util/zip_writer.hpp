#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <tl/expected.hpp>

// Writes a ZIP archive to a file: files deflated at zlib's default level (6), folders stored with
// mode 755, every entry dated 1980-01-01 00:00 so the same content gives the same bytes. ZIP64
// records are written when an entry's size or the entry count needs them.
namespace quarnel::util {

class ZipWriter {
 public:
  // Fast deflates at level 1 and keeps a file that looks random (already compressed: jars,
  // region files) in stored deflate blocks, several times quicker for a somewhat larger archive.
  // Big files follow the same rule, judged from a sample.
  enum class Level { Default, Fast };
  // Creates `path`, or with `exclusive` false also truncates one that exists. Failure: the text.
  static tl::expected<ZipWriter, std::string> create(const std::filesystem::path& path, bool exclusive,
                                                      Level level = Level::Default);
  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  // Without finish(), nothing is written.
  ~ZipWriter();

  // `name` ends in "/". Failure: the writer's text.
  tl::expected<void, std::string> add_dir(std::string_view name);

  // The file is opened once, when the archive is finished; files up to a few MiB are deflated
  // there on several threads, ahead of the entry being written, bigger ones as it is written, in
  // 1 MiB pieces on several threads. Failure: the writer's text.
  tl::expected<void, std::string> add_file(std::string_view name, const std::filesystem::path& source);
  // `bytes` must outlive finish(); `stored` keeps them uncompressed.
  tl::expected<void, std::string> add_bytes(std::string_view name, std::string_view bytes,
                                            bool stored = false);

  struct FinishFailure {
    std::filesystem::path source;  // set when an added file could not be opened or read
    std::error_code error;         // that file's error
    std::string text;              // the writer's text
  };
  // Writes the archive.
  tl::expected<void, FinishFailure> finish();

 private:
  struct Impl;
  explicit ZipWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarnel::util
