#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <tl/expected.hpp>
#include <variant>

#include "error/error.hpp"

// Looking at one folder entry without following it when it is a link, and naming a link's
// target for the user.
namespace quarnel::platform {

// The system's message followed by " (os error N)", the form every I/O reason takes.
std::string os_error_text(const std::error_code& code);

// What a link leads to, the whole chain followed.
enum class TargetKind { Folder, File, Missing };

struct EntryKind {
  struct Missing {};
  struct Folder {};
  struct File {};
  struct Link {
    std::filesystem::path target;  // a relative target joined onto the link's folder
    TargetKind kind = TargetKind::Missing;
  };
  std::variant<Missing, Folder, File, Link> value;
};

// What is at `path`, without following it when it is a link. A relative link target is joined to
// the folder that holds the link, unnormalised, for display; the target's kind is looked up
// through the link itself: nothing there is Missing, any other failure (a loop, a file used as
// a folder, no permission) is the error.
std::variant<EntryKind, std::error_code> classify_entry(const std::filesystem::path& path);

// The display text of a resolved link target; bytes that are not UTF-8 become U+FFFD.
std::string link_target_text(const std::filesystem::path& target);

// Whether `path` is an entry of the wanted kind (a folder when `want_folder`, else a file),
// directly or through a link. A link to nothing is an error "links to a missing target: ...".
struct EntryProbeError {
  std::string text;
};
std::variant<bool, EntryProbeError> entry_is_dir(const std::filesystem::path& path,
                                                 bool want_folder);

// Whether anything (a link counts as itself) is at `path`.
tl::expected<bool, std::error_code> entry_exists(const std::filesystem::path& path);

// Whether two names denote one file: same device and inode, read without following a final
// link. False when either is missing.
tl::expected<bool, std::error_code> same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether folder/name is a regular file, judged without following a link: false when nothing is
// there; an Io error when something else is (a folder, a link) or its metadata cannot be read.
error::Result<bool> regular_file_state(const std::filesystem::path& folder, std::string_view name);

// Renames `from` to `to` only when nothing is at `to` (file_exists otherwise); a plain rename
// would silently replace a file, or an empty folder, that appeared there.
std::error_code rename_no_replace(const std::filesystem::path& from,
                                  const std::filesystem::path& to);

}  // namespace quarnel::platform
