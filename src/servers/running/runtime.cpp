/*
 * Runs game servers as child processes, from the start checks to the recorded exit. A start claims
 * a slot, picks a Java, builds the command, rotates the old console log and spawns the process
 * with three pipes. Three detached threads then serve the run: two readers copy output to the log
 * and the front end, and a watcher waits for the exit. The registry entry, keyed by id and checked
 * by pid, decides whether the watcher or a forced kill ends the run. Servers absent from the
 * registry are reached through their pid file.
 */
#include "servers/running/runtime.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <iconv.h>
#include <langinfo.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "data_root/folders/write_guard.hpp"
#include "diag/diag.hpp"
#include "ipc/events.hpp"
#include "instances/log_retention.hpp"
#include "instances/settings/app_file.hpp"
#include "java/defaults.hpp"
#include "java/paths.hpp"
#include "java/probe.hpp"
#include "java/version_need.hpp"
#include "network/response.hpp"
#include "util/debug_text.hpp"
#include "versions/manifest.hpp"
#include "util/ascii.hpp"
#include "jre/install.hpp"
#include "launch/args.hpp"
#include "process/pid_file.hpp"
#include "process/tree_kill.hpp"
#include "servers/creation/core_api.hpp"
#include "servers/running/launch_files.hpp"
#include "servers/running/log_status.hpp"
#include "servers/records/runtime_files.hpp"
#include "servers/records/server_lookup.hpp"
#include "servers_runtime/server_exited.hpp"
#include "servers_runtime/server_log_line.hpp"
#include "servers_runtime/server_registry.hpp"
#include "servers_runtime/server_spawned.hpp"
#include "util/lossy_utf8.hpp"
#include "util/utf8.hpp"
#include "worlds/backup_names.hpp"

// Handed to posix_spawn, so the server gets this process's environment.
extern char** environ;

namespace quarnel::servers {

namespace fs = std::filesystem;
using servers_runtime::ServerCore;
using servers_runtime::servers;

// Gives out a reference to one shared value, so a caller can change the timing. stop_server copies
// it once per stop, and a later change does not affect a stop already polling.
StopTiming& stop_timing() {
  static StopTiming timing;
  return timing;
}

// Tries three readings in turn: the bytes as UTF-8, then the locale's character set, then a lossy
// conversion. It therefore returns text for every input.
std::string decode_console_line(std::string_view bytes) {
  if (util::valid_utf8(bytes)) return std::string(bytes);
  const char* charset = ::nl_langinfo(CODESET);
  if (charset && std::string_view(charset) != "UTF-8") {
    iconv_t cd = ::iconv_open("UTF-8", charset);
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      // Four output bytes for each input byte, plus four spare: a 10-byte line gets room for 44.
      std::string in(bytes), out(bytes.size() * 4 + 4, '\0');
      char* src = in.data();
      char* dst = out.data();
      std::size_t src_left = in.size(), dst_left = out.size();
      const std::size_t rc = ::iconv(cd, &src, &src_left, &dst, &dst_left);
      ::iconv_close(cd);
      // Accepted only when all input was converted. An incomplete or invalid sequence falls
      // through to the lossy conversion, so no part of the line is silently dropped.
      if (rc != static_cast<std::size_t>(-1) && src_left == 0) {
        // iconv counts down the room left, so the difference is the length actually written.
        out.resize(out.size() - dst_left);
        if (util::valid_utf8(out)) return out;
      }
    }
  }
  return util::lossy_utf8(bytes);
}

namespace {

Error spawn_failed(std::string details) {
  return error::variants::ServerSpawnFailed{.details = std::move(details)};
}

}  // namespace

