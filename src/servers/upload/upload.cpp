/*
 * Chooses which files of a server's runtime folder leave the machine and serves the commands
 * around that choice. collect_runtime_files walks the tree; select_upload_files takes its list and
 * drops what lies under the folders find_world_dirs reports. The preflight sums the sizes of that
 * selection, while write_runtime_zip packs the unfiltered list. The server_* functions first turn
 * the id into an existing server's folder and then hand over to these functions. Preflight and
 * export take a tree-read claim on the server before they walk its files.
 */
#include "servers/upload/upload.hpp"

#include <system_error>

#include "core/app.hpp"
#include "instances/paths/path_safety.hpp"
#include "servers/running/runtime.hpp"
#include "servers/upload/ssh.hpp"
#include "servers/upload/upload_auth.hpp"
#include "servers/upload/upload_run.hpp"
#include "servers/records/server_lookup.hpp"
#include "servers_runtime/server_registry.hpp"
#include "util/ascii.hpp"
#include "util/lossy_utf8.hpp"
#include "util/uuid.hpp"
#include "util/zip_writer.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// Compares whole path components, not characters, so a sibling "runtime2" does not count as lying
// under "runtime". With root /srv/a/runtime, the path /srv/a/runtime/mods/x.jar gives
// "mods/x.jar". A path outside the root gives an empty string, and so does the root itself.
std::string rel_text(const fs::path& root, const fs::path& path) {
  auto p = path.begin();
  for (auto it = root.begin(); it != root.end(); ++it, ++p) {
    if (p == path.end() || *p != *it) return {};
  }
  std::string out;
  for (; p != path.end(); ++p) {
    // Joined by hand with "/" so the result is the same on every platform; it serves as ZIP entry
    // name, manifest key and remote path.
    if (!out.empty()) out += '/';
    out += util::lossy_utf8(p->string());
  }
  return out;
}

// Component-wise prefix test: /r/world contains /r/world/region/x and /r/world itself, but not
// /r/world2/x, which a plain string prefix would wrongly match.
bool is_within(const fs::path& folder, const fs::path& path) {
  auto p = path.begin();
  for (const auto& part : folder) {
    if (p == path.end() || *p != part) return false;
    ++p;
  }
  return true;
}

}  // namespace

// `root` stays the same through the recursion while `folder` descends, so each `rel` is relative
// to the top. On an error `out` keeps what was gathered so far, and callers must drop it.
Result<void> collect_runtime_files(const fs::path& root, const fs::path& folder,
                                   std::vector<UploadFile>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return error::fail(error::io_error(folder.string(), ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    // symlink_status looks at the link itself rather than its target. Following links could pull
    // in files from outside the runtime folder or loop forever on a link to a parent. An entry
    // whose type cannot be read is skipped, not reported.
    const auto status = it->symlink_status(type_ec);
    if (type_ec || fs::is_symlink(status)) continue;
    const std::string name = it->path().filename().string();
    if (fs::is_directory(status)) {
      // Applies at any depth and in exactly this letter case, so mods/logs is left out as well.
      if (name == "logs") continue;
      // The first subfolder that cannot be opened ends the whole walk, so a caller never takes a
      // list missing that folder for a complete one.
      if (auto inner = collect_runtime_files(root, it->path(), out); !inner) return inner;
      continue;
    }
    if (name == "installer.jar" || name == "session.lock" || name == ".lock") continue;
    out.push_back({.local_path = it->path(), .rel = rel_text(root, it->path())});
  }
  return {};
}

// Unlike the collecting walk, a folder that cannot be opened is passed over without an error.
// select_upload_files runs the other walk first, and that one reports it.
void find_world_dirs(const fs::path& folder, std::vector<fs::path>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  // Subfolders are held back until the listing ends, because level.dat may come after them. With
  // world/level.dat and world/DIM-1, only "world" is reported: is_within already covers everything
  // below it.
  std::vector<fs::path> subfolders;
  bool world = false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    const auto status = it->symlink_status(type_ec);
    if (type_ec || fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      subfolders.push_back(it->path());
    } else if (util::ascii_lower(it->path().filename().string()) == "level.dat") {
      world = true;
    }
  }
  // A level.dat directly in the starting folder makes that folder itself the world, and with
  // skip_worlds no file would then be left.
  if (world) {
    out.push_back(folder);
    return;
  }
  for (const auto& sub : subfolders) find_world_dirs(sub, out);
}

