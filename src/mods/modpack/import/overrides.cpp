#include "mods/modpack/import/overrides.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>

#include "diag/diag.hpp"
#include "mods/modpack/catalogue_reads.hpp"
#include "mods/modpack/import/pack_read.hpp"
#include "mods/store.hpp"
#include "network/digest.hpp"
#include "util/ascii.hpp"
#include "util/write_all.hpp"

namespace quarnel::mods::modpack {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

constexpr std::string_view kClientPrefix = "client-overrides/";
constexpr std::string_view kCommonPrefix = "overrides/";
constexpr std::uint32_t kLinkType = 0120000;
constexpr std::uint32_t kTypeMask = 0170000;

std::error_code os_error_now() { return {errno, std::generic_category()}; }

// The parts a path reader sees: empty and "." parts dropped.
std::vector<std::string_view> path_parts(std::string_view path) {
  auto parts = split_at_slashes(path);
  std::erase_if(parts, [](std::string_view part) { return part.empty() || part == "."; });
  return parts;
}

bool lies_inside(const fs::path& root, const fs::path& path) {
  const auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  return r == root.end();
}

Error override_escape(std::string_view rel) { return v::ModpackOverridesPathEscape{.entry = std::string(rel)}; }

// `rel_dir` under the canonical `root`, made part by part; a link on the way must stay inside.
// The answer is the folder's canonical path.
Result<fs::path> folder_inside(const fs::path& root, std::string_view rel_dir, std::string_view entry) {
  fs::path at = root;
  for (const auto part : path_parts(rel_dir)) {
    at /= std::string(part);
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) return error::fail(error::io_error(at.string(), os_error_now()));
      if (::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST)
        return error::fail(error::io_error(at.string(), os_error_now()));
      if (::lstat(at.c_str(), &st) != 0) return error::fail(error::io_error(at.string(), os_error_now()));
    }
    if (S_ISLNK(st.st_mode)) {
      std::error_code ec;
      const fs::path real = fs::canonical(at, ec);
      if (ec) return error::fail(error::io_error(at.string(), ec));
      if (!lies_inside(root, real)) return error::fail(override_escape(entry));
      at = real;
      if (::stat(at.c_str(), &st) != 0) return error::fail(error::io_error(at.string(), os_error_now()));
    }
    if (!S_ISDIR(st.st_mode))
      return error::fail(error::io_error(at.string(), std::make_error_code(std::errc::not_a_directory)));
  }
  return at;
}

// The folders entries go to, each checked once to lie inside the game folder; the last one a
// file went to stays open, as a pack's entries come folder by folder.
class Folders {
 public:
  explicit Folders(fs::path root) : root_(std::move(root)) {}
  ~Folders() {
    if (fd_ >= 0) ::close(fd_);
  }
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;

  Result<const fs::path*> check(const std::string& rel_dir, std::string_view entry) {
    auto known = checked_.find(rel_dir);
    if (known == checked_.end()) {
      auto made = folder_inside(root_, rel_dir, entry);
      if (!made) return error::fail(std::move(made.error()));
      known = checked_.emplace(rel_dir, std::move(*made)).first;
    }
    return &known->second;
  }

  // The folder open, and its canonical path.
  Result<std::pair<int, const fs::path*>> open(const std::string& rel_dir, std::string_view entry) {
    auto folder = check(rel_dir, entry);
    if (!folder) return error::fail(std::move(folder.error()));
    if (fd_ < 0 || open_ != *folder) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = ::open((*folder)->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd_ < 0) return error::fail(error::io_error((*folder)->string(), os_error_now()));
      open_ = *folder;
    }
    return std::pair{fd_, *folder};
  }

  // Every folder checked, with the folders above it up to the game folder: all may hold new
  // entries.
  std::vector<fs::path> to_flush() const {
    std::set<fs::path> out{root_};
    for (const auto& [rel, folder] : checked_)
      for (fs::path at = folder; at != root_ && lies_inside(root_, at); at = at.parent_path())
        if (!out.insert(at).second) break;
    return {out.begin(), out.end()};
  }

 private:
  fs::path root_;
  std::map<std::string, fs::path> checked_;
  const fs::path* open_ = nullptr;
  int fd_ = -1;
};