// JVM options come first, because java treats what follows the jar name as arguments of the
// program. A heap of 4096 gives "-Xmx4096m". File names are relative and rely on the process being
// started in `runtime`.
Result<std::vector<std::string>> build_server_command(const records::ServerFile& record,
                                                      const fs::path& runtime) {
  std::vector<std::string> args{"-Xmx" + std::to_string(record.max_heap_mb) + "m"};
  for (auto& token : launch::sanitize_extra_jvm_args(record.extra_jvm_args)) {
    args.push_back(std::move(token));
  }
  switch (record.loader) {
    case ServerCore::Vanilla:
    case ServerCore::Fabric:
    case ServerCore::Paper:
    case ServerCore::Purpur:
      args.insert(args.end(), {"-jar", "server.jar", "nogui"});
      return args;
    case ServerCore::Quilt: {
      // Quilt's jar name is looked up in the runtime folder rather than fixed, so a failed lookup
      // fails the start.
      auto jar = quilt_launch_jar(runtime);
      if (!jar) return error::fail(std::move(jar.error()));
      args.insert(args.end(), {"-jar", *jar, "nogui"});
      return args;
    }
    case ServerCore::Forge:
    case ServerCore::NeoForge:
      break;
  }
  const bool neoforge = record.loader == ServerCore::NeoForge;
  // What is on disk decides the form of launch: an args file, a jar, several candidates, or
  // nothing usable.
  const auto launch = detect_server_kind(runtime, neoforge);
  if (const auto* args_file = std::get_if<ForgeLaunch::ArgsFile>(&launch.value)) {
    // Java expands each "@file" argument in place, so the options in both files act as if typed
    // here.
    args.insert(args.end(), {"@user_jvm_args.txt", "@" + args_file->args_file, "nogui"});
    return args;
  }
  if (const auto* jar = std::get_if<ForgeLaunch::Jar>(&launch.value)) {
    // Checked before the start so that the error can name the missing files, instead of leaving a
    // Java class loading failure in the console.
    const auto missing = missing_class_path_entries(runtime, jar->file_name);
    if (!missing.empty()) {
      std::string joined;
      for (const auto& entry : missing) joined += (joined.empty() ? "" : ", ") + entry;
      return error::fail(
          spawn_failed(jar->file_name + " needs files that are missing: " + joined));
    }
    args.insert(args.end(), {"-jar", jar->file_name, "nogui"});
    return args;
  }
  // With several candidates no guess is made; the labels go back to the caller in the error.
  if (const auto* ambiguous = std::get_if<ForgeLaunch::Ambiguous>(&launch.value)) {
    return error::fail(error::variants::ServerLoaderAmbiguous{
        .loader = neoforge ? "NeoForge" : "Forge", .candidates = ambiguous->labels});
  }
  return error::fail(spawn_failed(
      "no installer args file under libraries/ and no Forge server jar in the server folder "
      "could be found or read"));
}

