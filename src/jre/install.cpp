/*
 * Brings the folder of one Java runtime component up to the catalogue's build. The build's name
 * and manifest digest are compared with the marker in the live folder, and a match ends the work
 * there. Otherwise the manifest is sorted into folders, links and file jobs and checked in full
 * before the disk is touched. The new tree then grows in a staging folder: folders, links, files
 * fetched by parallel workers, and the marker last. A swap puts it in place, and only then is the
 * GPU preference applied, since that needs the final path of the executable.
 */
#include "jre/install.hpp"
#include "platform/drm_gpus.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "data_root/log.hpp"
#include "instances/instance_file.hpp"
#include "instances/settings/app_file.hpp"
#include "instances/settings/gpu_follow_up.hpp"
#include "instances/settings/gpu_pref_applied.hpp"
#include "ipc/events.hpp"
#include "java/text.hpp"
#include "jre/catalogue.hpp"
#include "network/digest.hpp"
#include "network/download.hpp"
#include "platform/gpu_store.hpp"
#include "util/record_writer.hpp"
#include "util/safe_id.hpp"

namespace quarnel::jre {

namespace fs = std::filesystem;

namespace {

// Upper limit on worker threads; a runtime with fewer files gets one thread per file.
constexpr std::size_t kParallelDownloads = 8;

struct FileJob {
  std::string path;
  std::string url;
  // Expected digest, used both to accept a file already on disk and to fetch a new one.
  std::string sha1;
  // Only feeds the byte count of the progress events; a reused file adds nothing.
  std::uint64_t size = 0;
  bool executable = false;
};

struct LinkJob {
  std::string path;
  // Stored in the link as written, so a relative target is resolved from the link's own folder.
  std::string target;
};

// Shared by the workers of one install. files_total is set before they start and only read
// afterwards, so it needs no atomic.
struct Counters {
  std::atomic<std::uint32_t> files_done{0};
  std::atomic<std::uint64_t> bytes_done{0};
  std::uint32_t files_total = 0;
};

// Returns the lock of one component, made on first use. Entries are not erased, so the reference
// stays valid after table_mutex is released. The lock works within this process only.
std::mutex& component_mutex(std::string_view component) {
  static std::mutex table_mutex;
  static std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> table;
  std::lock_guard lock(table_mutex);
  auto& slot = table[std::string(component)];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

Error io_at(const fs::path& path, std::string details) {
  return error::variants::Io{.path = path.string(), .details = std::move(details)};
}

void emit_progress(ipc::EventHub& events, const RuntimeProgress& progress, const Counters& counters,
                   std::uint32_t files_done, std::uint64_t bytes_done) {
  // The total is stored rather than added, so whatever the caller's counter held before is
  // replaced.
  if (progress.running_bytes) progress.running_bytes->store(bytes_done);
  emit_install_phase(events, progress.version_id, versions::InstallPhase::Jre, files_done,
                     counters.files_total, static_cast<double>(bytes_done));
}

// A file the working runtime already has with the right digest is linked into the staging
// folder instead of being downloaded again.
bool reuse_from(const fs::path& live, const FileJob& job, const fs::path& destination) {
  const fs::path existing = live / job.path;
  std::error_code ec;
  // symlink_status does not follow a link, so an entry that is itself a symlink in the old runtime
  // is not reused and the file is downloaded.
  if (!fs::is_regular_file(fs::symlink_status(existing, ec))) return false;
  if (!file_sha1_matches(existing, job.sha1)) return false;
  fs::create_directories(destination.parent_path(), ec);
  fs::create_hard_link(existing, destination, ec);
  // Hard links fail on some file systems; a copy then does the same job. If that fails too, the
  // false result sends the caller to the download.
  if (ec) {
    ec.clear();
    fs::copy_file(existing, destination, fs::copy_options::overwrite_existing, ec);
  }
  return !ec;
}

Result<void> run_job(ipc::EventHub& events, const FileJob& job, const fs::path& staging,
                     const fs::path& live, bool& downloaded) {
  const fs::path destination = staging / job.path;
  downloaded = false;
  // The order goes from cheap to costly: a match already in staging, then the old runtime, then
  // the network. A missing file counts as a mismatch, so no separate existence check is needed.
  if (!file_sha1_matches(destination, job.sha1) && !reuse_from(live, job, destination)) {
    auto got = network::download_with_progress(events, job.url, destination, job.sha1, "jre");
    if (!got) return got;
    downloaded = true;
  }
  if (job.executable) {
    std::error_code ec;
    // Adds the three execute bits and keeps the rest of the mode, so 0644 becomes 0755.
    fs::permissions(destination,
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
    if (ec) return error::fail(error::io_error(destination.string(), ec));
  }
  return {};
}

// Runs the jobs on a small pool and returns the first error recorded. The workers hold references
// to this function's locals, so all of them are joined before it returns. An empty job list starts
// no thread and succeeds.
Result<void> download_runtime_files(ipc::EventHub& events, const std::vector<FileJob>& jobs,
                                    const fs::path& staging, const fs::path& live,
                                    Counters& counters, const RuntimeProgress* progress) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex first_mutex;
  std::optional<Error> first;
  std::mutex progress_mutex;
  auto worker = [&] {
    for (;;) {
      // Checked between files only: after a failure elsewhere, a worker still finishes the file it
      // is on.
      if (stop.load()) return;
      // fetch_add hands each index to exactly one worker. Once the list is used up, every worker
      // draws a number past the end and leaves.
      const std::size_t i = next.fetch_add(1);
      if (i >= jobs.size()) return;
      bool downloaded = false;
      auto done = run_job(events, jobs[i], staging, live, downloaded);
      if (!done) {
        std::lock_guard lock(first_mutex);
        if (!first) first = std::move(done.error());
        stop = true;
        return;
      }
      std::lock_guard lock(progress_mutex);  // events leave in counting order
      const std::uint32_t files = ++counters.files_done;
      // The conditional is evaluated first, so a reused file adds 0 bytes while still counting as
      // a finished file.
      const std::uint64_t bytes = counters.bytes_done += downloaded ? jobs[i].size : 0;
      if (progress) emit_progress(events, *progress, counters, files, bytes);
    }
  };
  std::vector<std::thread> threads;
  const std::size_t count = std::min(kParallelDownloads, jobs.size());
  for (std::size_t t = 0; t < count; ++t) threads.emplace_back(worker);
  for (auto& t : threads) t.join();
  // Read without the lock, because the joins above have ended every writer.
  if (first) return error::fail(std::move(*first));
  return {};
}

// A safe entry path without empty and "." segments.
std::string plain_form(std::string_view path) {
  std::string out;
  const auto parts = normalize_path_lexically(fs::path(path));
  for (const auto& part : parts.value_or(std::vector<std::string>{})) {
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

// Puts the finished staging folder where the runtime lives and drops whatever was there.
std::error_code swap_into_place(const fs::path& staging, const fs::path& live) {
  std::error_code ec;
  // symlink_status also reports a dangling link as existing, so it takes the replacing route
  // below.
  if (!fs::exists(fs::symlink_status(live, ec))) {
    fs::rename(staging, live, ec);
    return ec;
  }
  // The exchange is one step, so the live path holds either the old or the new runtime at any
  // moment. Afterwards the staging name refers to the old one.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, live.c_str(), RENAME_EXCHANGE) == 0) {
    fs::remove_all(staging, ec);  // now the old runtime; a leftover is cleared by the next install
    return {};
  }
  // A file system without an atomic exchange: move the old one aside first.
  const fs::path old = fs::path(staging).replace_extension(".old");
  // A folder left from an earlier attempt has to go first, because a rename onto a non-empty
  // folder fails. For ".x.staging" the name here is ".x.old".
  fs::remove_all(old, ec);
  fs::rename(live, old, ec);
  if (ec) return ec;
  fs::rename(staging, live, ec);
  if (ec) {
    std::error_code back;
    // Puts the old runtime back. Its own error code keeps the cause of the failed rename in ec for
    // the caller.
    fs::rename(old, live, back);
    return ec;
  }
  fs::remove_all(old, ec);
  return {};
}

// A fresh runtime takes the GPU preference of Settings, as every managed runtime has it. Never
// fails the install: problems go to the launcher log.
void stamp_gpu_preference(const data_root::DataRoot& root, ipc::EventHub& events,
                          const fs::path& java) {
  const auto settings = instances::read_app_json(root.app_file());
  if (!settings) return;
  const instances::GpuPreference preference = settings->general.gpu_preference;
  if (preference == instances::GpuPreference::Auto) return;
  auto record = instances::gpu_preferences_path(root);
  // If the first path failed, its error is carried over, so the one check below covers both paths
  // and record may be dereferenced after it.
  auto values = record ? instances::gpu_values_path(root) : record;
  if (!values) {
    data_root::log_line(
        fmt::format("gpu: cannot resolve the record path: {}", values.error().message()));
    return;
  }
  platform::FileGpuValueStore store(*values);
  auto outcome = instances::apply_gpu_preference(store, *record, java, preference);
  if (!outcome) {
    data_root::log_line(
        fmt::format("gpu: apply failed for {}: {}", java.string(), outcome.error().message()));
  } else if (outcome->refused) {
    data_root::log_line(fmt::format("gpu: refused for {}: {}", java.string(), *outcome->refused));
  } else {
    // Stays empty when the probe fails; the event is sent all the same, without a name.
    std::optional<std::string> name;
    if (auto gpus = platform::probe_drm_gpus())
      name = platform::preferred_gpu_name(
          *gpus, preference == instances::GpuPreference::HighPerformance);
    (void)ipc::emit(events, instances::GpuPrefApplied{preference, std::move(name)});
  }
}

}  // namespace

fs::path managed_java_path(const data_root::DataRoot& root, std::string_view component) {
  return root.jres_dir() / std::string(component) / "bin" / "java";
}

fs::path managed_runtime_marker_path(const data_root::DataRoot& root, std::string_view component) {
  return root.jres_dir() / std::string(component) / ".installed";
}

// Looks at the first two lines only. A blank first line gives none even if later lines hold text,
// and lines after the second are ignored.
std::optional<Marker> parse_marker(std::string_view text) {
  const auto lines = java::split_lines(text);
  if (lines.size() < 2) return std::nullopt;
  const std::string_view name = java::trim_unicode(lines[0]);
  const std::string_view sha1 = java::trim_unicode(lines[1]);
  if (name.empty() || sha1.empty()) return std::nullopt;
  return Marker{std::string(name), std::string(sha1)};
}

bool entry_path_is_safe(std::string_view path) {
  if (path.empty() || path.find('\\') != std::string_view::npos || path.front() == '/')
    return false;
  // Refuses a colon as second character, as in "C:x", whatever the first one is.
  if (path.size() > 1 && path[1] == ':') return false;
  bool first = true;
  std::size_t start = 0;
  // The bound includes the size so that a trailing slash yields one last empty segment. For "a/"
  // the starts are 0 and 2, then 3 ends the loop. start moves on before the continues, which would
  // otherwise loop forever.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    start = end + 1;
    if (segment.empty()) continue;
    if (segment == "..") return false;
    if (segment == ".") {
      if (first) return false;
      continue;
    }
    // System calls end a path at the first NUL, so the name on disk would differ from the one
    // checked here.
    if (segment.find('\0') != std::string_view::npos) return false;
    first = false;
  }
  return !first;
}

// Works on the text alone and follows no symlink on disk. The root of an absolute path counts as a
// component, so "/r/bin" gives "/", "r", "bin", and a ".." can remove the "/" as well.
std::optional<std::vector<std::string>> normalize_path_lexically(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path) {
    const std::string text = part.string();
    if (text.empty() || text == ".") continue;
    if (text == "..") {
      if (out.empty()) return std::nullopt;
      out.pop_back();
      continue;
    }
    out.push_back(text);
  }
  return out;
}

bool link_target_within_root(const fs::path& root, std::string_view link_path,
                             std::string_view target) {
  if (!target.empty() && (target.front() == '/' || target.front() == '\\')) return false;
  if (target.size() > 1 && target[1] == ':') return false;
  const fs::path link = root / std::string(link_path);
  // A target is read relative to the folder that holds the link, not to the runtime's root.
  fs::path base = link.has_parent_path() ? link.parent_path() : root;
  const fs::path candidate = target.empty() ? base : base / std::string(target);
  const auto c = normalize_path_lexically(candidate);
  const auto r = normalize_path_lexically(root);
  // With root "/r", link "bin/deep" and target "../../..", three steps up leave nothing, which is
  // shorter than "/", "r" and is refused. The comparison goes by whole components, so "/r2" does
  // not pass for "/r". The root itself is accepted.
  if (!c || !r || c->size() < r->size()) return false;
  return std::equal(r->begin(), r->end(), c->begin());
}

bool file_sha1_matches(const fs::path& file, std::string_view expected) {
  auto sha1 = network::file_sha1(file);
  return sha1 && *sha1 == expected;
}

void emit_install_phase(ipc::EventHub& events, const std::string& version_id,
                        versions::InstallPhase phase, std::uint32_t files_done,
                        std::uint32_t files_total, double bytes_done) {
  (void)ipc::emit(events, versions::InstallProgress{version_id, phase, files_done, files_total,
                                                    bytes_done, std::nullopt});
}

Result<void> install_managed_runtime(const data_root::DataRoot& root, ipc::EventHub& events,
                                     std::string_view component, const RuntimeProgress* progress) {
  auto key = host_platform_key();
  if (!key) return error::fail(std::move(key.error()));
  return install_managed_runtime(root, events, component, progress, *key);
}

Result<void> install_managed_runtime(const data_root::DataRoot& root, ipc::EventHub& events,
                                     std::string_view component, const RuntimeProgress* progress,
                                     std::string_view platform_key) {
  // Held until the install ends. A caller that waited here looks at the marker afterwards and
  // returns early if the first one has installed the wanted build.
  std::lock_guard component_lock(component_mutex(component));
  auto index = fetch_jre_toplevel();
  if (!index) return error::fail(std::move(index.error()));
  auto entry = select_jre_component(*index, platform_key, component);
  if (!entry) return error::fail(std::move(entry.error()));

  const fs::path jres = root.jres_dir();
  // The component comes from a downloaded version record: it must name one plain folder.
  if (!util::is_safe_folder_name(component) || component.front() == '.') {
    return error::fail(io_at(jres / std::string(component), "unsafe runtime component name"));
  }
  const fs::path live = jres / std::string(component);
  const fs::path marker = live / ".installed";
  // The manifest digest is part of the identity, so a build republished under the same version
  // name is installed again.
  const Marker wanted{entry->version.name, entry->manifest.sha1};

  std::string marker_text;
  // A false result means the read succeeded. A missing, malformed or different marker leads to a
  // full install.
  if (!instances::read_file_bytes(marker, marker_text) && parse_marker(marker_text) == wanted) {
    if (progress) {
      if (progress->running_bytes) progress->running_bytes->store(0);
      emit_install_phase(events, progress->version_id, versions::InstallPhase::Jre, 1, 1, 0);
    }
    return {};
  }

  // Nothing on disk changes before the new build is known and checked.
  auto manifest = fetch_jre_manifest(entry->manifest);
  if (!manifest) return error::fail(std::move(manifest.error()));
  std::vector<std::string> directories;
  std::vector<LinkJob> links;
  std::vector<FileJob> jobs;
  for (const auto& [path, file] : manifest->files) {
    if (!entry_path_is_safe(path)) {
      return error::fail(io_at(live / path, "unsafe JRE manifest path (escapes component root)"));
    }
    switch (file.type) {
      case FileEntry::Type::Directory:
        directories.push_back(path);
        break;
      case FileEntry::Type::Link:
        // Checked against the live folder, not staging, because that is where the link resolves
        // once the swap is done.
        if (!link_target_within_root(live, path, file.target)) {
          return error::fail(io_at(
              live / path,
              fmt::format("unsafe JRE symlink target '{}' (escapes component root)", file.target)));
        }
        links.push_back({path, file.target});
        break;
      case FileEntry::Type::File:
        jobs.push_back({path, file.downloads.raw.url, file.downloads.raw.sha1,
                        file.downloads.raw.size, file.executable});
        break;
    }
  }

  // A link inside the runtime may not stand on the way to another entry: what lies behind it
  // is only known once it exists, and a chain of links could lead out of the folder.
  std::set<std::string> link_paths;
  // Both sides are compared in plain form, so "a/./b" cannot slip past a link named "a/b".
  for (const auto& link : links) link_paths.insert(plain_form(link.path));
  for (const auto& [path, file] : manifest->files) {
    const std::string plain = plain_form(path);
    // Tests each parent of the entry but not the entry itself: for "a/b/c" these are "a" and
    // "a/b". A link is therefore not refused for its own name.
    for (auto slash = plain.find('/'); slash != std::string::npos;
         slash = plain.find('/', slash + 1)) {
      if (link_paths.count(plain.substr(0, slash))) {
        return error::fail(io_at(live / path, "unsafe JRE manifest path (escapes component root)"));
      }
    }
  }

  // Lies in the same parent folder as the live one, so the swap is a rename and not a copy.
  const fs::path staging = jres / ("." + std::string(component) + ".staging");
  std::error_code ec;
  // Removes what an interrupted install left behind. Downloads of a failed attempt are not
  // resumed.
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  if (ec) return error::fail(error::io_error(staging.string(), ec));
  for (const auto& dir : directories) {
    fs::create_directories(staging / dir, ec);
    if (ec) return error::fail(error::io_error((staging / dir).string(), ec));
  }
  for (const auto& link : links) {
    const fs::path at = staging / link.path;
    // The manifest need not list the parent folder of a link, so it is made here.
    fs::create_directories(at.parent_path(), ec);
    if (ec) return error::fail(error::io_error(at.parent_path().string(), ec));
    fs::create_symlink(link.target, at, ec);
    if (ec) return error::fail(error::io_error(at.string(), ec));
  }
  Counters counters;
  counters.files_total = static_cast<std::uint32_t>(jobs.size());
  // On failure the live folder is untouched; the partial staging folder stays until the next
  // install clears it.
  auto files = download_runtime_files(events, jobs, staging, live, counters, progress);
  if (!files) return files;

  // Written while still in staging and after every file, so the marker appears in the live folder
  // together with a complete runtime.
  const fs::path staged_marker = staging / ".installed";
  if (const auto write_ec = util::replace_file(staged_marker, wanted.name + "\n" + wanted.sha1)) {
    return error::fail(error::io_error(staged_marker.string(), write_ec));
  }
  if (const auto swap_ec = swap_into_place(staging, live)) {
    return error::fail(error::io_error(live.string(), swap_ec));
  }
  // Uses the live path, which leads to the new executable only after the swap.
  stamp_gpu_preference(root, events, managed_java_path(root, component));
  return {};
}

}  // namespace quarnel::jre
