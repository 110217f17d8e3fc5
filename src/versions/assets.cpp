#include "versions/assets.hpp"

#include <mutex>
#include <vector>

#include "instances/instance_file.hpp"
#include "network/digest.hpp"
#include "network/download.hpp"
#include "util/debug_text.hpp"
#include "util/safe_id.hpp"
#include "versions/bounded.hpp"
#include "versions/endpoints.hpp"
#include "versions/log.hpp"
#include "versions/paths.hpp"
#include "versions/progress.hpp"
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

Result<void> copy_if_stale(const fs::path& object, const fs::path& copy) {
  std::error_code ec1, ec2;
  const auto a = fs::file_size(object, ec1);
  const auto b = fs::file_size(copy, ec2);
  if (!ec1 && !ec2 && a == b) return {};
  std::error_code ec;
  fs::create_directories(copy.parent_path(), ec);
  if (ec) return error::fail(error::io_failure(copy.parent_path(), ec.message()));
  fs::copy_file(object, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) return error::fail(error::io_failure(copy, ec.message()));
  return {};
}

}  // namespace

tl::expected<AssetIndex, std::string> parse_asset_index(std::string_view text) {
  return read_strict<AssetIndex>(text);
}

std::optional<fs::path> sanitize_logical_asset_path(std::string_view logical) {
  return sanitize_relative(logical);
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
  tl::expected<AssetIndex, std::string> index;
  {
    // The text is let go once read, before thousands of downloads start.
    std::string text;
    if (const auto ec = instances::read_file_bytes(*index_path, text))
      return error::fail(error::io_failure(*index_path, ec.message()));
    index = parse_asset_index(text);
  }
  if (!index) return error::fail(error::io_failure(*index_path, "parse: " + index.error()));

  std::optional<fs::path> target;
  if (index->map_to_resources) {
    if (game_dir) {
      target = *game_dir / "resources";
    } else {
      log_line(fmt::format(
          "assets: index {} is map_to_resources but no game_dir was supplied \u2014 skipping "
          "per-instance resources mirror (legacy 1.7.3\u20131.7.9)",
          ref.id));
    }
  } else if (index->is_virtual) {
    target = assets / "virtual" / ref.id;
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
  const auto total = static_cast<std::uint32_t>(index->objects.size());
  // The jobs hold every name and hash from here on; the index is not kept beside them.
  by_hash.clear();
  index->objects.clear();
  std::atomic<std::uint32_t> finished{0};
  std::mutex emit_mutex;
  return run_bounded(jobs.size(), kMaxParallelFiles, [&](std::size_t i) -> Result<void> {
    const ObjectJob& job = jobs[i];
    const fs::path file = objects / job.hash.substr(0, 2) / job.hash;
    std::uint64_t added = 0;
    auto digest = network::file_sha1(file);
    if (!digest || *digest != job.hash) {
      if (auto r = network::download_with_progress(app.events(), asset_object_url(job.hash), file,
                                                   job.hash, "assets");
          !r)
        return error::fail(std::move(r.error()));
      added = job.size;
    }
    for (std::size_t n = 0; n < job.names.size(); ++n) {
      const std::string& name = job.names[n];
      if (target) {
        if (auto rel = sanitize_logical_asset_path(name)) {
          if (auto r = copy_if_stale(file, *target / *rel); !r) return r;
        } else {
          std::string line = "assets: skipping unsafe logical asset path ";
          util::debug_write(line, std::string_view(name));
          log_line(line);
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
  });
}

}  // namespace quarnel::versions
