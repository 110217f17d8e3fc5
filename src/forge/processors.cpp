/*
 * Decides whether the client-side processors of a Forge or NeoForge installer must run, builds
 * what they need and runs them. run_forge_processors reads the installer and its profile;
 * ensure_processor_outputs compares the declared SHA-1s with the disk and, when something differs,
 * sets up an environment, takes the process-wide lock and hands over to run_prepared. There the
 * processors are resolved before the first one starts, those with current outputs are skipped, and
 * the files of the others are hashed during the run and compared afterwards. A ClientJarCheck goes
 * along from the environment to the first run, whose outputs count only once the vanilla jar has
 * been settled.
 */
#include "forge/processors.hpp"

#include <fmt/format.h>

#include <future>
#include <memory>
#include <system_error>
#include <vector>

#include "diag/diag.hpp"
#include "forge/installer.hpp"
#include "forge/patcher.hpp"
#include "jre/failure.hpp"
#include "jre/install.hpp"
#include "network/digest.hpp"
#include "network/followed_digest.hpp"
#include "process/game_registry.hpp"
#include "versions/acquire.hpp"
#include "versions/client_jar.hpp"
#include "versions/java_hooks.hpp"
#include "versions/libraries.hpp"
#include "versions/paths.hpp"
#include "versions/progress.hpp"

namespace quarnel::forge {

namespace fs = std::filesystem;

namespace {

// Holds the number of live InFlight objects. It is atomic because processor_runs_in_flight reads
// it without taking the run lock.
std::atomic<std::uint64_t> in_flight{0};

Error io_at(const fs::path& path, const std::string& details) {
  return error::variants::Io{.path = path.string(), .details = details};
}

// The file's SHA-1, none when it does not exist. A digest remembered for the unchanged file is
// reused; one computed is remembered for the next check.
Result<std::optional<std::string>> sha1_file(const fs::path& path) {
  std::error_code ec;
  // A missing file may set ec as well, so that one code is let through and becomes an empty
  // optional. Other codes are returned as Io errors, or an unreadable file would pass for a
  // missing one and be rebuilt.
  const auto status = fs::status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return error::fail(io_at(path, ec.message()));
  if (!fs::exists(status)) return std::optional<std::string>();
  auto digest = network::remembered_file_sha1(path);
  if (!digest) return error::fail(std::move(digest.error()));
  return std::optional<std::string>(std::move(*digest));
}

// The vanilla jar the processors read, checked while the first of them starts: its digest is
// read beside Java's start-up and settled as soon as that run ends, before its outputs are
// verified or any other processor runs. A run that read a jar found damaged is thrown away and
// made again once the jar was fetched afresh. What runs (the processors' jars, from the checked
// installer and libraries) is in place before any run.
class ClientJarCheck {
 public:
  // The lambda owns the path and touches no member, so the hashing thread does not depend on the
  // object. Hashing starts here, well before settle asks for the result.
  ClientJarCheck(core::App& app, std::string version, versions::Downloads downloads, fs::path jar)
      : app_(app), version_(std::move(version)), downloads_(std::move(downloads)) {
    auto digest = [jar = std::move(jar)] { return network::remembered_file_sha1(jar); };
    try {
      // Handed over as an lvalue, so async copies the lambda and it is still whole for the
      // fallback below.
      digest_ = std::async(std::launch::async, digest);
    } catch (const std::system_error&) {
      // std::async throws system_error when no thread can be started. The deferred form then
      // hashes on the calling thread, inside the get() in settle.
      digest_ = std::async(std::launch::deferred, digest);
    }
  }
  ClientJarCheck(const ClientJarCheck&) = delete;
  ClientJarCheck& operator=(const ClientJarCheck&) = delete;