// UTC with fixed-width fields from year to second, so names sort in time order and a change of the
// local clock's offset cannot repeat a stamp.
std::string utc_stamp(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

Result<void> rotate_console_log(const fs::path& logs_dir,
                                std::chrono::system_clock::time_point now) {
  const fs::path latest = logs_dir / "server-latest.log";
  std::error_code ec;
  if (!fs::exists(latest, ec)) return {};
  // The name is taken by creating it exclusively, then the old console is renamed over it.
  auto target = worlds::unique_stamped_path(
      logs_dir, "server-" + utc_stamp(now), ".log", [](const fs::path& candidate) {
        // O_EXCL makes the check and the creation one step: if the name exists the open fails and
        // this candidate is refused. The empty file left behind reserves the name until the
        // rename.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        ::close(fd);
        return true;
      });
  if (!target) return error::fail(error::io_failure(latest.string(), target.error().message()));
  fs::rename(latest, *target, ec);
  if (ec) {
    // Removes the empty placeholder, which would otherwise look like an old console log.
    std::error_code ignored;
    fs::remove(*target, ignored);
    return error::fail(error::io_error(target->string(), ec));
  }
  return {};
}

// Deletes rotated consoles by count and total size. With `enabled` false it still prunes, using
// fixed limits in place of the caller's numbers.
void prune_server_logs(const fs::path& logs_dir, bool enabled, std::uint32_t max_files,
                       std::uint32_t max_total_mb) {
  std::vector<fs::path> files;
  std::vector<instances::RetentionCandidate> candidates;
  std::error_code ec;
  for (fs::directory_iterator it(logs_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::string lower = util::ascii_lower(name);
    // The live console is left out of the candidates, so it neither counts towards the limits nor
    // can be deleted.
    if (name == "server-latest.log" || !lower.starts_with("server-") || !lower.ends_with(".log")) {
      continue;
    }
    struct stat st {};
    if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Both lists grow together, after the last check that can skip an entry. A victim's index into
    // `candidates` is therefore also its index into `files`.
    files.push_back(it->path());
    candidates.push_back({instances::mtime_unix_ms(st), static_cast<std::uint64_t>(st.st_size)});
  }
  // The fixed limits are 15 files and 200 MiB. When enabled, a setting of 50 becomes 52,428,800
  // bytes; the cast to 64 bits comes before the multiplication so that a large setting cannot
  // overflow.
  const std::size_t limit_files = enabled ? max_files : 15;
  const std::uint64_t limit_bytes =
      enabled ? static_cast<std::uint64_t>(max_total_mb) * 1048576 : 209715200;
  for (const std::size_t victim : instances::retention_victims(candidates, limit_files, limit_bytes)) {
    std::error_code ignored;
    // A file that cannot be removed is left, and the others are still tried.
    fs::remove(files[victim], ignored);
  }
}

namespace {

// This process's side of the pipes: `in` is written to, while `out` and `err` are read from. The
// struct closes nothing itself, so whoever receives it must see to the descriptors.
struct Spawned {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};

// Either returns a running process with three open pipe ends, or closes all the pipe ends it made
// and returns an error. The close-on-exec flag keeps these pipes out of other processes started at
// the same time.
Result<Spawned> spawn_server_process(const fs::path& program, const std::vector<std::string>& args,
                                     const fs::path& cwd) {
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0) {
    return error::fail(spawn_failed("spawn " + program.string() + ": " + std::strerror(errno)));
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]), ::close(in[1]);
    return error::fail(spawn_failed("spawn " + program.string() + ": " + std::strerror(errno)));
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
    return error::fail(spawn_failed("spawn " + program.string() + ": " + std::strerror(errno)));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copy, so descriptors 0, 1 and 2 survive the exec while the
  // originals do not.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // The server inherits its three pipes and nothing else of ours.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The command uses relative names such as "server.jar", which must be found in the server's
  // runtime folder.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own session and process group, so a kill takes everything it started.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::vector<char*> argv;
  std::string program_text = program.string();
  argv.push_back(program_text.data());
  // argv holds bare pointers into these copies, so the vector must be complete before they are
  // taken and must live until the spawn returns.
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, which is why the message below uses `rc` and not
  // errno.
  const int rc = ::posix_spawn(&pid, program_text.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(in[0]), ::close(out[1]), ::close(err[1]);
  // The child's ends are closed by now on both paths. Had this process kept the write ends, its
  // readers would never see the end of the output.
  if (rc != 0) {
    ::close(in[1]), ::close(out[0]), ::close(err[0]);
    return error::fail(spawn_failed("spawn " + program_text + ": " + std::strerror(rc)));
  }
  return Spawned{pid, in[1], out[0], err[0]};
}

// One server run's console copy, shared by its two readers.
struct ConsoleLog {
  // Held for a whole append, so a batch from stdout and one from stderr cannot mix within a line.
  std::mutex mutex;
  int fd = -1;
  // Both readers share the object, so the file closes when the last holder lets go, not when the
  // first stream ends.
  ~ConsoleLog() {
    if (fd >= 0) ::close(fd);
  }
  // Whole lines, each ending in "\n".
  void append(std::string_view bytes) {
    std::lock_guard lock(mutex);
    std::size_t done = 0;
    while (done < bytes.size()) {
      // A write may take only part of the data, so the loop goes on from where it stopped.
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // a failed copy never stops the console
      done += static_cast<std::size_t>(n);
    }
  }
};

// The two readers of one run tell the exit watcher when their streams have ended.
struct ReadersDone {
  // Guards `count`, which the exit watcher compares with 2, one for each of stdout and stderr.
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;
  void one_done() {
    {
      // The count changes under the lock the watcher waits with, so the wake-up cannot slip in
      // between its check and its sleep.
      std::lock_guard lock(mutex);
      ++count;
    }
    changed.notify_all();
  }
};

// Past this after the exit, a descendant that kept the pipes open no longer holds the server
// as running; its lines still reach the log.
constexpr std::chrono::seconds kReadersAfterExit{5};

// Counts reader threads over all servers. It is raised before the threads start and lowered as
// each one's last step.
std::atomic<std::size_t> readers_alive{0};

// The hub a run's threads emit to, for as long as the App they were started with lives: the
// readers and the exit watcher are detached and may outlast it, and must then emit nothing.
class RunEvents {
 public:
  explicit RunEvents(ipc::EventHub& hub) : hub_(&hub) {}
  // Calls `send` with the hub unless the App is gone; the App's end waits for a call under way.
  template <class F>
  void emit(F&& send) {
    // Counted before `closed_` is looked at. Either this call sees the flag and sends nothing, or
    // close() sees the count and waits; the opposite order would let a send begin after close()
    // had returned.
    ++sending_;
    if (!closed_) send(*hub_);
    if (--sending_ == 0) sending_.notify_all();
  }
  void close() {
    // The flag goes first so that no new send can start, then the ones under way are waited for.
    // The loop reads the count again after each wake-up, since a late caller may raise it briefly.
    closed_ = true;
    for (std::size_t n; (n = sending_.load()) != 0;) sending_.wait(n);
  }

 private:
  ipc::EventHub* hub_;
  std::atomic<bool> closed_{false};
  std::atomic<std::size_t> sending_{0};
};

// Kept on the App, so its end closes the runs' events before the App and its hub go.
struct RunEventsPart {
  std::mutex mutex;
  std::shared_ptr<RunEvents> events;
  ~RunEventsPart() {
    if (events) events->close();
  }
};

// Makes the shared object on first use and hands the same one to every run of this App, so a
// single close silences them all. The threads hold shared ownership and can still call it after
// the App's end.
std::shared_ptr<RunEvents> run_events(core::App& app) {
  auto& part = app.part<RunEventsPart>();
  std::lock_guard lock(part.mutex);
  if (!part.events) part.events = std::make_shared<RunEvents>(app.events());
  return part.events;
}

// Reads one stream until it ends, cutting it into lines and delivering each read's lines as a
// batch. It runs on its own thread and closes `fd` itself.
void read_console(std::shared_ptr<RunEvents> events, std::string id, int fd,
                  std::shared_ptr<ConsoleLog> log, std::shared_ptr<ReadersDone> done) {
  // The unfinished line carried over from one read to the next.
  std::string pending;
  // The lines of one read: copied to the log in one write, then offered and emitted as one
  // batch, so a line anyone has seen is already in the log. The first `count` lines and their
  // event texts are this read's; the strings stay for the next read to reuse.
  std::vector<std::string> lines, texts;
  std::size_t count = 0;
  std::string copy;
  // A pipe's whole default capacity per read: a flooding server is drained in few calls.
  std::vector<char> buf(64 * 1024);
  const auto deliver = [&](std::string_view raw) {
    // Drops the carriage return of a "\r\n" ending, so logs and events carry plain lines.
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    // Grows only when this batch has more lines than any before it. `count`, not the vector's
    // size, says how many are valid.
    if (count == lines.size()) lines.emplace_back();
    std::string& line = lines[count++];
    if (util::valid_utf8(raw)) {
      line.assign(raw);
    } else {
      line = decode_console_line(raw);
    }
    copy.append(line).push_back('\n');
  };
  // The order is the log first, then the registry's watchers, then the front end. A read that
  // completed no line leaves `count` at 0 and sends nothing.
  const auto flush = [&] {
    if (count == 0) return;
    log->append(copy);
    const std::span<const std::string> batch(lines.data(), count);
    servers().publish_lines(id, batch);
    if (texts.size() < count) texts.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      servers_runtime::ServerLogLine::write_wire_text(texts[i], id, lines[i]);
    }
    events->emit([&](ipc::EventHub& hub) {
      (void)ipc::emit_batch<servers_runtime::ServerLogLine>(
          hub, std::span<const std::string>(texts.data(), count));
    });
    count = 0;
    copy.clear();
  };
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Only this stream's reader gives up; the cleanup below still runs, so the exit watcher is
      // told.
      diag::write("servers: stopped reading the console of " + id + ": " + std::strerror(errno));
      break;
    }
    if (n == 0) break;
    pending.append(buf.data(), static_cast<std::size_t>(n));
    std::size_t start = 0;
    // For a pending text of "a\nb\nc" this delivers "a" and "b", and the erase below keeps "c"
    // until its newline arrives.
    for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
      deliver(std::string_view(pending).substr(start, nl - start));
    }
    pending.erase(0, start);
    flush();
  }
  // A last line without a newline is still delivered, and gets its newline in the log.
  if (!pending.empty()) deliver(pending);
  flush();
  ::close(fd);
  // Comes after the final flush, because the watcher takes this as the sign that all lines of the
  // stream are out.
  done->one_done();
  --readers_alive;
}