// A world folder with content, or one that is no plain folder, is kept as it is.
enum class WorldState { Absent, Empty, Taken, Unknown };
WorldState world_state(const fs::path& folder, std::string& failure) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno == ENOENT) return WorldState::Absent;
    failure = os_error_now().message();
    return WorldState::Unknown;
  }
  if (!S_ISDIR(st.st_mode)) return WorldState::Taken;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    failure = os_error_now().message();
    return WorldState::Unknown;
  }
  WorldState state = WorldState::Empty;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    state = WorldState::Taken;
    break;
  }
  if (state == WorldState::Empty && errno != 0) state = WorldState::Taken;
  ::closedir(dir);
  return state;
}

}  // namespace

std::vector<OverrideEntry> list_override_entries(const util::MemoryZip& zip) {
  std::vector<OverrideEntry> client, common;
  std::set<std::string> client_paths;
  const std::uint64_t count = zip.count();
  for (std::uint64_t i = 0; i < count; ++i) {
    auto name = zip.name_at(i);
    if (!name) continue;
    const std::string text = util::zip_name_text(*name);
    if (text.starts_with(kClientPrefix) && text.size() > kClientPrefix.size()) {
      client.push_back({i, text.substr(kClientPrefix.size())});
      client_paths.insert(client.back().rel_path);
    } else if (text.starts_with(kCommonPrefix) && text.size() > kCommonPrefix.size()) {
      common.push_back({i, text.substr(kCommonPrefix.size())});
    }
  }
  for (auto& entry : common)
    if (!client_paths.contains(entry.rel_path)) client.push_back(std::move(entry));
  return client;
}

std::optional<WorldKey> override_world_key(std::string_view rel_path) {
  const auto parts = path_parts(rel_path);
  if (parts.size() < 2 || parts[0] == ".." || parts[1] == "..") return std::nullopt;
  std::string_view first = parts[0];
  while (!first.empty() && (first.back() == '.' || first.back() == ' ')) first.remove_suffix(1);
  if (first.empty() || !util::ascii_iequals(first, "saves")) return std::nullopt;
  return WorldKey{std::string(parts[0]), std::string(parts[1])};
}

std::set<WorldKey> existing_override_worlds(const util::MemoryZip& zip, const fs::path& game_dir) {
  std::set<WorldKey> skip, seen;
  std::vector<std::string> existing;
  for (const auto& entry : list_override_entries(zip)) {
    const auto key = override_world_key(entry.rel_path);
    if (!key || !seen.insert(*key).second) continue;
    const fs::path folder = game_dir / key->first / key->second;
    std::string failure;
    switch (world_state(folder, failure)) {
      case WorldState::Absent:
      case WorldState::Empty: break;
      case WorldState::Unknown:
        diag::write(fmt::format("[modpack::overrides] could not check {} ({}); that world is left untouched",
                                folder.string(), failure));
        skip.insert(*key);
        break;
      case WorldState::Taken:
        skip.insert(*key);
        existing.push_back(key->first + "/" + key->second);
        break;
    }
  }
  if (!existing.empty()) {
    std::sort(existing.begin(), existing.end());
    diag::write(fmt::format("[modpack::overrides] these worlds already exist and are left as they are: {}",
                            fmt::join(existing, ", ")));
  }
  return skip;
}

bool is_pack_content_path(std::string_view rel) {
  if (rel.starts_with("mods/")) return rel.ends_with(".jar") || rel.ends_with(".jar.disabled");
  for (const std::string_view folder : {"resourcepacks/", "shaderpacks/"}) {
    if (!rel.starts_with(folder)) continue;
    const auto name = rel.substr(folder.size());
    return !name.empty() && name.find('/') == std::string_view::npos &&
           (name.ends_with(".zip") || name.ends_with(".zip.disabled"));
  }
  return false;
}

