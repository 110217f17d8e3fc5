/*
 * Runs one upload of a server's files over a single SFTP channel shared by several worker threads.
 * upload_server gathers the claim, the cancel flag, the settings and the secret; run_upload then
 * writes the manifest, connects, checks the host key, signs in, creates folders and starts the
 * workers. Workers draw files from one shared index and send them with Run::send_file. Run holds
 * what they share: atomic counters, and a manifest and a first error with a mutex each. Requests
 * on the channel are made under the session's lock, so local reads may overlap while SFTP requests
 * take turns. The manifest lets a later run skip finished files.
 */
#include "servers/upload/upload_run.hpp"

#include <libssh/sftp.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "instances/settings/app_file.hpp"
#include "ipc/events.hpp"
#include "ipc/record.hpp"
#include "servers/running/runtime.hpp"
#include "servers/upload/ssh.hpp"
#include "servers/upload/upload.hpp"
#include "servers/records/server_lookup.hpp"
#include "servers_runtime/server_registry.hpp"
#include "servers_runtime/server_upload_progress.hpp"
#include "util/record_reader.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

constexpr std::size_t kBuffer = 256 * 1024;
// OpenSSH's sftp-server refuses messages over 256 KiB, and libssh 0.10 sends one WRITE per call.
constexpr std::size_t kWrite = 128 * 1024;
constexpr unsigned kSaveEvery = 16;

// A clock set before 1970 gives 0 rather than a negative time.
double now_unix_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ms < 0 ? 0.0 : static_cast<double>(ms);
}