  // True when the jar was right; false when it was not and has been fetched again, so what read
  // it must run again.
  Result<bool> settle() {
    // get() uses up the future, so settle may be called only once per object; run_prepared drops
    // its pointer after the call for that reason.
    auto digest = digest_.get();
    // A digest that could not be read is treated like a wrong one: both lead to a fresh download,
    // and an error is returned only if that download fails.
    if (digest && *digest == downloads_.client.sha1) return true;
    diag::write(fmt::format("forge: the {} client jar does not match its SHA-1; fetching it again",
                            version_));
    if (auto fetched = versions::install_client_jar(app_, version_, downloads_); !fetched)
      return error::fail(std::move(fetched.error()));
    return false;
  }

 private:
  core::App& app_;
  std::string version_;
  versions::Downloads downloads_;
  // A future from std::async waits for its thread when destroyed, so leaving early without settle
  // still blocks until a started hash has ended.
  std::future<Result<std::string>> digest_;
};

// A processor resolved down to real paths. run is what run_processor gets; outputs is what
// outputs_current checks before that run and verify_outputs after it.
struct Prepared {
  const verify::ProcessorEntry* entry = nullptr;
  std::vector<DeclaredOutput> outputs;
  ProcessorRun run;
};

// Resolving the whole list before the caller starts anything means that an unreadable coordinate,
// a missing jar or a bad argument in the last processor ends the phase before the first has
// written a file.
Result<std::vector<Prepared>> prepare(std::string_view installer,
                                      const verify::InstallProfile& profile,
                                      const ProcessorEnv& env) {
  std::vector<Prepared> out;
  for (const auto& p : profile.processors) {
    if (!verify::is_client_side(p)) continue;
    Prepared prepared;
    prepared.entry = &p;
    auto outputs = verify::processor_outputs(p, profile.data, env.libraries_root);
    if (!outputs)
      return error::fail(installer_corrupted(profile.minecraft, profile.version, outputs.error()));
    for (auto& o : *outputs)
      prepared.outputs.push_back({p.jar, std::move(o.path), std::move(o.sha1)});
    // The processor's own jar goes first, as ProcessorRun requires, then the profile's entries in
    // their order: jar a with class path b, c becomes a, b, c.
    std::vector<std::string> coordinates{p.jar};
    coordinates.insert(coordinates.end(), p.classpath.begin(), p.classpath.end());
    for (const auto& c : coordinates) {
      auto path = library_path(env.libraries_root, c);
      if (!path)
        return error::fail(error::variants::ForgePatcherFailed{
            .processor = p.jar, .details = fmt::format("cannot read the maven coordinate {}", c)});
      prepared.run.classpath.push_back(std::move(*path));
    }
    for (const auto& entry : prepared.run.classpath) {
      std::error_code ec;
      const auto status = fs::status(entry, ec);
      // exists() is also false when the status could not be read. ec tells the cases apart: an
      // absent file is reported as a missing jar, another code as an Io error.
      if (!fs::exists(status)) {
        if (ec && ec != std::errc::no_such_file_or_directory)
          return error::fail(io_at(entry, ec.message()));
        return error::fail(error::variants::ForgePatcherFailed{
            .processor = p.jar, .details = "missing " + entry.string()});
      }
      if (!fs::is_regular_file(status))
        return error::fail(error::variants::ForgePatcherFailed{
            .processor = p.jar, .details = entry.string() + " is not a file"});
    }
    for (const auto& arg : p.args) {
      auto resolved = resolve_processor_argument(arg, profile.data, env, installer);
      if (!resolved) return error::fail(std::move(resolved.error()));
      prepared.run.args.push_back(std::move(*resolved));
    }
    prepared.run.jar = p.jar;
    prepared.run.java = env.java;
    prepared.run.output_roots = {env.libraries_root, env.work_dir};
    out.push_back(std::move(prepared));
  }
  return out;
}

// Stale outputs are deleted; true when every output was already right.
Result<bool> outputs_current(const Prepared& p) {
  // The loop goes on after the first bad output because each stale one has to be deleted: with the
  // first missing and the second stale, the second is still removed. A run that then fails to
  // write it leaves a missing file, not an old one.
  bool current = true;
  for (const auto& o : p.outputs) {
    auto found = sha1_file(o.path);
    if (!found) return error::fail(std::move(found.error()));
    if (!*found) {
      current = false;
    } else if (**found != o.sha1) {
      diag::write(fmt::format("forge: {} output {} is stale (expected {}, found {}), rebuilding",
                              o.processor, o.path.string(), o.sha1, **found));
      std::error_code ec;
      // remove returns false without an error when the file is already gone, which suits the
      // rebuild. Only a real failure to delete stops it.
      if (!fs::remove(o.path, ec) && ec && ec != std::errc::no_such_file_or_directory)
        return error::fail(error::variants::ForgePatcherFailed{
            .processor = o.processor,
            .details =
                fmt::format("could not delete the stale {}: {}", o.path.string(), ec.message())});
      current = false;
    }
  }
  return current;
}

using Followed = std::vector<std::unique_ptr<network::FollowedSha1>>;

// Each declared output is hashed while the run writes it.
Followed follow_outputs(const Prepared& p) {
  // Follower i belongs to p.outputs[i], and verify_outputs relies on that pairing. They have to
  // exist before the processor starts, so that its writes are seen.
  Followed out;
  for (const auto& o : p.outputs) out.push_back(std::make_unique<network::FollowedSha1>(o.path));
  return out;
}

// What the run wrote is checked, never a digest from before it.
Result<void> verify_outputs(const Prepared& p, Followed& followed) {
  // Stops at the first output that is missing or wrong, so later ones stay unchecked; the failure
  // ends the whole phase anyway.
  for (std::size_t i = 0; i < p.outputs.size(); ++i) {
    const auto& o = p.outputs[i];
    auto found = followed[i]->finish();
    if (!found) return error::fail(std::move(found.error()));
    if (!*found)
      return error::fail(error::variants::ForgePatcherFailed{
          .processor = p.run.jar, .details = o.path.string() + " is missing after the run"});
    if (**found != o.sha1) {
      diag::write(fmt::format("forge: {} wrote {} with SHA-1 {}, but the installer declares {}",
                              o.processor, o.path.string(), **found, o.sha1));
      std::error_code ec;
      // A file with the wrong digest is not left behind for a later start to find. If it cannot be
      // deleted, that reason is appended to the mismatch message, which stays the error reported.
      fs::remove(o.path, ec);
      const std::string suffix =
          ec ? "; the file could not be deleted: " + ec.message() : std::string();
      return error::fail(error::variants::ForgeProcessorOutputMismatch{
          .processor = o.processor,
          .details =
              fmt::format("{}: expected {}, got {}{}", o.path.string(), o.sha1, **found, suffix)});
    }
  }
  return {};
}

// None when the profile names no usable patched jar; outputs_need_run then judges by the declared
// outputs alone.
std::optional<fs::path> patched_jar(const verify::InstallProfile& profile,
                                    const fs::path& libraries_root) {
  auto rel = patched_client_path(profile);
  if (!rel) return std::nullopt;
  return libraries_root / *rel;
}

// A client jar that is there is checked while the processors start (`client_check`); a missing
// one is fetched first.
Result<ProcessorEnv> prepare_env(core::App& app, const ProcessorRequest& request,
                                 std::string_view installer, const verify::InstallProfile& profile,
                                 std::optional<ClientJarCheck>& client_check) {
  const auto& root = app.data_root();
  ProcessorEnv env;
  env.libraries_root = root.libraries_dir();
  // Game 1.20.1 with loader 47.2.0 gives the folder 1.20.1-47.2.0 below forge/cache, so each pair
  // of versions works in a folder of its own.
  const std::string folder = fmt::format("{}-{}", request.game_version, request.loader_version);
  auto work = versions::child_inside(root.app_dir() / "forge" / "cache", folder, "<forge_cache>");
  if (!work) return error::fail(std::move(work.error()));
  env.work_dir = std::move(*work);
  std::error_code ec;
  fs::create_directories(env.work_dir, ec);
  if (ec) return error::fail(io_at(env.work_dir, ec.message()));
  env.installer_jar = verify::forge_installer_cache_path(root.app_dir(), request.game_version,
                                                         request.loader_version);
  auto client = versions::version_jar_file(app, request.game_version);
  if (!client) return error::fail(std::move(client.error()));
  env.client_jar = std::move(*client);

  auto vanilla = versions::install_version_json_boxed(app, request.game_version);
  if (!vanilla) return error::fail(std::move(vanilla.error()));
  // A version JSON that names no Java falls back to the component jre-legacy with major version 8.
  // The component selects the runtime; the major version only helps to classify a failed install.
  const std::string component =
      vanilla->java_version ? vanilla->java_version->component : std::string("jre-legacy");
  const std::uint32_t major = vanilla->java_version ? vanilla->java_version->major_version : 8;
  if (!vanilla->downloads)
    return error::fail(installer_corrupted(request.game_version, request.loader_version,
                                           "vanilla version JSON has no downloads field"));
  std::error_code ec_jar;
  // ec_jar keeps this test from throwing. A path whose status cannot be read counts as absent and
  // goes to the download branch.
  if (fs::is_regular_file(env.client_jar, ec_jar)) {
    // Hashing starts here and runs on while the runtime and libraries are installed below. The
    // check copies the download data, since it outlives vanilla. In the other branch client_check
    // stays empty, and later there is nothing to settle.
    client_check.emplace(app, request.game_version, *vanilla->downloads, env.client_jar);
  } else if (auto jar =
                 versions::install_client_jar(app, request.game_version, *vanilla->downloads);
             !jar) {
    return error::fail(std::move(jar.error()));
  }
  // The installer tools always run on Quarnel's own runtime; no other Java stands in.
  std::atomic<std::uint64_t> bytes{0};
  if (auto r = versions::java_hooks().install_runtime(app, request.version_id, component, bytes);
      !r)
    return error::fail(jre::classify_runtime_failure(std::move(r.error()), component, major,
                                                     error::JreStage::InstallerTools, root));
  env.java = jre::managed_java_path(root, component);
  // This step and install_libraries both fill the libraries folder, where prepare afterwards
  // expects the jars of each processor's class path to be.
  if (auto tree = extract_maven_tree(installer, env.libraries_root); !tree)
    return error::fail(std::move(tree.error()));
  const auto host = versions::host_platform();
  if (auto libs = versions::install_libraries(app, profile.libraries, host.os, host.arch); !libs)
    return error::fail(std::move(libs.error()));
  return env;
}

// client_check may be null when no hash is pending. Otherwise a successful return has settled it
// once: after the first processor that ran, or at the end when none did.
Result<void> run_prepared(std::string_view installer, const verify::InstallProfile& profile,
                          const ProcessorEnv& env, ClientJarCheck* client_check) {
  auto prepared = prepare(installer, profile, env);
  if (!prepared) return error::fail(std::move(prepared.error()));
  for (const auto& p : *prepared) {
    if (!p.outputs.empty()) {
      auto current = outputs_current(p);
      if (!current) return error::fail(std::move(current.error()));
      if (*current) {
        diag::write(fmt::format("forge: {} skipped, its declared outputs are current", p.run.jar));
        continue;
      }
    }
    diag::write(fmt::format("forge: running {}", p.run.jar));
    auto followed = follow_outputs(p);
    auto ran = run_processor(p.run);
    // Settled before ran is looked at, because a failed run may have failed over a damaged jar. In
    // that case the run is repeated and only the second result counts.
    if (client_check) {
      auto fine = client_check->settle();
      // Cleared at once: the future cannot be read twice, and the processors that follow already
      // work on a settled jar.
      client_check = nullptr;
      if (!fine) return error::fail(std::move(fine.error()));
      if (!*fine) {
        diag::write(
            fmt::format("forge: running {} again over the client jar fetched afresh", p.run.jar));
        // The old followers go first, then the files of the discarded run, and only then are new
        // followers made, so that no digest of the first attempt reaches verify_outputs. A failed
        // removal is ignored here, since the digest check still decides.
        followed.clear();
        for (const auto& o : p.outputs) {
          std::error_code ec;
          fs::remove(o.path, ec);
        }
        followed = follow_outputs(p);
        ran = run_processor(p.run);
      }
    }
    if (!ran) return ran;
    if (auto checked = verify_outputs(p, followed); !checked) return checked;
  }
  // Nothing ran: the jar is still left right.
  if (client_check)
    if (auto fine = client_check->settle(); !fine) return error::fail(std::move(fine.error()));
  return {};
}

}  // namespace

// The mutex is created on the first call, which the language makes thread-safe, and is shared by
// the whole process.
std::mutex& processor_run_lock() {
  static std::mutex lock;
  return lock;
}

std::uint64_t processor_runs_in_flight() { return in_flight.load(); }

// Tied to scope, so the counter drops again on each return path, including the error returns of
// run_prepared.
InFlight::InFlight() { ++in_flight; }
InFlight::~InFlight() { --in_flight; }

bool game_running_or_starting() {
  return process::games().any_running() || process::games().any_starting();
}

tl::expected<std::vector<DeclaredOutput>, std::string> client_side_outputs(
    const verify::InstallProfile& profile, const fs::path& libraries_root) {
  // Uses the same filter and the same outputs as prepare, so the list that decides whether a run
  // is needed matches the one its files are held to. The error is plain text for the caller to
  // wrap.
  std::vector<DeclaredOutput> out;
  for (const auto& p : profile.processors) {
    if (!verify::is_client_side(p)) continue;
    auto outputs = verify::processor_outputs(p, profile.data, libraries_root);
    if (!outputs) return tl::unexpected(std::move(outputs.error()));
    for (auto& o : *outputs) out.push_back({p.jar, std::move(o.path), std::move(o.sha1)});
  }
  return out;
}

std::optional<std::string> patched_client_path(const verify::InstallProfile& profile) {
  // The value has to be a maven coordinate in brackets: [a:b:1] is cut to a:b:1 and turned into a
  // relative path. A missing key, another form or a path refused by sanitize_relative gives none,
  // not an error.
  auto it = profile.data.find("PATCHED");
  if (it == profile.data.end()) return std::nullopt;
  const std::string& v = it->second.client;
  // The size is tested first because front() and back() need a non-empty string.
  if (v.size() < 2 || v.front() != '[' || v.back() != ']') return std::nullopt;
  auto rel = verify::maven_artifact_path(std::string_view(v).substr(1, v.size() - 2));
  if (!rel || !versions::sanitize_relative(*rel)) return std::nullopt;
  return rel;
}

Result<bool> outputs_need_run(const std::vector<DeclaredOutput>& outputs,
                              const std::optional<fs::path>& patched) {
  // Returns at the first mismatch and, unlike outputs_current, deletes nothing, so it can be asked
  // without the lock and while a game is running.
  for (const auto& o : outputs) {
    auto found = sha1_file(o.path);
    if (!found) return error::fail(std::move(found.error()));
    if (!*found || **found != o.sha1) return true;
  }
  if (!patched) return false;
  std::error_code ec;
  const auto status = fs::status(*patched, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return error::fail(io_at(*patched, ec.message()));
  // The patched jar is judged only by being a regular file, as no digest for it is passed in.
  return !fs::is_regular_file(status);
}

// Takes neither the run lock nor an InFlight and does not look for a running game; that is left to
// the caller. The null check means the client jar in env is used as it stands.
Result<void> run_client_processors(std::string_view installer,
                                   const verify::InstallProfile& profile, const ProcessorEnv& env) {
  return run_prepared(installer, profile, env, nullptr);
}

Result<void> ensure_processor_outputs(core::App& app, const ProcessorRequest& request,
                                      std::string_view installer,
                                      const verify::InstallProfile& profile) {
  const fs::path libraries = app.data_root().libraries_dir();
  auto outputs = client_side_outputs(profile, libraries);
  if (!outputs)
    return error::fail(
        installer_corrupted(request.game_version, request.loader_version, outputs.error()));
  const auto patched = patched_jar(profile, libraries);
  // This first look is taken without the lock, so an install that is already current returns
  // without waiting, downloading or asking about games.
  auto need = outputs_need_run(*outputs, patched);
  if (!need) return error::fail(std::move(need.error()));
  if (!*need) return {};
  // Asked here to refuse before any download, and once more under the lock, as a game may start
  // during the preparation.
  if (game_running_or_starting()) return error::fail(error::variants::InstanceBusy{});
  std::optional<ClientJarCheck> client_check;
  // Done before the lock is taken, so downloads do not hold up another install's processors.
  // client_check lives in this function because run_prepared only receives a pointer to it.
  auto env = prepare_env(app, request, installer, profile, client_check);
  if (!env) return error::fail(std::move(env.error()));

  std::lock_guard lock(processor_run_lock());
  // Another install may have produced the same files while this one prepared or waited for the
  // lock, so the first answer is out of date.
  need = outputs_need_run(*outputs, patched);
  if (!need) return error::fail(std::move(need.error()));
  if (!*need) {
    // Another install made them meanwhile; the client jar is still left right.
    if (client_check)
      if (auto fine = client_check->settle(); !fine) return error::fail(std::move(fine.error()));
    return {};
  }
  // The counter goes up before the game check. A launch that already holds its slot is seen by the
  // check, and one that comes later sees the counter; in the other order a launch could slip in
  // between.
  InFlight running;
  if (game_running_or_starting()) return error::fail(error::variants::InstanceBusy{});
  versions::emit_install_progress(
      app,
      versions::InstallProgress{
          .version_id = request.version_id,
          .phase = versions::InstallPhase::ForgeInstall,
          .files_done = 0,
          .files_total = 1,
          .bytes_done = 0,
          .current_step = fmt::format("Rebuilding {} {} files for {}",
                                      request.flavor == ForgeFlavor::Forge ? "Forge" : "NeoForge",
                                      request.loader_version, request.game_version)});
  return run_prepared(installer, profile, *env, client_check ? &*client_check : nullptr);
}

Result<void> run_forge_processors(core::App& app, const ProcessorRequest& request,
                                  const std::string& main_class) {
  // Versions with this main class succeed without a processor run, and the test comes first so
  // that no installer is fetched for them.
  if (main_class == "net.minecraft.launchwrapper.Launch") return {};
  // This variable owns the installer's bytes for the whole call; the functions below receive only
  // a view of them.
  auto installer =
      fetch_forge_installer(app, request.flavor, request.game_version, request.loader_version);
  if (!installer) return error::fail(std::move(installer.error()));
  auto value = verify::read_install_profile(*installer);
  if (!value)
    return error::fail(
        installer_corrupted(request.game_version, request.loader_version, value.error()));
  if (installer_generation(*value) == InstallerGeneration::Legacy) return {};
  // The generation is read from the JSON value, but the v2 parser takes text, so the value is
  // written out again.
  auto profile = verify::parse_install_profile_v2(util::dump_compact(*value));
  if (!profile) return error::fail(std::move(profile.error()));
  return ensure_processor_outputs(app, request, *installer, *profile);
}

}  // namespace quarnel::forge