void remove_pid_file(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
}

// Ends the run of `pid` in the registry: false, doing nothing, once the entry holds another
// process or none (the other end of this run, or a newer start, got there first). How the run
// ended is on disk before its entry goes: a list that finds the server stopped finds its exit
// code too, not a stop with none. The caller emits the run's one "server-exited" on true.
bool end_run(std::string_view id, std::uint32_t pid, const data_root::ServerPaths* paths,
             std::int32_t code) {
  // Checked before the disk is touched, so a late caller does not overwrite the exit code of a
  // newer run.
  if (servers().running_pid(id) != pid) return false;
  if (paths) (void)records::write_last_exit(paths->runtime, code);
  // The deciding step: of two callers ending the same run, only the one that removes the entry
  // goes on to delete the pid file and report the exit.
  if (!servers().remove_running_if(id, pid)) return false;
  if (paths) remove_pid_file(paths->pid_file);
  servers().clear_line_watchers(id);
  return true;
}

// Waits for the process, then for its output, and only then ends the run. It also reaps the child,
// which would otherwise stay a zombie.
void watch_exit(std::shared_ptr<RunEvents> events, std::string id, pid_t pid,
                data_root::ServerPaths paths, std::shared_ptr<ReadersDone> readers) {
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  // An exit with status 1 gives 1. Death by a signal or a failed wait gives -1, the same code a
  // forced kill records.
  const std::int32_t code =
      got == pid && WIFEXITED(status) ? static_cast<std::int32_t>(WEXITSTATUS(status)) : -1;
  // Every line the process wrote reaches the front end before its end does.
  {
    std::unique_lock lock(readers->mutex);
    // Returns as soon as both streams have ended, or after the time limit, and the run is ended
    // either way.
    readers->changed.wait_for(lock, kReadersAfterExit, [&] { return readers->count == 2; });
  }
  // False means that a forced kill has already ended this run and sent its event.
  if (!end_run(id, static_cast<std::uint32_t>(pid), &paths, code)) return;
  events->emit([&](ipc::EventHub& hub) {
    (void)ipc::emit(hub, servers_runtime::ServerExited{.server_id = id, .code = code});
  });
}

