#include "versions/assets.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>
#include <mutex>
#include <vector>

#include "instances/instance_file.hpp"
#include "network/digest.hpp"
#include "network/download.hpp"
#include "platform/tree_walk.hpp"
#include "util/debug_text.hpp"
#include "util/safe_id.hpp"
#include "versions/bounded.hpp"
#include "versions/endpoints.hpp"
#include "versions/log.hpp"
#include "versions/paths.hpp"
#include "versions/progress.hpp"
#include "versions/real_folder.hpp"
#include "versions/strict_json.hpp"

namespace quarnel::versions {

namespace fs = std::filesystem;

namespace {

// One stored object and every logical name that shares it.
struct ObjectJob {
  std::string hash;
  std::uint64_t size = 0;
  std::vector<std::string> names;
};

void log_unsafe_name(std::string_view name) {
  std::string line = "assets: skipping unsafe logical asset path ";
  util::debug_write(line, name);
  log_line(line);
}

// An open folder the copies of a run go into; `path` names it in messages.
struct CopyTarget {
  FolderFd dir;
  fs::path path;
};

// The target and every folder on the way to it real folders, none a link: below the assets
// folder for its virtual copies, below the game folder for its resources.
Result<CopyTarget> open_copy_target(const fs::path& assets_dir, const fs::path& target) {
  const fs::path in_assets = target.lexically_relative(assets_dir);
  const bool under_assets = !in_assets.empty() && *in_assets.begin() != ".." && in_assets != ".";
  auto dir = under_assets ? open_real_folder(assets_dir, in_assets)
                          : open_real_folder(target.parent_path(), target.filename());
  if (!dir) return error::fail(error::io_error(target.string(), dir.error()));
  return CopyTarget{std::move(*dir), target};
}

// What the file system cannot hold at a name: one too long, a file where a folder goes, a folder
// where the copy goes. The name is skipped, as an unsafe one is.
bool unmakeable(const std::error_code& ec) {
  return ec == std::errc::filename_too_long || ec == std::errc::not_a_directory ||
         ec == std::errc::is_a_directory;
}

void log_unmakeable_name(std::string_view name, const std::error_code& ec) {
  std::string line = "assets: skipping logical asset path ";
  util::debug_write(line, name);
  line += " that cannot be made here (" + ec.message() + ")";
  log_line(line);
}

// The deepest copy target lies four levels below the data root (instances/<id>/.minecraft/
// resources): a name of more levels than this would reach below the walks' bound, and the data
// root could neither be measured nor the chain be removed.
constexpr std::size_t kMaxNameDepth = platform::kMaxTreeDepth - 8;

std::size_t levels(const fs::path& rel) {
  std::size_t n = 0;
  for (auto it = rel.begin(); it != rel.end(); ++it) ++n;
  return n;
}

enum class Copy { Current, Made, Skipped };

// The object copied to `rel` under the target unless a file of its length is there; a link on
// the way or at the copy is replaced, never written through.
Result<Copy> copy_if_stale(const fs::path& object, const CopyTarget& target, const fs::path& rel,
                           std::string_view name) {
  const fs::path copy = target.path / rel;
  const auto skipped = [&](const std::error_code& ec) {
    log_unmakeable_name(name, ec);
    return Copy::Skipped;
  };
  if (levels(rel) > kMaxNameDepth) return skipped(std::make_error_code(std::errc::filename_too_long));
  auto dir = open_real_folder(target.dir.get(), rel.parent_path());
  if (!dir) {
    if (unmakeable(dir.error())) return skipped(dir.error());
    return error::fail(error::io_error(copy.parent_path().string(), dir.error()));
  }
  const std::string leaf = rel.filename().string();
  struct stat want {};
  struct stat have {};
  if (::stat(object.c_str(), &want) == 0 &&
      ::fstatat(dir->get(), leaf.c_str(), &have, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(have.st_mode) && have.st_size == want.st_size)
    return Copy::Current;
  const int from = ::open(object.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0)
    return error::fail(error::io_error(copy.string(), {errno, std::generic_category()}));
  const std::error_code ec = replace_with_copy(dir->get(), leaf.c_str(), from);
  ::close(from);
  if (!ec) return Copy::Made;
  if (unmakeable(ec)) return skipped(ec);
  return error::fail(error::io_error(copy.string(), ec));
}

// Steps through an index in its common shape; each step answers false once the text leaves it.
class PlainCursor {
 public:
  explicit PlainCursor(std::string_view text) : at_(text.data()), end_(at_ + text.size()) {}

  bool at_end() {
    skip_space();
    return at_ == end_;
  }
  bool take(char c) {
    skip_space();
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }
  // ASCII from the space up, without escapes.
  bool string(std::string_view& out) {
    if (!take('"')) return false;
    const char* start = at_;
    for (; at_ != end_ && *at_ != '"'; ++at_) {
      const auto c = static_cast<unsigned char>(*at_);
      if (c < 0x20 || c >= 0x80 || c == '\\') return false;
    }
    if (at_ == end_) return false;
    out = std::string_view(start, static_cast<std::size_t>(at_ - start));
    ++at_;
    return true;
  }
  // Decimal digits without a leading zero that fit 64 bits; a sign, fraction or exponent leaves
  // the shape at the next step.
  bool digits(std::uint64_t& out) {
    skip_space();
    const char* start = at_;
    std::uint64_t value = 0;
    for (; at_ != end_ && *at_ >= '0' && *at_ <= '9'; ++at_) {
      const auto d = static_cast<std::uint64_t>(*at_ - '0');
      if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
      value = value * 10 + d;
    }
    if (at_ == start || (at_ - start > 1 && *start == '0')) return false;
    out = value;
    return true;
  }
  bool boolean(bool& out) {
    skip_space();
    for (const std::string_view word : {"true", "false"}) {
      if (static_cast<std::size_t>(end_ - at_) >= word.size() &&
          std::string_view(at_, word.size()) == word) {
        at_ += word.size();
        out = word.size() == 4;
        return true;
      }
    }
    return false;
  }

 private:
  void skip_space() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }

  const char* at_;
  const char* end_;
};

// `{"hash": "...", "size": N}` in either order, nothing else.
bool read_plain_object(PlainCursor& in, AssetObject& out) {
  if (!in.take('{')) return false;
  bool hash = false, size = false;
  do {
    std::string_view key, value;
    if (!in.string(key) || !in.take(':')) return false;
    if (key == "hash" && !hash) {
      if (!in.string(value)) return false;
      out.hash = value;
      hash = true;
    } else if (key == "size" && !size) {
      if (!in.digits(out.size)) return false;
      size = true;
    } else {
      return false;
    }
  } while (in.take(','));
  return in.take('}') && hash && size;
}

bool read_plain_objects(PlainCursor& in, std::map<std::string, AssetObject>& out) {
  if (!in.take('{')) return false;
  if (in.take('}')) return true;
  do {
    std::string_view name;
    if (!in.string(name) || !in.take(':')) return false;
    const std::size_t before = out.size();
    // Indexes list their names in order, so the hint is nearly always right.
    auto it = out.emplace_hint(out.end(), std::string(name), AssetObject{});
    if (out.size() == before) return false;  // a name twice: the general reader says where
    if (!read_plain_object(in, it->second)) return false;
  } while (in.take(','));
  return in.take('}');
}

}  // namespace

std::optional<AssetIndex> read_plain_asset_index(std::string_view text) {
  PlainCursor in(text);
  AssetIndex index;
  bool objects = false, resources = false, is_virtual = false;
  if (!in.take('{')) return std::nullopt;
  do {
    std::string_view key;
    if (!in.string(key) || !in.take(':')) return std::nullopt;
    bool read = false;
    if (key == "objects" && !objects) {
      read = objects = read_plain_objects(in, index.objects);
    } else if (key == "map_to_resources" && !resources) {
      read = resources = in.boolean(index.map_to_resources);
    } else if (key == "virtual" && !is_virtual) {
      read = is_virtual = in.boolean(index.is_virtual);
    }
    if (!read) return std::nullopt;
  } while (in.take(','));
  if (!in.take('}') || !objects || !in.at_end()) return std::nullopt;
  return index;
}

tl::expected<AssetIndex, std::string> parse_asset_index(std::string_view text) {
  // The general reader builds a tree of the whole text and notes where every value sits, several
  // times the work of reading the common shape directly; whatever leaves that shape (escapes,
  // a name twice, a fault) goes to it, so what is accepted and every message stay its own.
  if (auto plain = read_plain_asset_index(text)) return std::move(*plain);
  return read_strict<AssetIndex>(text);
}

std::optional<fs::path> sanitize_logical_asset_path(std::string_view logical) {
  return sanitize_relative(logical);
}

Result<AssetIndex> read_asset_index(const fs::path& assets_dir, const std::string& id) {
  auto path = child_inside(assets_dir / "indexes", id + ".json", "<assets_dir>");
  if (!path || !util::is_safe_folder_name(id)) return error::fail(outside_error(id, "<assets_dir>"));
  std::string text;
  if (const auto ec = instances::read_file_bytes(*path, text))
    return error::fail(error::io_failure(*path, ec.message()));
  auto index = parse_asset_index(text);
  if (!index) return error::fail(error::io_failure(*path, "parse: " + index.error()));
  return std::move(*index);
}

std::optional<fs::path> legacy_assets_dir(const fs::path& assets_dir, const std::string& id,
                                          const AssetIndex& index,
                                          const std::optional<fs::path>& game_dir) {
  // map_to_resources wins when both are set.
  if (index.map_to_resources) {
    if (!game_dir) return std::nullopt;
    return *game_dir / "resources";
  }
  if (index.is_virtual) return assets_dir / "virtual" / id;
  return std::nullopt;
}

Result<std::size_t> copy_legacy_assets(const fs::path& assets_dir, const AssetIndex& index,
                                       const fs::path& target) {
  const fs::path objects = assets_dir / "objects";
  std::size_t copied = 0;
  if (index.objects.empty()) return copied;
  auto into = open_copy_target(assets_dir, target);
  if (!into) return error::fail(std::move(into.error()));
  for (const auto& [name, object] : index.objects) {
    if (!is_sha1_hex(object.hash)) continue;
    const auto rel = sanitize_logical_asset_path(name);
    if (!rel) {
      log_unsafe_name(name);
      continue;
    }
    const fs::path file = objects / object.hash.substr(0, 2) / object.hash;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) continue;
    auto r = copy_if_stale(file, *into, *rel, name);
    if (!r) return error::fail(std::move(r.error()));
    copied += *r == Copy::Made ? 1 : 0;
  }
  if (copied > 0) log_line(fmt::format("assets: copied {} object(s) to {}", copied, target.string()));
  return copied;
}