// The result keeps the walk's order, since erase_if does not reorder, and the upload hands files
// to its workers in that order.
Result<std::vector<UploadFile>> select_upload_files(const fs::path& runtime, bool skip_worlds) {
  std::vector<UploadFile> files;
  if (auto walked = collect_runtime_files(runtime, runtime, files); !walked) {
    return error::fail(std::move(walked.error()));
  }
  if (!skip_worlds) return files;
  std::vector<fs::path> worlds;
  find_world_dirs(runtime, worlds);
  std::erase_if(files, [&](const UploadFile& f) {
    for (const auto& w : worlds) {
      // Tested on the local paths, because find_world_dirs reports folders as walked from the same
      // `runtime` path, so their leading components agree.
      if (is_within(w, f.local_path)) return true;
    }
    return false;
  });
  return files;
}

// Works from the saved target alone, so a configuration still being edited has to be saved before
// its host can be previewed. The session is a local, so it is destroyed on return.
Result<HostKeyPreview> host_key_preview(const fs::path& server_dir) {
  auto record = records::read_server_file(server_dir / "server.json");
  if (!record) return error::fail(std::move(record.error()));
  if (!record->upload) return error::fail(v::UploadNotConfigured{});
  auto session = SshSession::connect(*record->upload);
  if (!session) return error::fail(std::move(session.error()));
  const std::string fp = (*session)->fingerprint();
  // known_host_fp is optional: when nothing is stored the comparison is false, so a first
  // connection shows as not trusted. A differing key is reported the same way and is not an error
  // here.
  return HostKeyPreview{.fingerprint = fp, .trusted = record->upload->known_host_fp == fp};
}

// Local checks come first and the network last: claim, record, secret, file list, then the
// connection. Trouble in the local part is returned as an error, while a host that cannot be
// reached still yields a result with the total size.
Result<UploadPreflight> upload_preflight(const fs::path& server_dir, std::string_view server_id,
                                         bool accept_new_host_key, bool skip_worlds) {
  // Held in a local until the function returns, so it covers both the walk and the size sum.
  auto claim = servers_runtime::server_claims().claim_tree_read(server_id);
  if (!claim) return error::fail(std::move(claim.error()));
  auto record = records::read_server_file(server_dir / "server.json");
  if (!record) return error::fail(std::move(record.error()));
  if (!record->upload) return error::fail(v::UploadNotConfigured{});
  const records::UploadConfig& target = *record->upload;
  const UploadAuth auth = read_upload_auth(server_dir);
  auto stored = read_sftp_password(server_id);
  if (!stored) return error::fail(std::move(stored.error()));
  // No one-off password exists at this point, hence nullopt. The password method therefore needs a
  // stored secret, while the key method goes on with an empty passphrase.
  auto secret = resolve_upload_secret(auth.method == UploadAuthMethod::Key, std::nullopt, *stored);
  if (!secret) return error::fail(std::move(secret.error()));
  auto files = select_upload_files(server_dir / "runtime", skip_worlds);
  if (!files) return error::fail(std::move(files.error()));
  // A file whose size cannot be read, for instance because it was deleted since the walk, adds
  // nothing instead of failing the preflight.
  std::uint64_t total = 0;
  for (const auto& f : *files) {
    std::error_code ec;
    const auto size = fs::file_size(f.local_path, ec);
    if (!ec) total += size;
  }
  std::optional<std::uint64_t> free;
  // A failed connection is dropped on purpose and leaves `free` empty. The host-key verdict below
  // is the exception and is returned, because the user has to decide about it.
  if (auto session = SshSession::connect(target)) {
    auto verdict = verify_host_key(target.known_host_fp, (*session)->fingerprint(), accept_new_host_key);
    if (!verdict) return error::fail(std::move(verdict.error()));
    // Credentials go only to the key the user already trusted: a first-use or changed key has
    // not been seen yet, so its free space stays unknown.
    if (*verdict == HostKeyVerdict::Trusted && (*session)->authenticate(auth, *secret) &&
        (*session)->open_sftp()) {
      // Trailing slashes are cut as run_upload does, so "/srv/mc//" is asked about as "/srv/mc".
      std::string path = target.remote_path;
      while (!path.empty() && path.back() == '/') path.pop_back();
      free = (*session)->free_bytes(path);
    }
  }
  // Unknown free space gives exceeds_free = false, and so does an exact fit. The comparison uses
  // the integers: a total of 9007199254740993 exceeds 9007199254740992 free bytes, although both
  // become the same double.
  return UploadPreflight{.total_bytes = static_cast<double>(total),
                         .free_bytes = free ? std::optional(static_cast<double>(*free)) : std::nullopt,
                         .exceeds_free = free && total > *free};
}