// Checks a Java path the user chose, either for this server or as a default. Each refusal carries
// the stored path and its origin, so the user can tell which setting to change.
Result<fs::path> check_server_java(const std::string& stored, const java::JavaOrigin& origin,
                                   std::optional<std::uint32_t> major) {
  const auto unusable = [&](java::JavaUnusableReason reason) {
    return error::fail(
        error::variants::JavaUnusable{.path = stored, .origin = origin, .reason = reason});
  };
  auto normalized = java::normalize_java_path(stored);
  if (auto* reason = std::get_if<java::JavaUnusableReason>(&normalized)) return unusable(*reason);
  const fs::path exe = std::get<fs::path>(normalized);
  auto outcome = java::probe_java(exe, major);
  if (auto* reason = std::get_if<java::JavaUnusableReason>(&outcome)) return unusable(*reason);
  const auto& report = std::get<java::JavaReport>(outcome);
  // The report's verdict is only logged here; a probe that yields a report is accepted.
  std::string verdict;
  java::debug_write(verdict, report.verdict);
  diag::write("servers: Java " + report.version + " " + exe.string() + " (" + verdict + ")");
  return exe;
}

// Its own choice, else the Settings' row for the version's major, else our runtime for the
// version's component. What the version needs is learned once and kept in server.json.
Result<fs::path> resolve_server_java(core::App& app, const fs::path& server_json,
                                     const records::ServerFile& record) {
  const auto& root = app.data_root();
  std::vector<instances::JavaDefault> rows;
  // The Settings' rows matter only to a server without its own choice, so unreadable settings
  // cannot stop one that has a choice.
  if (!record.java) {
    auto read = java::read_java_defaults(root);
    if (auto* failure = std::get_if<std::string>(&read)) {
      return error::fail(error::variants::JavaSettingsUnreadable{.details = *failure});
    }
    rows = std::move(std::get<std::vector<instances::JavaDefault>>(read));
  }
  std::optional<std::string> component = record.java_component;
  std::optional<std::uint32_t> major = record.java_major;
  const auto* custom =
      record.java ? std::get_if<instances::JavaChoice::Custom>(&record.java->value) : nullptr;
  // The version's need is looked up only when a missing value could matter: no component at all,
  // default rows with no major to match them, or a custom Java with no major to check it against.
  const bool learn = !component || (!record.java && !major && !rows.empty()) || (custom && !major);
  if (learn) {
    auto need = server_java_requirement(record.mc_version);
    if (need) {
      // Failing to save what was learned is only logged, since the values in hand are enough for
      // this start.
      if (auto kept = records::store_server_java_runtime(server_json, need->component, need->major);
          !kept) {
        diag::write("servers: could not cache the Java component: " + kept.error().message());
      }
      component = need->component;
      major = need->major;
    } else if (custom) {
      diag::write("servers: cannot learn the Java major (" + need.error().message() +
                  "); the chosen Java's architecture is still checked");
    } else {
      return error::fail(std::move(need.error()));
    }
  }
  // A custom choice ends the search: if it is unusable the start fails, and no other Java is
  // quietly used instead.
  if (custom) return check_server_java(custom->path, java::JavaOrigin{java::JavaOrigin::Server{}}, major);
  if (!record.java && major) {
    for (const auto& row : rows) {
      // The first row for this major decides. If its Java is unusable, that error is returned and
      // our own runtime is not tried.
      if (row.major == *major) {
        return check_server_java(row.path, java::JavaOrigin{java::JavaOrigin::Default{*major}},
                                 major);
      }
    }
  }
  if (!component) {
    return error::fail(error::io_failure("<server java>", "no Java component for this version"));
  }
  // The runtime is put in place before its path is asked for, so a failed install stops the start
  // here.
  if (auto installed = jre::install_managed_runtime(root, app.events(), *component, nullptr);
      !installed) {
    return error::fail(std::move(installed.error()));
  }
  return jre::managed_java_path(root, *component);
}

}  // namespace