// Used for totals and progress, where a file that has vanished should count as nothing instead of
// stopping the run.
std::uint64_t size_or_zero(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

// The caller must hold sftp_lock: both calls read the channel's last error, which another worker's
// request may replace.
std::string sftp_error_text(SshSession& ssh) {
  const int code = sftp_get_error(ssh.sftp_handle());
  const char* text = ssh_get_error(ssh.sftp_handle()->session);
  return "SFTP status " + std::to_string(code) + (text && *text ? std::string(", ") + text : "");
}

// State shared by the workers and the ticker. The totals, paths and manifest are filled in before
// any thread starts; afterwards the manifest is touched only under manifest_mutex until the
// workers have been joined.
struct Run {
  Run(core::App& a, std::string id, SshSession& s, std::shared_ptr<std::atomic<bool>> c)
      : app(a), server_id(std::move(id)), ssh(s), cancel(std::move(c)) {}

  core::App& app;
  std::string server_id;
  SshSession& ssh;
  // The same flag the upload registry handed out, so a failing worker and a user's cancel stop the
  // run in the same way.
  std::shared_ptr<std::atomic<bool>> cancel;
  std::atomic<std::uint32_t> files_done{0};
  std::atomic<std::uint64_t> bytes_done{0};
  std::uint32_t files_total = 0;
  std::uint64_t bytes_total = 0;
  fs::path manifest_path;
  std::mutex manifest_mutex;
  UploadManifest manifest;
  // Files finished since the manifest was last written; guarded by manifest_mutex.
  unsigned since_save = 0;
  std::mutex error_mutex;
  std::optional<Error> first_error;

  void emit(std::string current) {
    (void)ipc::emit(app.events(), servers_runtime::ServerUploadProgress{
                                      .server_id = server_id,
                                      .current_file = std::move(current),
                                      .files_done = files_done.load(),
                                      .files_total = files_total,
                                      .bytes_done = static_cast<double>(bytes_done.load()),
                                      .bytes_total = static_cast<double>(bytes_total)});
  }

  // Keeps the first error only. Setting the flag makes the other workers end with UploadCancelled,
  // which also arrives here and must not hide the real cause. For that reason the error is stored
  // before the flag is set. When the user cancels, UploadCancelled itself is the first error.
  void fail(Error e) {
    std::lock_guard lock(error_mutex);
    if (!first_error) first_error = std::move(e);
    cancel->store(true);
  }

  // Sends one file from its first byte; resuming works by whole files, not inside one. The remote
  // folder must exist already, which run_upload sees to. The channel is locked per request rather
  // than per file, so several files progress in turn.
  Result<void> send_file(const UploadFile& f, const std::string& remote) {
    if (cancel->load()) return error::fail(v::UploadCancelled{});
    std::ifstream in(f.local_path, std::ios::binary);
    if (!in) {
      return error::fail(error::io_error(f.local_path.string(),
                                         std::error_code(errno, std::generic_category())));
    }
    sftp_file file = nullptr;
    {
      std::lock_guard lock(ssh.sftp_lock());
      // O_TRUNC empties a partly sent file left by an earlier run, so no old tail remains behind
      // shorter new content.
      file = sftp_open(ssh.sftp_handle(), remote.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (!file) return error::fail(v::SftpTransferFailed{.details = remote + ": " + sftp_error_text(ssh)});
    }
    // Takes the lock itself, and std::mutex is not recursive, so it must not be called while
    // sftp_lock is held. Each way out after the open closes the handle exactly once.
    const auto close = [&] {
      std::lock_guard lock(ssh.sftp_lock());
      return sftp_close(file);
    };
    std::vector<char> buffer(kBuffer);
    while (true) {
      if (cancel->load()) {
        close();
        return error::fail(v::UploadCancelled{});
      }
      // The last read usually comes up short and sets the stream's fail bit; its bytes are still
      // sent, and the next read yields 0 and ends the loop. An empty file yields 0 at once and
      // still exists remotely, because the open created it.
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      const std::size_t got = static_cast<std::size_t>(in.gcount());
      if (in.bad()) {
        close();
        return error::fail(v::Io{.path = f.local_path.string(), .details = "read failed"});
      }
      if (got == 0) break;
      // A write may take fewer bytes than offered, so `at` moves by what was accepted. A 300 KiB
      // file is read as 256 and 44 KiB, and goes out as pieces of 128, 128 and 44 KiB when each is
      // taken whole.
      for (std::size_t at = 0; at < got;) {
        const std::size_t piece = std::min(kWrite, got - at);
        ssize_t wrote = 0;
        std::string text;
        {
          std::lock_guard lock(ssh.sftp_lock());
          wrote = sftp_write(file, buffer.data() + at, piece);
          // Fetched before the lock is released, since another worker's request could change the
          // last error.
          if (wrote <= 0) text = sftp_error_text(ssh);
        }
        if (wrote <= 0) {
          close();
          return error::fail(v::SftpTransferFailed{.details = remote + ": " + text});
        }
        at += static_cast<std::size_t>(wrote);
      }
      bytes_done += got;
    }
    // The server can report a failed write as late as the close, so the file counts as sent only
    // after this succeeds.
    if (close() != SSH_OK) {
      std::lock_guard lock(ssh.sftp_lock());
      return error::fail(v::SftpTransferFailed{.details = remote + ": " + sftp_error_text(ssh)});
    }
    return {};
  }

  // Called only after send_file succeeded, as the mark lets a later run skip the file.
  void file_done(const std::string& rel) {
    {
      std::lock_guard lock(manifest_mutex);
      for (auto& m : manifest.files) {
        if (m.rel == rel) {
          m.done = true;
          break;
        }
      }
      // Writing the manifest for each file would be slow with thousands of them. With 40 files it
      // is saved after the 16th and the 32nd; if the run then breaks off, files finished after the
      // last save are sent again on resume.
      if (++since_save >= kSaveEvery) {
        (void)write_manifest(manifest_path, manifest);
        since_save = 0;
      }
    }
    ++files_done;
    emit(rel);
  }
};

// `base` has lost its trailing slashes, so "/srv/mc" with "mods/x.jar" gives "/srv/mc/mods/x.jar",
// and a target of "/" has become "" and gives "/mods/x.jar".
std::string join_base(const std::string& base, std::string_view rel) {
  return base + "/" + std::string(rel);
}

// Settings that cannot be read, or a value of 0, mean 4 workers, since zero workers would send
// nothing; 50 is cut to 16.
std::uint32_t concurrency(const core::App& app) {
  auto file = instances::read_app_json(app.data_root().app_file());
  const std::uint32_t n = file ? file->general.sftp_upload_concurrency : 4;
  if (n == 0) return 4;
  return std::min<std::uint32_t>(n, 16);
}

// Expects the caller to hold the claim and to have registered `cancel`. Failures after the
// manifest is written leave it in place, which is what makes a later resume possible.
Result<void> run_upload(core::App& app, const fs::path& server_dir, const records::UploadConfig& target,
                        const UploadAuth& auth, const std::string& secret,
                        const std::shared_ptr<std::atomic<bool>>& cancel, const UploadRequest& request) {
  auto files = select_upload_files(server_dir / "runtime", request.skip_worlds);
  if (!files) return error::fail(std::move(files.error()));
  const fs::path manifest_path = server_dir / kUploadManifestFile;
  const UploadTarget identity = upload_target(target);
  std::optional<UploadManifest> kept;
  if (request.resume) {
    kept = read_manifest(manifest_path);
    // A manifest for another host, port, user or path says nothing about this destination, so the
    // run starts afresh. Without `resume` an existing manifest is simply overwritten below.
    if (kept && kept->target != identity) kept.reset();
  }
  UploadManifest manifest;
  if (kept) {
    manifest = *kept;
  } else {
    manifest.target = identity;
    manifest.started_unix_ms = now_unix_ms();
    // Listed from the selection, so worlds left out by skip_worlds are not counted as unfinished.
    for (const auto& f : *files) manifest.files.push_back({.rel = f.rel, .size = size_or_zero(f.local_path)});
  }
  // Written before any network work, so a run that fails later can resume.
  if (auto written = write_manifest(manifest_path, manifest); !written) return written;

  auto ssh = SshSession::connect(target);
  if (!ssh) return error::fail(std::move(ssh.error()));
  // Must stay between connecting and authenticate, so that the secret goes out only after the key
  // was matched or accepted. An accepted key is recorded before the sign-in and stays recorded
  // even if the sign-in fails.
  auto verdict = verify_host_key(target.known_host_fp, (*ssh)->fingerprint(), request.accept_new_host_key);
  if (!verdict) return error::fail(std::move(verdict.error()));
  if (*verdict == HostKeyVerdict::Persist) persist_host_key(server_dir / "server.json", (*ssh)->fingerprint());
  if (auto signed_in = (*ssh)->authenticate(auth, secret); !signed_in) return signed_in;
  if (auto opened = (*ssh)->open_sftp(); !opened) {
    return error::fail(v::SftpTransferFailed{.details = opened.error()});
  }
  SshSession& session = **ssh;
  std::string base = target.remote_path;
  while (!base.empty() && base.back() == '/') base.pop_back();

  Run run(app, request.server_id, session, cancel);
  run.files_total = static_cast<std::uint32_t>(files->size());
  for (const auto& f : *files) run.bytes_total += size_or_zero(f.local_path);
  run.manifest_path = manifest_path;
  run.manifest = std::move(manifest);

  std::set<std::string> pending;
  if (!kept) {
    for (const auto& f : *files) pending.insert(f.rel);
  } else {
    // Asks the host only about files marked done, because the others are sent anyway. A file that
    // cannot be queried, or comes back without a size, gets no entry and is therefore sent again.
    std::map<std::string, std::uint64_t> remote_sizes;
    for (const auto& m : run.manifest.files) {
      if (!m.done) continue;
      std::lock_guard lock(session.sftp_lock());
      if (sftp_attributes a = sftp_stat(session.sftp_handle(), join_base(base, m.rel).c_str())) {
        if (a->flags & SSH_FILEXFER_ATTR_SIZE) remote_sizes[m.rel] = a->size;
        sftp_attributes_free(a);
      }
    }
    for (const auto& f : *files) {
      const auto entry = std::find_if(run.manifest.files.begin(), run.manifest.files.end(),
                                      [&](const ManifestFile& m) { return m.rel == f.rel; });
      const auto remote = remote_sizes.find(f.rel);
      std::error_code ec;
      const auto local = fs::file_size(f.local_path, ec);
      // A file is skipped only if it was not the one noted as in flight, is marked done, and has
      // the same size on both sides. Done with 1000 bytes remote and 1000 local is skipped; if the
      // local file has grown to 1200 it is sent again. When the local size cannot be read, the
      // manifest's size stands in. A file missing from the manifest is sent.
      const bool skip = run.manifest.in_flight != f.rel && entry != run.manifest.files.end() &&
                        entry->done && remote != remote_sizes.end() &&
                        remote->second == (ec ? entry->size : local);
      if (!skip) pending.insert(f.rel);
    }
  }
  {
    std::set<std::string> made;
    std::lock_guard lock(session.sftp_lock());
    for (const auto& f : *files) {
      // Goes through the slashes from left to right, so parents are created before children:
      // "a/b/c.txt" makes "a", then "a/b". `made` avoids asking twice. The result is ignored
      // because an existing folder also fails, and a real problem shows up when a file in it is
      // opened. The base folder itself is not created here.
      for (auto slash = f.rel.find('/'); slash != std::string::npos; slash = f.rel.find('/', slash + 1)) {
        const std::string folder = f.rel.substr(0, slash);
        if (folder.empty() || !made.insert(folder).second) continue;
        (void)sftp_mkdir(session.sftp_handle(), join_base(base, folder).c_str(), 0755);
      }
    }
  }

  // N workers take the files in selection order; a done or skipped file only counts.
  const std::uint32_t n = concurrency(app);
  std::mutex hand_out;
  std::size_t next = 0;
  // Gives out each file at most once, and nullptr when the list is used up or the run is
  // cancelled. manifest_mutex is taken inside hand_out here, and file_done takes it alone, so the
  // two cannot deadlock.
  const auto take = [&]() -> const UploadFile* {
    std::lock_guard lock(hand_out);
    while (next < files->size()) {
      if (cancel->load()) return nullptr;
      const UploadFile& f = (*files)[next++];
      if (pending.contains(f.rel)) {
        std::lock_guard m(run.manifest_mutex);
        run.manifest.in_flight = f.rel;
        return &f;
      }
      // Skipped files still count, so the progress of a resumed upload reaches the full totals.
      ++run.files_done;
      run.bytes_done += size_or_zero(f.local_path);
    }
    return nullptr;
  };
  std::atomic<bool> stop{false};
  std::mutex tick_mutex;
  std::condition_variable tick_cv;
  // Reports progress every 250 ms even while a large file is being sent. wait_for returns false on
  // a timeout, which triggers an event, and true once `stop` is set, which ends the thread.
  std::thread ticker([&] {
    std::unique_lock lock(tick_mutex);
    while (!tick_cv.wait_for(lock, std::chrono::milliseconds(250), [&] { return stop.load(); })) {
      run.emit("");
    }
  });
  std::vector<std::thread> workers;
  for (std::uint32_t i = 0; i < n; ++i) {
    workers.emplace_back([&] {
      // A worker that fails ends here, and the others stop at their next look at the cancel flag.
      while (const UploadFile* f = take()) {
        if (auto sent = run.send_file(*f, join_base(base, f->rel)); !sent) {
          run.fail(std::move(sent.error()));
          return;
        }
        run.file_done(f->rel);
      }
    });
  }
  // The threads refer to locals of this function, so they must all have ended before it returns.
  for (auto& w : workers) w.join();
  {
    // Changing `stop` under the mutex means the ticker cannot miss the notification between
    // testing the flag and going to sleep.
    std::lock_guard lock(tick_mutex);
    stop = true;
  }
  tick_cv.notify_all();
  ticker.join();

  // Read without the mutex, as the workers are gone. The next check catches a cancel that arrived
  // between two files, when take stopped handing out work and no worker reported an error.
  if (run.first_error) return error::fail(std::move(*run.first_error));
  if (cancel->load()) return error::fail(v::UploadCancelled{});
  run.emit("");
  run.manifest.in_flight.reset();
  // Saved in its final state before removal: should the removal fail, a manifest with all files
  // done is reported as not resumable.
  if (auto saved = write_manifest(manifest_path, run.manifest); !saved) return saved;
  std::error_code ignored;
  fs::remove(manifest_path, ignored);
  std::string where = target.host + ":" + std::to_string(target.port);
  if (!target.remote_path.empty()) {
    // Leading slashes collapse into one: "//srv/mc" on port 22 gives the host followed by
    // ":22/srv/mc", and "/" gives ":22/".
    const auto start = target.remote_path.find_first_not_of('/');
    where += "/" + (start == std::string::npos ? std::string() : target.remote_path.substr(start));
  }
  // Read again rather than built from `target`, because this run may have written a new
  // fingerprint to server.json. The files are already delivered, so failing to note the upload
  // does not fail the run.
  if (auto record = records::read_server_file(server_dir / "server.json"); record && record->upload) {
    record->upload->last_upload = records::LastUpload{.unix_ms = now_unix_ms(), .target = where};
    (void)records::write_server_file(server_dir / "server.json", *record);
  }
  return {};
}

}  // namespace

// A missing, unreadable or damaged file all give nullopt, which callers treat as nothing to
// resume.
std::optional<UploadManifest> read_manifest(const fs::path& file) {
  std::string text;
  if (util::read_file_bytes(file, text)) return std::nullopt;
  auto read = ipc::read_record<UploadManifest>(text, file.string());
  if (!read) return std::nullopt;
  return std::move(*read);
}

Result<void> write_manifest(const fs::path& file, const UploadManifest& manifest) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return error::fail(error::io_error(file.parent_path().string(), ec));
  return ipc::write_record(file, manifest, file.string());
}