// The list is gathered before the temporary file is created, so a failing walk leaves nothing to
// remove.
Result<void> write_runtime_zip(const fs::path& runtime, const fs::path& destination) {
  std::vector<UploadFile> files;
  if (auto walked = collect_runtime_files(runtime, runtime, files); !walked) return walked;
  // Placed in the destination's own folder because a rename can replace a file in one step only
  // within one file system. The random part keeps two exports to the same name apart: "a.zip"
  // becomes ".a.zip.quarnel-part-" plus a UUID.
  const fs::path temp = destination.parent_path() /
                        ("." + destination.filename().string() + ".quarnel-part-" + util::random_uuid_v4());
  auto zip = util::ZipWriter::create(temp, true);
  if (!zip) return error::fail(v::Io{.path = destination.string(), .details = zip.error()});
  // Failures after the archive is open go through here, so the temporary file is removed before
  // the error is returned. An open file could not be deleted on Windows, which is why the order
  // matters.
  const auto fail = [&](Error e) -> Result<void> {
    zip = tl::unexpected(std::string());  // the writer lets go of its file before it goes
    std::error_code ignored;
    fs::remove(temp, ignored);
    return error::fail(std::move(e));
  };
  for (const auto& f : files) {
    if (auto added = zip->add_file(f.rel, f.local_path); !added) {
      return fail(v::Io{.path = f.rel, .details = "zip start: " + added.error()});
    }
  }
  if (auto done = zip->finish(); !done) {
    // When finishing names a source file as the culprit, the error carries that path and its code;
    // otherwise it names the destination with the writer's text.
    if (!done.error().source.empty()) {
      return fail(error::io_error(done.error().source.string(), done.error().error));
    }
    return fail(v::Io{.path = destination.string(), .details = "zip finish: " + done.error().text});
  }
  // The comma expression renames first and then tests `ec`. Until this point an existing archive
  // at the destination has not been touched.
  if (std::error_code ec; (fs::rename(temp, destination, ec), ec)) {
    return fail(error::io_error(destination.string(), ec));
  }
  return {};
}

namespace {

// The commands below go through here first, so an id without an existing server fails before
// anything is read or written for it.
Result<fs::path> server_dir_of(core::App& app, std::string_view id) {
  auto paths = records::existing_server(app.data_root(), id);
  if (!paths) return error::fail(std::move(paths.error()));
  return paths->dir;
}

// A nullopt password leaves the stored secret alone, while an empty string is a value and is
// stored.
Result<std::monostate> server_set_upload_config(core::App& app, std::string id,
                                                records::UploadConfig config,
                                                std::optional<std::string> password) {
  auto dir = server_dir_of(app, id);
  if (!dir) return error::fail(std::move(dir.error()));
  if (auto applied = apply_upload_config(*dir, id, config, password); !applied) {
    return error::fail(std::move(applied.error()));
  }
  return std::monostate{};
}

Result<UploadAuth> server_get_upload_auth(core::App& app, std::string id) {
  auto dir = server_dir_of(app, id);
  if (!dir) return error::fail(std::move(dir.error()));
  return read_upload_auth(*dir);
}

Result<std::monostate> server_set_upload_auth(core::App& app, std::string id, UploadAuth auth) {
  auto dir = server_dir_of(app, id);
  if (!dir) return error::fail(std::move(dir.error()));
  if (auto written = write_upload_auth(*dir, auth); !written) {
    return error::fail(std::move(written.error()));
  }
  return std::monostate{};
}

Result<UploadPreflight> server_upload_preflight(core::App& app, std::string id,
                                                bool accept_new_host_key, bool skip_worlds) {
  auto dir = server_dir_of(app, id);
  if (!dir) return error::fail(std::move(dir.error()));
  return upload_preflight(*dir, id, accept_new_host_key, skip_worlds);
}

// The order matters: the claim is taken before the running check, and the destination is validated
// before the first byte is written.
Result<std::monostate> server_export_zip(core::App& app, std::string id, std::string dest_path) {
  auto dir = server_dir_of(app, id);
  if (!dir) return error::fail(std::move(dir.error()));
  auto claim = servers_runtime::server_claims().claim_tree_read(id);
  if (!claim) return error::fail(std::move(claim.error()));
  // A running server keeps changing its files, and an archive made meanwhile could mix old and new
  // states.
  if (servers_runtime::servers().is_running(id)) {
    return error::fail(v::ServerAlreadyRunning{.id = id});
  }
  static constexpr std::string_view kZip[] = {"zip"};
  if (auto ok = instances::validate_save_destination(instances::protected_folders(app.data_root()),
                                                     dest_path, std::nullopt, kZip);
      !ok) {
    return error::fail(std::move(ok.error()));
  }
  if (auto written = write_runtime_zip(*dir / "runtime", fs::path(dest_path)); !written) {
    return error::fail(std::move(written.error()));
  }
  return std::monostate{};
}

// Takes no claim, because it reads server.json and nothing under runtime/.
Result<HostKeyPreview> server_host_key_preview(core::App& app, std::string id) {
  auto dir = server_dir_of(app, id);
  if (!dir) return error::fail(std::move(dir.error()));
  return host_key_preview(*dir);
}

}  // namespace