// Every check and preparation comes before the spawn, so an error return means no process was
// started. After the spawn nothing returns an error: the pid file and the event are best effort.
Result<std::uint32_t> start_server(core::App& app, std::string_view id) {
  const auto& root = app.data_root();
  if (auto usable = data_root::reject_if_root_unusable(root); !usable) {
    return error::fail(std::move(usable.error()));
  }
  auto found = records::existing_server(root, id);
  if (!found) return error::fail(std::move(found.error()));
  const data_root::ServerPaths paths = std::move(*found);
  const std::string sid(id);
  auto& claims = servers_runtime::server_claims();
  // A cheap early refusal, before the slot is claimed. The same question is asked again below,
  // because an upload may begin in between.
  if (servers_runtime::uploads().is_active(sid)) {
    return error::fail(error::variants::ServerUploadInProgress{.id = sid});
  }
  if (claims.under_maintenance(sid)) {
    return error::fail(error::variants::ServerMaintenanceInProgress{.id = sid});
  }
  // `slot` is held until this function returns, by which time a successful start has its entry in
  // the registry. A second start of the same id is turned away here.
  auto slot = servers().claim_start_slot(sid);
  if (!slot) return error::fail(error::variants::ServerAlreadyRunning{.id = sid});
  // Our own mark is in place; only now look for the writers' marks.
  if (servers().is_datapack_update_active(sid)) {
    return error::fail(error::variants::ServerAlreadyRunning{.id = sid});
  }
  if (servers_runtime::uploads().is_active(sid)) {
    return error::fail(error::variants::ServerUploadInProgress{.id = sid});
  }
  if (claims.under_maintenance(sid)) {
    return error::fail(error::variants::ServerMaintenanceInProgress{.id = sid});
  }
  // A server whose content is being written would start on half of it.
  if (claims.content_writes_active(sid)) {
    return error::fail(error::variants::ServerContentBusy{.id = sid});
  }
  // Read only after the claims are checked, so the record is not one that an upload or maintenance
  // was about to replace.
  auto record = records::read_server_file(paths.server_json);
  if (!record) return error::fail(std::move(record.error()));
  if (!record->eula_accepted) return error::fail(error::variants::ServerEulaNotAccepted{});
  auto java = resolve_server_java(app, paths.server_json, *record);
  if (!java) return error::fail(std::move(java.error()));
  auto args = build_server_command(*record, paths.runtime);
  if (!args) return error::fail(std::move(args.error()));

  std::error_code ec;
  fs::create_directories(paths.logs, ec);
  if (ec) return error::fail(error::io_error(paths.logs.string(), ec));
  // Unlike a lost rename that empties the last console, a failed one stops the start.
  if (auto rotated = rotate_console_log(paths.logs, std::chrono::system_clock::now()); !rotated) {
    return error::fail(std::move(rotated.error()));
  }
  {
    instances::LogRetentionPolicy policy;
    // When the settings cannot be read, the policy keeps its default values and the start goes on.
    if (auto settings = instances::read_app_json(root.app_file())) {
      policy = settings->general.log_retention;
    }
    prune_server_logs(paths.logs, policy.enabled, policy.max_files, policy.max_total_mb);
  }
  const fs::path latest = paths.logs / "server-latest.log";
  auto log = std::make_shared<ConsoleLog>();
  // The old console has been moved away by now, so this normally creates a new file. It is opened
  // before the spawn, so that a log that cannot be written stops the start while there is still no
  // process to clean up.
  log->fd = ::open(latest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_APPEND, 0644);
  if (log->fd < 0) {
    return error::fail(
        error::io_error(latest.string(), std::error_code(errno, std::generic_category())));
  }
  auto spawned = spawn_server_process(*java, *args, paths.runtime);
  if (!spawned) return error::fail(std::move(spawned.error()));
  const auto pid = static_cast<std::uint32_t>(spawned->pid);
  // Registered before the threads start, because a server that dies at once must have an entry for
  // its watcher to end. The pipe's write end goes in with it, for send_server_command to use.
  servers().add_running(sid, pid, std::make_shared<servers_runtime::ServerStdin>(spawned->in));
  (void)process::write_pid_file(paths.pid_file, pid);
  // The previous run's exit code must not be taken for this one's.
  records::clear_last_exit(paths.runtime);
  (void)ipc::emit(app.events(), servers_runtime::ServerSpawned{.server_id = sid, .pid = pid});
  auto readers = std::make_shared<ReadersDone>();
  // Added here rather than in the threads, so the count is right even before they have begun to
  // run.
  readers_alive += 2;
  const auto events = run_events(app);
  std::thread(read_console, events, sid, spawned->out, log, readers).detach();
  std::thread(read_console, events, sid, spawned->err, log, readers).detach();
  std::thread(watch_exit, events, sid, spawned->pid, paths, readers).detach();
  return pid;
}

