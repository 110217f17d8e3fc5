#include "mods/modpack/export/collect.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <set>

#include "instances/paths/tree_listing.hpp"
#include "network/digest.hpp"
#include "platform/fs_entry.hpp"
#include "util/lossy_utf8.hpp"

namespace quarnel::mods::modpack {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

bool carried(const instances::DirEntryInfo& e) {
  return e.kind == instances::DirEntryKind::Dir || e.kind == instances::DirEntryKind::File;
}

// `name` with " (n)" before a file's extension (a leading dot is no extension), after a folder's.
std::string numbered(std::string_view name, bool file, int n) {
  std::size_t cut = file ? name.rfind('.') : std::string_view::npos;
  if (cut == std::string_view::npos || cut == 0) cut = name.size();
  return fmt::format("{} ({}){}", name.substr(0, cut), n, name.substr(cut));
}

// Depth first: a folder's files follow at its place in its parent's listing, sorted by name so
// the same folder always gives the same archive. A name that is not UTF-8 is carried with each
// bad byte as U+FFFD, the file still read from its real name; as two such names can become one
// (or a real name), the first free of " (2)", " (3)"… is added to it, real names kept as they are.
Result<void> walk_folder(const fs::path& folder, const std::string& prefix,
                         std::vector<instances::ExportEntry>& out) {
  auto entries = instances::read_dir_entries(folder, false, true);
  if (!entries) return error::fail(v::Io{.path = folder.string(), .details = entries.error().message});
  std::set<std::string> taken;
  for (const auto& e : *entries)
    if (carried(e) && util::lossy_utf8(e.name) == e.name) taken.insert(e.name);
  for (const auto& e : *entries) {
    if (!carried(e)) continue;
    const std::string text = util::lossy_utf8(e.name);
    std::string shown = text;
    if (text != e.name) {
      const bool file = e.kind == instances::DirEntryKind::File;
      for (int n = 2; taken.contains(shown); ++n) shown = numbered(text, file, n);
      taken.insert(shown);
    }
    const std::string name = prefix + "/" + shown;
    if (e.kind == instances::DirEntryKind::Dir) {
      if (auto walked = walk_folder(folder / e.name, name, out); !walked) return walked;
    } else if (e.kind == instances::DirEntryKind::File) {
      out.push_back({.name = name, .source = folder / e.name});
    }
  }
  return {};
}

}  // namespace

Result<std::vector<instances::ExportEntry>> collect_override_entries(const fs::path& folder,
                                                                     std::string_view prefix) {
  std::vector<instances::ExportEntry> out;
  const auto probed = platform::entry_is_dir(folder, true);
  if (const auto* err = std::get_if<platform::EntryProbeError>(&probed))
    return error::fail(v::Io{.path = folder.string(), .details = err->text});
  if (!std::get<bool>(probed)) return out;
  if (auto walked = walk_folder(folder, std::string(prefix), out); !walked) return error::fail(std::move(walked.error()));
  return out;
}

Result<FileDigests> hash_export_jar(const fs::path& jar) {
  const auto failure = [&jar](int err) {
    return error::fail(v::Io{.path = jar.string(),
                             .details = platform::os_error_text(std::error_code(err, std::generic_category()))});
  };
  const int fd = ::open(jar.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure(errno);
  constexpr std::size_t kBlock = 256 * 1024;
  const std::unique_ptr<char[]> block(new char[kBlock]);
  network::Hasher sha1(network::DigestKind::Sha1);
  network::Hasher sha512(network::DigestKind::Sha512);
  FileDigests out;
  for (;;) {
    const ssize_t n = ::read(fd, block.get(), kBlock);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return failure(err);
    }
    const std::string_view bytes(block.get(), static_cast<std::size_t>(n));
    sha1.update(bytes);
    sha512.update(bytes);
    out.size += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  out.sha1 = sha1.finish_hex();
  out.sha512 = sha512.finish_hex();
  return out;
}

}  // namespace quarnel::mods::modpack