// The names in braces follow the order of each function's parameters, so a changed signature needs
// the same change here. Commands that use the network, walk runtime/ or write the credential store
// are Async; the others are Sync. The descriptions are string arguments, not comments, so editing
// them changes what is registered.
void register_upload_commands(ipc::CommandRegistry& registry) {
  using ipc::def_command;
  using ipc::Mode;
  registry.add(def_command<&server_set_upload_config>(
      "server_set_upload_config", Mode::Async, {"app", "id", "config", "password"},
      " Saves the server's SFTP upload configuration and, when `password` is passed, stores it\n"
      " in the OS credential store (the password is never written to `server.json`). A repeated\n"
      " call overwrites the configuration and/or the password."));
  registry.add(def_command<&server_upload_command>(
      "server_upload", Mode::Async,
      {"app", "id", "accept_new_host_key", "skip_worlds", "password", "resume"},
      " Uploads the stopped server's `runtime/` (without `logs/` and `installer.jar`; without\n"
      " the worlds when `skipWorlds`) to its SFTP target over one connection, N files at a time,\n"
      " with \"server-upload-progress\" events. `password` is for this upload only and never\n"
      " stored. `resume` continues an unfinished upload to the same target. A changed host key\n"
      " is refused unless `acceptNewHostKey`; no credential is sent to an untrusted key."));
  registry.add(def_command<&server_upload_resume_state_command>(
      "server_upload_resume_state", Mode::Sync, {"app", "id"},
      " Whether an unfinished upload to the currently configured target can be resumed, and\n"
      " its size."));
  registry.add(def_command<&server_upload_preflight>(
      "server_upload_preflight", Mode::Async, {"app", "id", "accept_new_host_key", "skip_worlds"},
      " Size and free-space preflight for an upload: total bytes of the selected set (honouring\n"
      " `skip_worlds`) plus remote free space when the server advertises the `statvfs` SFTP\n"
      " extension. Transfers nothing. A host-key mismatch is surfaced; other connection blips\n"
      " degrade to \"free space unknown\". Uses the stored secret only: password authentication\n"
      " with no stored secret is `UploadNotConfigured`."));
  registry.add(def_command<&server_cancel_upload_command>(
      "server_cancel_upload", Mode::Sync, {"id"},
      " Asks the server's running upload to stop; files already sent stay on the host. Nothing\n"
      " happens when none runs."));
  registry.add(def_command<&server_export_zip>(
      "server_export_zip", Mode::Async, {"app", "id", "dest_path"},
      " Exports the server's `runtime/` into a ZIP archive at `destPath`, leaving out `logs/` and\n"
      " `installer.jar` (the same rules as the SFTP upload). `destPath` must be absolute, outside\n"
      " the program, data and application-data folders, and end in `.zip`; an existing file\n"
      " there is replaced."));
  registry.add(def_command<&server_host_key_preview>(
      "server_host_key_preview", Mode::Async, {"app", "id"},
      " Reads the server's SFTP host-key fingerprint for first-connect verification: connects,\n"
      " captures the key at key exchange, sends no password or key, uploads nothing and drops\n"
      " the connection at once. The user checks the fingerprint with the provider before\n"
      " trusting it."));
  registry.add(def_command<&server_get_upload_auth>(
      "server_get_upload_auth", Mode::Sync, {"app", "id"},
      " Reads the server's SFTP auth method; absent means password."));
  registry.add(def_command<&server_set_upload_auth>(
      "server_set_upload_auth", Mode::Sync, {"app", "id", "auth"},
      " Sets the SFTP auth method. With `Key`, the upload form's password is the key's\n"
      " passphrase and is stored in the credential store like a password, never in\n"
      " `upload-auth.json`."));
}

}  // namespace quarnel::servers