Result<ExtractedOverrides> extract_overrides(util::MemoryZip& zip, const fs::path& game_dir,
                                             const std::set<WorldKey>& skip_worlds,
                                             std::span<const std::string> shared_paths,
                                             const OverridesProgress& progress, OverrideCaps caps) {
  std::error_code ec;
  fs::create_directories(game_dir, ec);
  if (ec) return error::fail(error::io_error(game_dir.string(), ec));
  const fs::path root = fs::canonical(game_dir, ec);
  if (ec) return error::fail(error::io_error(game_dir.string(), ec));

  const auto entries = list_override_entries(zip);
  const auto total = static_cast<std::uint32_t>(std::min<std::size_t>(entries.size(), UINT32_MAX));
  if (progress) progress(0, total);
  ExtractedOverrides out;
  std::uint64_t written_total = 0;
  Folders folders(root);
  std::vector<fs::path> to_flush;

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    const std::string& rel = entry.rel_path;
    auto handled = [&]() -> Result<void> {
      const auto stat = zip.stat_at(entry.index);
      if (!stat) return error::fail(v::ModpackInvalidArchive{.details = "entry " + rel + " cannot be read"});
      if (stat->unix_mode && (*stat->unix_mode & kTypeMask) == kLinkType) return error::fail(override_escape(rel));
      if (is_unsafe_install_path(rel)) return error::fail(override_escape(rel));
      if (const auto key = override_world_key(rel); key && skip_worlds.contains(*key)) return {};
      if (std::any_of(shared_paths.begin(), shared_paths.end(),
                      [&](const std::string& p) { return util::ascii_iequals(p, rel); })) {
        out.skipped.push_back({rel, static_cast<double>(stat->size), SkipReason::Synced});
        return {};
      }
      if (rel.ends_with('/')) {
        auto folder = folders.check(rel, rel);
        if (!folder) return error::fail(std::move(folder.error()));
        return {};
      }
      if (stat->size > caps.per_file) {
        out.skipped.push_back({rel, static_cast<double>(stat->size), SkipReason::Size});
        return {};
      }
      const auto slash = rel.rfind('/');
      const std::string file_name = slash == std::string::npos ? rel : rel.substr(slash + 1);
      auto folder = folders.open(slash == std::string::npos ? std::string() : rel.substr(0, slash), rel);
      if (!folder) return error::fail(std::move(folder.error()));
      const auto [dir_fd, dir] = *folder;
      const fs::path dest = *dir / file_name;
      UnpublishedFile file;
      if (const auto failed = begin_unpublished_file(dir_fd, file_name, file))
        return error::fail(error::io_error(dest.string(), failed));
      const bool tracked = is_pack_content_path(rel);
      network::Hasher sha1(network::DigestKind::Sha1);
      std::error_code write_error;
      auto read = zip.stream_index(entry.index, caps.per_file, [&](std::string_view piece) {
        if (!util::write_all(file.fd, piece)) {
          write_error = os_error_now();
          return false;
        }
        if (tracked) sha1.update(piece);
        return true;
      });
      const std::uint64_t total_after =
          !read ? written_total
                : *read > std::numeric_limits<std::uint64_t>::max() - written_total
                      ? std::numeric_limits<std::uint64_t>::max()
                      : written_total + *read;
      if (write_error || !read || total_after > caps.total) drop_unpublished_file(dir_fd, file);
      if (write_error) return error::fail(error::io_error(dest.string(), write_error));
      if (!read && read.error().kind == util::MemoryZip::ReadFailure::Kind::OverCap) {
        out.skipped.push_back({rel, static_cast<double>(caps.per_file + 1), SkipReason::Size});
        return {};
      }
      if (!read) return error::fail(error::io_failure(rel, std::move(read.error().message)));
      written_total = total_after;
      if (written_total > caps.total)
        return error::fail(v::ModpackOverridesTooLarge{.entry = "<aggregate>",
                                                       .size = static_cast<double>(written_total),
                                                       .cap = static_cast<double>(caps.total)});
      if (const auto failed = publish_file(dir_fd, file_name, file))
        return error::fail(error::io_error(dest.string(), failed));
      to_flush.push_back(dest);
      if (tracked) out.written.push_back({rel, file_name, sha1.finish_hex(), *read});
      return {};
    }();
    if (!handled) return error::fail(std::move(handled.error()));
    if (progress) progress(static_cast<std::uint32_t>(i + 1), total);
  }
  // One flush at the end rather than one per file: an interrupted extraction is redone whole.
  if (auto flushed = flush_to_disk(to_flush, folders.to_flush()); !flushed)
    return error::fail(std::move(flushed.error()));
  return out;
}

}  // namespace quarnel::mods::modpack