std::string asset_object_url(std::string_view hash) {
  return fmt::format("{}/{}/{}", kAssetObjectBase, hash.substr(0, 2), hash);
}

Result<void> install_assets(core::App& app, const std::string& version_id, const AssetIndexRef& ref,
                            const std::optional<fs::path>& game_dir,
                            std::atomic<std::uint64_t>& bytes) {
  const fs::path assets = app.data_root().assets_dir();
  auto index_path = child_inside(assets / "indexes", ref.id + ".json", "<assets_dir>");
  if (!index_path || !util::is_safe_folder_name(ref.id))
    return error::fail(outside_error(ref.id, "<assets_dir>"));
  const fs::path objects = assets / "objects";

  auto stored = network::file_sha1(*index_path);
  if (!stored || *stored != ref.sha1) {
    if (auto r =
            network::download_with_progress(app.events(), ref.url, *index_path, ref.sha1, "assets");
        !r)
      return error::fail(std::move(r.error()));
  }
  // The text is let go once read, before thousands of downloads start.
  auto index = read_asset_index(assets, ref.id);
  if (!index) return error::fail(std::move(index.error()));

  const std::optional<fs::path> target = legacy_assets_dir(assets, ref.id, *index, game_dir);
  if (index->map_to_resources && !game_dir) {
    log_line(fmt::format(
        "assets: index {} is map_to_resources but no game_dir was supplied \u2014 skipping "
        "per-instance resources mirror (legacy 1.7.3\u20131.7.9)",
        ref.id));
  }

  // One fetch per distinct hash, so no object file is ever written by two fetches of one run.
  std::vector<ObjectJob> jobs;
  std::map<std::string, std::size_t> by_hash;
  for (const auto& [name, object] : index->objects) {
    if (!is_sha1_hex(object.hash)) {
      return error::fail(error::variants::Io{
          .path = index_path->string(),
          .details = fmt::format("asset {} has an unusable hash {}", name, object.hash)});
    }
    auto [it, inserted] = by_hash.emplace(object.hash, jobs.size());
    if (inserted) jobs.push_back({object.hash, object.size, {}});
    jobs[it->second].names.push_back(name);
  }
  std::optional<CopyTarget> copies;
  if (target && !jobs.empty()) {
    auto opened = open_copy_target(assets, *target);
    if (!opened) return error::fail(std::move(opened.error()));
    copies = std::move(*opened);
  }
  const auto total = static_cast<std::uint32_t>(index->objects.size());
  // The jobs hold every name and hash from here on; the index is not kept beside them.
  by_hash.clear();
  index->objects.clear();
  std::atomic<std::uint32_t> finished{0};
  std::mutex emit_mutex;
  const auto object_file = [&](const ObjectJob& job) {
    return objects / job.hash.substr(0, 2) / job.hash;
  };
  // Copies and progress once the object is in place; `added` its bytes when this run fetched it.
  const auto placed = [&](const ObjectJob& job, std::uint64_t added) -> Result<void> {
    const fs::path file = object_file(job);
    for (std::size_t n = 0; n < job.names.size(); ++n) {
      const std::string& name = job.names[n];
      if (copies) {
        if (auto rel = sanitize_logical_asset_path(name)) {
          if (auto r = copy_if_stale(file, *copies, *rel, name); !r)
            return error::fail(std::move(r.error()));
        } else {
          log_unsafe_name(name);
        }
      }
      // The object's bytes count once, with its first name.
      std::lock_guard lock(emit_mutex);
      const std::uint32_t done = ++finished;
      const std::uint64_t sum = bytes += (n == 0 ? added : 0);
      emit_install_phase(app, version_id, InstallPhase::Assets, done, total,
                         static_cast<double>(sum));
    }
    return {};
  };
  const network::ProgressSink progress = network::progress_events(app.events());
  // Stored objects are read relative to their folder, as verify does; with no folder yet there
  // is none to reuse, and a fresh install reads nothing before it downloads.
  const int objects_fd = ::open(objects.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  auto done = network::download_files(
      jobs.size(), kMaxParallelFiles, "assets",
      [&](std::size_t i) -> Result<std::optional<network::FileDownload>> {
        const ObjectJob& job = jobs[i];
        if (objects_fd >= 0) {
          const std::string name = job.hash.substr(0, 2) + "/" + job.hash;
          if (auto digest = network::file_sha1_at(objects_fd, name.c_str());
              digest && *digest == job.hash) {
            if (auto r = placed(job, 0); !r) return error::fail(std::move(r.error()));
            return std::optional<network::FileDownload>();
          }
        }
        fs::path file = object_file(job);
        return std::optional<network::FileDownload>(network::FileDownload{
            asset_object_url(job.hash), std::move(file), {network::DigestKind::Sha1, job.hash}});
      },
      [&](std::size_t i) { return placed(jobs[i], jobs[i].size); }, progress);
  if (objects_fd >= 0) ::close(objects_fd);
  return done;
}

}  // namespace quarnel::versions