// Needs neither network nor runtime/: it compares the saved target with the manifest's. Anything
// missing or different gives the default state.
UploadResumeState upload_resume_state(const fs::path& server_dir) {
  auto record = records::read_server_file(server_dir / "server.json");
  if (!record || !record->upload) return {};
  const auto manifest = read_manifest(server_dir / kUploadManifestFile);
  if (!manifest || manifest->target != upload_target(*record->upload)) return {};
  UploadResumeState out{.resumable = true,
                        .files_total = static_cast<std::uint32_t>(manifest->files.size())};
  std::uint64_t bytes = 0;
  for (const auto& f : manifest->files) {
    if (f.done) ++out.files_done;
    bytes += f.size;
  }
  // With 3 of 3 files done there is nothing left to resume; with 2 of 3 there is. bytes_total
  // covers all listed files, including finished ones.
  if (!manifest->files.empty() && out.files_done >= out.files_total) return {};
  out.bytes_total = static_cast<double>(bytes);
  return out;
}

// Settles all that can fail locally before run_upload opens a connection: the server exists, no
// other upload runs, it is stopped, and it has a target and a usable secret.
Result<void> upload_server(core::App& app, const UploadRequest& request) {
  const std::string& id = request.server_id;
  auto paths = records::existing_server(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  auto claim = servers_runtime::server_claims().claim_tree_read(id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto cancel = servers_runtime::uploads().begin(id);
  if (!cancel) return error::fail(v::ServerUploadInProgress{.id = id});
  // Unregisters the upload on every way out below. It is created only after begin succeeded;
  // otherwise a refused second call would end the first one's registration. Being declared after
  // `claim`, it is destroyed before it.
  struct End {
    std::string id;
    ~End() { servers_runtime::uploads().end(id); }
  } end{id};
  // A server that is still starting is refused too, since it may already be changing its files.
  if (servers_runtime::servers().is_running(id) || servers_runtime::servers().is_starting(id)) {
    return error::fail(v::ServerAlreadyRunning{.id = id});
  }
  auto record = records::read_server_file(paths->server_json);
  if (!record) return error::fail(std::move(record.error()));
  if (!record->upload) return error::fail(v::UploadNotConfigured{});
  const UploadAuth auth = read_upload_auth(paths->dir);
  auto stored = read_sftp_password(id);
  if (!stored) return error::fail(std::move(stored.error()));
  auto secret = resolve_upload_secret(auth.method == UploadAuthMethod::Key, request.password, *stored);
  if (!secret) return error::fail(std::move(secret.error()));
  return run_upload(app, paths->dir, *record->upload, auth, *secret, cancel, request);
}

Result<std::monostate> server_upload_command(core::App& app, std::string id, bool accept_new_host_key,
                                             bool skip_worlds, std::optional<std::string> password,
                                             bool resume) {
  auto done = upload_server(app, {.server_id = std::move(id),
                                  .accept_new_host_key = accept_new_host_key,
                                  .skip_worlds = skip_worlds,
                                  .password = std::move(password),
                                  .resume = resume});
  if (!done) return error::fail(std::move(done.error()));
  return std::monostate{};
}

Result<UploadResumeState> server_upload_resume_state_command(core::App& app, std::string id) {
  // An id that is no valid name gives the default state instead of an error, and so does a server
  // without a readable record.
  const auto name = util::SafeName::from(id);
  if (!name) return UploadResumeState{};
  return upload_resume_state(data_root::server_paths(app.data_root().app_dir(), *name).dir);
}

// Succeeds whether or not an upload was running, so the answer does not tell the caller that one
// was stopped.
Result<std::monostate> server_cancel_upload_command(std::string id) {
  servers_runtime::uploads().cancel(id);
  return std::monostate{};
}

}  // namespace quarnel::servers
