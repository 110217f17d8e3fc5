#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "error/error.hpp"
#include "instances/foreign_instance.hpp"
#include "launcher_import/model.hpp"

// Small file and text helpers shared by the launcher readers.
namespace quarnel::launcher_import {

namespace fs = std::filesystem;

// Bytes as text, every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string lossy_text(std::string_view bytes);
// The system's message, a blank and "(os error N)".
std::string os_error_text(const std::error_code& ec);
// The last component as text, or "" when the path has none.
std::string last_component_text(const fs::path& path);
// The last component when it is valid UTF-8.
std::optional<std::string> last_component_utf8(const fs::path& path);

bool is_file_at(const fs::path& path);    // follows links; false on any error
bool is_folder_at(const fs::path& path);  // follows links; false on any error

// Another launcher's text files (instance.cfg, profiles, version JSON) past this are refused.
inline constexpr std::uint64_t kImportTextCap = 16ull << 20;

// The whole regular file as UTF-8 text, or the failure's words ("invalid UTF-8" for other bytes,
// "larger than 16 MiB", "not a regular file").
std::optional<std::string> read_utf8_file(const fs::path& file, std::string* failure = nullptr);

// ASCII lower case.
std::string ascii_lower(std::string_view text);

// The entries of a folder in listing order, none when it cannot be listed.
std::optional<std::vector<fs::directory_entry>> list_folder(const fs::path& folder);

// ImportInstanceUnreadable with "<file>: <why>".
Error unreadable(std::string_view launcher, std::string details);

}  // namespace quarnel::launcher_import

#include <tl/expected.hpp>

#include "util/record_reader.hpp"

namespace quarnel::launcher_import {

// Typed member access on a strictly parsed document. A member of another type than asked is a
// failure worded like the parser's own ("invalid type: ... at line L column C").
class JsonFields {
 public:
  explicit JsonFields(const util::RecordDocument& doc) : doc_(doc) {}
  using Str = tl::expected<std::optional<std::string>, std::string>;
  using Obj = tl::expected<const util::Json*, std::string>;  // nullptr: absent or null
  using Int = tl::expected<std::optional<std::int64_t>, std::string>;
  using Num = tl::expected<std::optional<double>, std::string>;

  // `null_ok` false: a null member is a type failure.
  Str string(const util::Json& object, const char* key, bool null_ok = true) const;
  Obj object(const util::Json& object, const char* key, bool null_ok = true) const;
  Obj array(const util::Json& object, const char* key, bool null_ok = true) const;
  Int integer(const util::Json& object, const char* key) const;
  Num number(const util::Json& object, const char* key) const;
  std::string missing(const util::Json& object, const char* key) const;
  std::string wrong_type(const util::Json& node, std::string_view expected) const;

 private:
  const util::RecordDocument& doc_;
};

// The instance file `file` of `folder` read and parsed by `parse`; a failure of either is
// ImportInstanceUnreadable "<file>: <why>".
template <class Parse>
auto read_instance_file(const fs::path& folder, const char* file, std::string_view launcher,
                        Parse parse)
    -> Result<typename decltype(parse(std::string_view{}))::value_type> {
  std::string why;
  auto text = read_utf8_file(folder / file, &why);
  if (!text) return error::fail(unreadable(launcher, std::string(file) + ": " + why));
  auto parsed = parse(*text);
  if (!parsed) return error::fail(unreadable(launcher, std::string(file) + ": " + parsed.error()));
  return std::move(*parsed);
}

// The document, or the parser's words.
tl::expected<util::RecordDocument, std::string> parse_strict(std::string_view text);

}  // namespace quarnel::launcher_import