std::size_t live_console_readers() { return readers_alive.load(); }

// Kills the process tree and ends the run at once instead of leaving that to the watcher. The pid
// is read once and passed on to end_run, so a newer run of the same id is not ended by mistake.
void force_kill_server(core::App& app, std::string_view id) {
  const auto pid = servers().running_pid(id);
  if (!pid) return;
  process::kill_process_tree(*pid);
  std::optional<data_root::ServerPaths> paths;
  // An id that is not a valid name has no folder, so only its registry entry is cleared.
  if (const auto name = util::SafeName::from(id)) {
    paths = data_root::server_paths(app.data_root().app_dir(), *name);
  }
  if (!end_run(id, *pid, paths ? &*paths : nullptr, -1)) return;
  (void)ipc::emit(app.events(),
                  servers_runtime::ServerExited{.server_id = std::string(id), .code = -1});
}

// For a server this process has no entry for, such as one left over from an earlier session. The
// pid file is the only trace of it.
Result<void> stop_orphan_by_pidfile(core::App& app, std::string_view id) {
  auto paths = records::existing_server(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  const auto record = process::read_pid_file(paths->pid_file);
  bool killed = false;
  if (record) {
    // A pid can be reused by another program after the server has died, so the recorded process is
    // checked before it is killed.
    if (process::is_leftover_server(*record)) {
      process::kill_process_tree(record->pid);
      killed = true;
    }
    // Removed even when nothing was killed, since a record that matches no leftover server is
    // stale.
    remove_pid_file(paths->pid_file);
  }
  if (!killed) return error::fail(error::variants::ServerNotRunning{.id = std::string(id)});
  return {};
}

Result<void> stop_server(core::App& app, std::string_view id) {
  if (!servers().is_running(id)) return stop_orphan_by_pidfile(app, id);
  (void)send_server_command(id, "stop");  // the poll decides, not the write
  const StopTiming timing = stop_timing();
  // Waits at most `polls` times `poll`, looking before each sleep. The watcher thread is what
  // removes the entry, so "not running" also means that the exit has been recorded.
  for (int i = 0; i < timing.polls; ++i) {
    if (!servers().is_running(id)) return {};
    std::this_thread::sleep_for(timing.poll);
  }
  // One more look after the last sleep, so a server that stopped during it is not force-killed.
  if (!servers().is_running(id)) return {};
  force_kill_server(app, id);
  return {};
}

// Gives the server no chance to stop by itself: no command is sent and nothing is waited for.
Result<void> kill_server(core::App& app, std::string_view id) {
  if (!servers().is_running(id)) return stop_orphan_by_pidfile(app, id);
  force_kill_server(app, id);
  return {};
}

Result<std::uint32_t> restart_server(core::App& app, std::string_view id) {
  // The refusals come before the stop, so a refused restart leaves a running server running.
  if (auto usable = data_root::reject_if_root_unusable(app.data_root()); !usable) {
    return error::fail(std::move(usable.error()));
  }
  if (auto found = records::existing_server(app.data_root(), id); !found) {
    return error::fail(std::move(found.error()));
  }
  const std::string sid(id);
  if (servers_runtime::uploads().is_active(sid)) {
    return error::fail(error::variants::ServerUploadInProgress{.id = sid});
  }
  if (servers_runtime::server_claims().under_maintenance(sid)) {
    return error::fail(error::variants::ServerMaintenanceInProgress{.id = sid});
  }
  // A server that is not registered skips the stop, so a restart also works as a plain start.
  if (servers().is_running(sid)) {
    if (auto stopped = stop_server(app, sid); !stopped) return error::fail(std::move(stopped.error()));
  }
  return start_server(app, sid);
}

Result<void> stop_orphan(core::App& app, std::string_view id, std::uint32_t pid) {
  auto paths = records::existing_server(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  // The pid comes from the front end: it is acted on only when the server's own pid file names
  // it with its start time, and it runs Java.
  const auto record = process::read_pid_file(paths->pid_file);
  if (record && record->pid == pid && process::is_leftover_server(*record)) {
    process::kill_process_tree(pid);
  }
  if (record) remove_pid_file(paths->pid_file);
  // The stop was asked for, so the fault in the leftover log is marked as dealt with and the badge
  // stops asking about it.
  mark_log_handled(*paths);
  return {};
}

Result<void> send_server_command(std::string_view id, std::string_view line) {
  auto in = servers().running_stdin(id);
  if (!in) return error::fail(error::variants::ServerNotRunning{.id = std::string(id)});
  std::string one(line);
  // The server reads one command per line, so a line break inside the text would start a second
  // command: "say hi\nstop" is sent as "say hi stop".
  for (char& c : one) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return in->write_line(one);
}

}  // namespace quarnel::servers
