#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>

#include "util/json.hpp"

// The byte-level half of writing a record file.
namespace quarnel::util {

// The indented form of a record file: two spaces per level, one member or element per line,
// `"key": value`, empty containers as `{}` and `[]`, members in the order they were added, no
// newline at the end. Doubles take the shortest text that reads back to the same value, whole
// ones with ".0" (5.0, 1e16, 1.5e-7); doubles that are not finite are written as null. Strings
// escape only the quotation mark, the backslash and control characters.
// Fails, naming the place, when a string is not valid UTF-8: writing it would change it.
tl::expected<std::string, std::string> record_text(const OrderedJson& value);

// Appends `s` as a JSON string in the form both writers use (dump_compact's too): only the
// quotation mark, the backslash and control characters escaped, lower-case `\u00xx`. Returns
// std::string_view::npos, or the offset of the first byte that is not well-formed UTF-8, `out`
// then holding part of the string.
std::size_t append_json_string(std::string& out, std::string_view s);

// The bytes that one byte of well-formed UTF-8 takes in that form: six for a control character
// without a short escape ("\u0000"), two for the rest of those escaped, one otherwise.
constexpr std::size_t json_string_byte_size(unsigned char c) {
  if (c >= 0x20) return c == '"' || c == '\\' ? 2 : 1;
  return c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t' ? 2 : 6;
}

// The size of append_json_string's output for well-formed `s`, quotation marks included.
std::size_t json_string_size(std::string_view s);

// The same number form on its own.
std::string record_number(double value);

// Replaces `file` with `bytes` so that a reader, or a crash, sees either the old content or the
// new and never a mix: the bytes go to a fresh sibling `<file>.quarnel-tmp.<pid>.<n>`, are forced
// to disk, and the sibling is renamed over `file`; then the folder's entry is forced to disk.
// On failure the sibling is removed and `file` is as it was. The folder must exist.
std::error_code replace_file(const std::filesystem::path& file, std::string_view bytes);

// replace_file in two halves, for a writer that may make the new bytes durable before it may
// show them: made, it has written and forced to disk a fresh sibling (nobody reads that name);
// `commit` renames the sibling over `file` and forces the folder's entry to disk. One dropped
// uncommitted removes its sibling; a crash before the commit leaves it to the start-up sweep.
class StagedReplace {
 public:
  StagedReplace(const std::filesystem::path& file, std::string_view bytes);
  StagedReplace(StagedReplace&& other) noexcept;
  StagedReplace& operator=(StagedReplace&& other) noexcept;
  StagedReplace(const StagedReplace&) = delete;
  StagedReplace& operator=(const StagedReplace&) = delete;
  ~StagedReplace();
  // The failure of the staging, if any: a commit would give it.
  const std::error_code& error() const { return ec_; }
  std::error_code commit();

 private:
  std::filesystem::path file_, temp_;
  std::error_code ec_;
};

// Forces a folder's entries (a rename into it) to disk. Folders on some file systems cannot be
// synced; that is no failure.
std::error_code sync_folder(const std::filesystem::path& folder);

// Whether `name` is one of the temporary siblings that replace_file makes for `target_name`
// (what a start-up sweep may delete after a crash).
bool is_record_temp_name(std::string_view name, std::string_view target_name);
// The same for any target: a folder whose records are written by several owners.
bool is_record_temp_name(std::string_view name);

}  // namespace quarnel::util
