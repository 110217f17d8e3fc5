#include "mods/modpack/export/collect.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "instances/paths/tree_listing.hpp"
#include "network/digest.hpp"
#include "platform/fs_entry.hpp"

namespace quarnel::mods::modpack {

namespace fs = std::filesystem;
namespace v = error::variants;

Result<std::vector<instances::ExportEntry>> collect_override_entries(const fs::path& folder,
                                                                     std::string_view prefix) {
  std::vector<instances::ExportEntry> out;
  const auto probed = platform::entry_is_dir(folder, true);
  if (const auto* err = std::get_if<platform::EntryProbeError>(&probed))
    return error::fail(v::Io{.path = folder.string(), .details = err->text});
  if (!std::get<bool>(probed)) return out;
  instances::TreeListing listing;
  if (auto walked = instances::walk_tree_files(folder, prefix, listing); !walked)
    return error::fail(v::Io{.path = folder.string(), .details = walked.error().message});
  out.reserve(listing.files.size());
  for (auto& file : listing.files) {
    fs::path source = instances::join_rel(folder, std::string_view(file.rel).substr(prefix.size()));
    out.push_back({.name = std::move(file.rel), .source = std::move(source)});
  }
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
