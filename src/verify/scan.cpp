/*
 * Compares what a launch version should have on disk with what is there, and turns the differences
 * into a report. The scan first builds a plan of client jar, libraries, log configuration and
 * Forge processor outputs, plus a bare list of asset hashes, and then hashes both lists in one
 * thread pool. Each thread writes only its own slot of a shared outcome array, and the slots
 * become problems and category rows after the pool has ended. The plan must therefore be complete
 * before hashing starts, since a slot's index tells which list it belongs to.
 */
#include "verify/scan.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "instances/instance_file.hpp"
#include "ipc/events.hpp"
#include "network/digest.hpp"
#include "util/parallel_for.hpp"
#include "versions/acquire.hpp"
#include "versions/assets.hpp"
#include "versions/bounded.hpp"
#include "versions/forge_hooks.hpp"
#include "versions/ids.hpp"
#include "versions/java_hooks.hpp"
#include "versions/libraries.hpp"
#include "versions/log.hpp"
#include "versions/log_config.hpp"
#include "versions/paths.hpp"

namespace quarnel::verify {

namespace fs = std::filesystem;
using versions::log_line;

namespace {

// Missing also stands for a file that cannot be read or whose path was refused, and it is the
// starting value of every slot.
enum class Outcome { Ok, Missing, Mismatch };

// A URL of nothing but white space counts as none, and so does an empty one, since all_of holds
// for an empty range. Repair takes a client or library problem without a URL as a reason for a
// full install.
std::optional<std::string> url_unless_blank(const std::string& url) {
  const bool blank =
      std::all_of(url.begin(), url.end(), [](unsigned char c) { return std::isspace(c) != 0; });
  if (blank) return std::nullopt;
  return url;
}

// The file under `root`, or none when its name would leave the folder (then it counts missing
// and is never read).
fs::path under(const fs::path& root, const std::string& rel) {
  auto p = versions::sanitize_relative(rel);
  return p ? root / *p : fs::path();
}

Outcome check(const PlannedArtifact& a) {
  if (a.path.empty()) return Outcome::Missing;
  // Opening the file tells whether it is there; no separate look-up first.
  const auto digest = hash_file_sha1(a.path);
  if (!digest) return Outcome::Missing;
  // Without a recorded digest any readable file passes; the patched Forge jar can be planned this
  // way.
  if (a.expected_sha.empty()) return Outcome::Ok;
  return *digest == a.expected_sha ? Outcome::Ok : Outcome::Mismatch;
}

// "ab/abcdef…", the object's place under the objects folder.
std::string object_rel_path(const std::string& hash) {
  // A hash shorter than two characters is used whole, because this also names assets with a
  // malformed hash when they are reported as problems.
  return (hash.size() < 2 ? hash : hash.substr(0, 2)) + '/' + hash;
}

// A hash that is not one never names a file; it counts missing and is never read.
Outcome check_asset(int objects_fd, const std::string& hash) {
  if (objects_fd < 0 || !versions::is_sha1_hex(hash)) return Outcome::Missing;
  // Two characters, a slash, 40 hex digits and the closing zero make 44 bytes; the check above is
  // what makes the fixed copy of 40 valid. A stack buffer spares an allocation for each of
  // thousands of assets.
  char rel[44];
  rel[0] = hash[0];
  rel[1] = hash[1];
  rel[2] = '/';
  std::memcpy(rel + 3, hash.data(), 40);
  rel[43] = '\0';
  const auto digest = network::file_sha1_at(objects_fd, rel);
  if (!digest) return Outcome::Missing;
  return *digest == hash ? Outcome::Ok : Outcome::Mismatch;
}

// Tells whether the managed runtime matters to this instance. A custom Java choice rules it out
// and any other explicit choice calls for it. With no choice, it is needed unless the defaults
// hold a row for the needed major: with a default for 17, a version needing 17 skips the check and
// one needing 8 does not. A record or defaults that cannot be read count as needing it.
bool jre_check_applies(core::App& app, const std::string& instance_id, std::uint32_t major) {
  const auto java = versions::java_hooks();
  auto instance = java.load_instance(app, instance_id);
  if (!instance) return true;
  if (instance->java) {
    return !std::holds_alternative<instances::JavaChoice::Custom>(instance->java->value);
  }
  auto defaults = java.read_defaults(app);
  if (!defaults) return true;
  return std::none_of(defaults->begin(), defaults->end(),
                      [major](const auto& d) { return d.major == major; });
}

}  // namespace

void send_verify_progress(core::App& app, const std::string& instance_id, VerifyPhase phase,
                          std::uint32_t done, std::uint32_t total) {
  (void)ipc::emit(app.events(), VerifyProgress{instance_id, phase, done, total, 0, std::nullopt});
}

std::optional<std::string> hash_file_sha1(const fs::path& path) {
  auto digest = network::file_sha1(path);
  if (!digest) return std::nullopt;
  return std::move(*digest);
}

tl::expected<std::vector<PlannedArtifact>, std::string> forge_output_artifacts(
    const InstallProfile& profile) {
  // The empty root keeps the processors' output paths relative, so they can be compared with the
  // libraries' paths.
  auto outputs = client_side_processors(profile, fs::path());
  if (!outputs) return tl::unexpected(outputs.error());
  std::vector<PlannedArtifact> out;
  auto add = [&out](std::string rel, std::string sha) {
    // The first entry for a path wins. Processor outputs are added before the patched jar, so a
    // digest a processor states is not replaced by the jar's empty one.
    const bool seen = std::any_of(out.begin(), out.end(),
                                  [&](const PlannedArtifact& a) { return a.rel_path == rel; });
    if (!seen)
      out.push_back(
          {std::move(rel), std::move(sha), std::nullopt, VerifyCategory::Libraries, true, {}});
  };
  for (const auto& o : *outputs) {
    std::string rel = o.path.generic_string();
    std::replace(rel.begin(), rel.end(), '\\', '/');
    add(std::move(rel), o.sha1);
  }
  // The patched jar is added only when its value is a bracketed Maven coordinate, such as
  // [net.minecraftforge:forge:1.20.1-47.2.0:client]; the brackets are cut off before it is turned
  // into a path. It gets no digest here, so only its presence is checked.
  if (auto it = profile.data.find("PATCHED"); it != profile.data.end()) {
    const std::string& v = it->second.client;
    if (v.size() >= 2 && v.front() == '[' && v.back() == ']') {
      if (auto rel = maven_artifact_path(v.substr(1, v.size() - 2))) add(*rel, "");
    }
  }
  return out;
}

Result<VerifyReport> verify_scan(core::App& app, const std::string& instance_id,
                                 const std::string& version_id) {
  send_verify_progress(app, instance_id, VerifyPhase::Manifest, 0, 1);
  VerifyReport report;
  report.instance_id = instance_id;
  report.effective_version_id = version_id;
  auto record = versions::install_version_json_boxed(app, version_id);
  if (!record) {
    // Without the version JSON nothing else can be planned, so the report names that one problem
    // and is returned as a success, not an error, for repair to act on.
    report.categories = {{VerifyCategory::ProfileJson, 1, 0, 1, 0, 0}};
    report.problems = {{VerifyCategory::ProfileJson, version_id + ".json", "", std::nullopt,
                        ArtifactStatus::Missing}};
    report.manifest_recoverable = true;
    return report;
  }
  const auto& root = app.data_root();
  const fs::path versions_dir = root.versions_dir();
  const fs::path libraries_dir = root.libraries_dir();
  const fs::path objects_dir = root.assets_dir() / "objects";
  const auto parts = versions::loader_id_mc_version(version_id);
  // A loader version runs on the client jar of its Minecraft version: a Forge id for 1.20.1 plans
  // 1.20.1/1.20.1.jar.
  const std::string mc = parts ? parts->mc_version : version_id;

  std::vector<PlannedArtifact> plan;
  {
    PlannedArtifact client;
    client.rel_path = fmt::format("{}/{}.jar", mc, mc);
    // A record without downloads leaves digest and URL empty: any readable jar passes, and a
    // missing one sends repair to a full install.
    if (record->downloads) {
      client.expected_sha = record->downloads->client.sha1;
      client.url = url_unless_blank(record->downloads->client.url);
    }
    client.path = versions::child_inside(versions_dir, mc, "<versions_dir>")
                      ? under(versions_dir, client.rel_path)
                      : fs::path();
    plan.push_back(std::move(client));
  }
  const auto host = versions::host_platform();
  for (const auto& library : record->libraries) {
    // Such an entry has no download record and an empty URL, so it gives nothing to compare with;
    // what the processors build is planned from the installer below.
    if (!library.downloads && library.url && library.url->empty() &&
        versions::is_forge_client_library(library))
      continue;
    const bool forge_built = versions::is_forge_client_library(library);
    for (const auto& file : versions::library_downloads(library, host.os, host.arch)) {
      plan.push_back({file.path, file.sha1, url_unless_blank(file.url), VerifyCategory::Libraries,
                      forge_built, under(libraries_dir, file.path)});
    }
  }

  // The log configuration lies beside the assets and counts among them.
  if (const auto logging = versions::version_logging(versions_dir, *record, version_id)) {
    const auto& file = logging->file;
    auto path = versions::log_config_path(root.assets_dir(), file);
    plan.push_back({"log_configs/" + file.id, file.sha1, url_unless_blank(file.url),
                    VerifyCategory::Assets, false, path ? *path : fs::path()});
  }

  std::optional<ProblemArtifact> forge_problem;
  const bool forge_like = parts && (parts->family == versions::LoaderFamily::Forge ||
                                    parts->family == versions::LoaderFamily::NeoForge);
  // Builds started by the launch wrapper keep their record's digests, and no installer is looked
  // for.
  if (forge_like && record->main_class != versions::kLaunchWrapperMain) {
    const fs::path installer =
        forge_installer_cache_path(root.app_dir(), parts->mc_version, parts->loader_version);
    const std::string label =
        fmt::format("forge/installers/{}-{}.jar", parts->mc_version, parts->loader_version);
    std::string bytes;
    const auto ec = instances::read_file_bytes(installer, bytes);
    std::optional<std::vector<PlannedArtifact>> outputs;
    // An absent installer is an ordinary gap and is not logged; one that exists but cannot be read
    // is.
    if (ec == std::errc::no_such_file_or_directory) {
      report.forge_installer = ForgeInstallerGap::NotSaved;
    } else if (ec) {
      log_line(fmt::format("verify: Forge installer {} unreadable: {}", installer.string(),
                           ec.message()));
      report.forge_installer = ForgeInstallerGap::Unreadable;
    } else {
      std::string failure;
      if (auto value = read_install_profile(bytes); !value) {
        failure = value.error();
      } else if (auto profile = parse_install_profile_v2(value->dump()); !profile) {
        failure = error::error_display(profile.error());
      } else if (auto artifacts = forge_output_artifacts(*profile); !artifacts) {
        failure = artifacts.error();
      } else {
        outputs = std::move(*artifacts);
      }
      if (!outputs) {
        log_line(
            fmt::format("verify: Forge installer {} unusable: {}", installer.string(), failure));
        report.forge_installer = ForgeInstallerGap::Unreadable;
      }
    }
    if (outputs) {
      for (auto& a : *outputs) {
        // The installer's statement replaces the record's entry for the same path, so a file is
        // neither hashed nor counted twice and is held to the digest of the processor that builds
        // it.
        std::erase_if(plan, [&](const PlannedArtifact& p) { return p.rel_path == a.rel_path; });
        a.path = under(libraries_dir, a.rel_path);
        plan.push_back(std::move(a));
      }
    } else {
      // Unchecked adds to no category count, yet as a listed problem it keeps the report from
      // being healthy.
      forge_problem = ProblemArtifact{VerifyCategory::Libraries, label, "", std::nullopt,
                                      ArtifactStatus::Unchecked};
    }
  }

  // Assets by their hash alone: thousands of them, so an asset's path is made only while it is
  // checked, and written out only if it is a problem.
  std::vector<std::string> assets;
  if (record->asset_index) {
    const std::string& id = record->asset_index->id;
    std::string text;
    auto index_path =
        versions::child_inside(root.assets_dir() / "indexes", id + ".json", "<assets_dir>");
    std::error_code ec = index_path ? instances::read_file_bytes(*index_path, text)
                                    : std::make_error_code(std::errc::invalid_argument);
    if (ec) {
      log_line(fmt::format("verify: asset index {} unreadable: {}", id, ec.message()));
      // No asset can be listed without the index, so this flag alone makes the report unhealthy
      // and sends repair to a full install.
      report.manifest_recoverable = true;
    } else if (auto index = versions::parse_asset_index(text); !index) {
      log_line(fmt::format("verify: asset index {} unparseable: {}", id, index.error()));
      report.manifest_recoverable = true;
    } else {
      assets.reserve(index->objects.size());
      // One entry for each name: an object shared by two names is hashed and counted twice.
      for (auto& [name, object] : index->objects) assets.push_back(std::move(object.hash));
    }
  }
  // Each asset is opened relative to the objects folder; when that folder cannot be opened,
  // every asset is missing.
  const int objects_fd =
      assets.empty() ? -1 : ::open(objects_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);

  // Slots 0 to plan.size() - 1 belong to the plan and the rest to the assets; with 4 planned files
  // and 3 assets, slot 5 is asset 1.
  const std::size_t count = plan.size() + assets.size();
  const auto total = static_cast<std::uint32_t>(count);
  std::vector<Outcome> outcomes(count, Outcome::Missing);
  // A thread that finishes a file never waits to send its event: whoever holds the sender sends
  // every count finished so far, in order, and the rest go on hashing. What is still unsent when
  // the pool ends goes out after it.
  std::atomic<std::uint32_t> hashed{0};
  std::uint32_t sent = 0;
  std::mutex sender;
  auto send_finished = [&] {
    // Runs only while `sender` is held or after the pool has ended, which is what protects `sent`.
    // The count is loaded again after each batch, to pick up files finished in the meantime.
    for (std::uint32_t n = hashed.load(); sent < n; n = hashed.load()) {
      while (sent < n) send_verify_progress(app, instance_id, VerifyPhase::Hashing, ++sent, total);
    }
  };
  // Hashing is bound by the processor: one thread per core, up to the eight files in flight.
  util::parallel_for(count, util::worker_count(static_cast<unsigned>(versions::kMaxParallelFiles)), [&](std::size_t i) {
    outcomes[i] =
        i < plan.size() ? check(plan[i]) : check_asset(objects_fd, assets[i - plan.size()]);
    hashed.fetch_add(1);
    if (std::unique_lock lock(sender, std::try_to_lock); lock) send_finished();
    return true;
  });
  send_finished();
  if (objects_fd >= 0) ::close(objects_fd);

  // A record that names no Java version counts as needing Java 8 and the jre-legacy runtime.
  const std::uint32_t major = record->java_version ? record->java_version->major_version : 8;
  const std::string component =
      record->java_version ? record->java_version->component : std::string("jre-legacy");
  const bool jre_checked = jre_check_applies(app, instance_id, major);
  std::optional<ProblemArtifact> jre_problem;
  if (jre_checked && !versions::java_hooks().runtime_present(app, component)) {
    jre_problem = ProblemArtifact{VerifyCategory::Jre, component + "/bin", "", std::nullopt,
                                  ArtifactStatus::Missing};
  }

  // Going through the slots in index order gives the same problem order whichever thread finished
  // first.
  for (std::size_t i = 0; i < plan.size(); ++i) {
    if (outcomes[i] == Outcome::Ok) continue;
    const auto& a = plan[i];
    const ArtifactStatus status = outcomes[i] == Outcome::Missing ? ArtifactStatus::Missing
                                  : a.forge_built                 ? ArtifactStatus::BuiltDifferently
                                                                  : ArtifactStatus::Corrupt;
    report.problems.push_back({a.category, a.rel_path, a.expected_sha, a.url, status});
  }
  for (std::size_t i = 0; i < assets.size(); ++i) {
    const Outcome outcome = outcomes[plan.size() + i];
    if (outcome == Outcome::Ok) continue;
    const std::string& h = assets[i];
    report.problems.push_back(
        {VerifyCategory::Assets, object_rel_path(h), h, std::nullopt,
         outcome == Outcome::Missing ? ArtifactStatus::Missing : ArtifactStatus::Corrupt});
  }
  if (forge_problem) report.problems.push_back(*forge_problem);
  if (jre_problem) report.problems.push_back(*jre_problem);

  std::vector<std::pair<VerifyCategory, std::uint32_t>> totals;
  for (auto c : {VerifyCategory::Client, VerifyCategory::Libraries, VerifyCategory::Assets}) {
    totals.emplace_back(
        c, static_cast<std::uint32_t>(std::count_if(
               plan.begin(), plan.end(), [c](const auto& a) { return a.category == c; })));
  }
  // The last row is still Assets at this point, so this has to come before the runtime row is
  // added. One log configuration and 3 objects make 4.
  totals.back().second += static_cast<std::uint32_t>(assets.size());
  if (jre_checked) totals.emplace_back(VerifyCategory::Jre, 1);
  totals.emplace_back(VerifyCategory::ProfileJson, 1);
  for (const auto& [category, count] : totals) {
    CategoryReport row;
    row.category = category;
    row.total = count;
    for (const auto& p : report.problems) {
      if (p.category != category) continue;
      row.missing += p.status == ArtifactStatus::Missing;
      row.corrupt += p.status == ArtifactStatus::Corrupt;
      row.built_differently += p.status == ArtifactStatus::BuiltDifferently;
    }
    const std::uint32_t bad = row.missing + row.corrupt + row.built_differently;
    // Stops the unsigned subtraction from wrapping should the problems outnumber the files.
    row.ok = bad > row.total ? 0 : row.total - bad;
    report.categories.push_back(row);
  }
  report.healthy = report.problems.empty() && !report.manifest_recoverable;
  send_verify_progress(app, instance_id, VerifyPhase::Complete, 1, 1);
  return report;
}

}  // namespace quarnel::verify
