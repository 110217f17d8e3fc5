/*
 * Brings an existing server folder or zip archive in as a new server, in two steps joined by a
 * token. Inspecting sweeps stale staging folders, makes a new one, unpacks an archive into it and
 * notes in meta.json where the tree lies, then returns a preview. Committing finds the same root
 * again from the token and either copies a tree that can already start, or installs a fresh core
 * and adds the source's files to it. Staging goes away after a successful commit, on cancel, or in
 * a later sweep.
 */
#include "servers/import/import.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "data_root/data_root.hpp"
#include "data_root/folders/write_guard.hpp"
#include "instances/store.hpp"
#include "network/download.hpp"
#include "platform/fs_entry.hpp"
#include "platform/tree_walk.hpp"
#include "servers/commands.hpp"
#include "servers/creation/create.hpp"
#include "servers/import/import_detect.hpp"
#include "servers/import/import_packs.hpp"
#include "servers/running/launch_files.hpp"
#include "servers/records/properties.hpp"
#include "servers/records/server_file.hpp"
#include "servers/records/server_names.hpp"
#include "servers_runtime/server_registry.hpp"
#include "util/ascii.hpp"
#include "util/json.hpp"
#include "util/file_read.hpp"
#include "util/lossy_utf8.hpp"
#include "util/memory_zip.hpp"
#include "util/record_reader.hpp"
#include "util/safe_id.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"
#include "worlds/world_zip.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;
namespace v = error::variants;
using servers_runtime::ServerCore;

namespace {

// Used when the tree is copied as it stands, so its jars and scripts travel along. Entries must be
// lower case, since they are compared with lower-cased names, and they apply only at the top level
// of the tree.
constexpr std::string_view kPreserveSkip[] = {"logs", "server.json", "server.json.tmp", "backups"};
// Used after a fresh core has been installed in the target, so that the source's old core files do
// not replace it. The pack's index files and override folders are left out as well; for packs,
// apply_server_overrides merges the overrides separately.
constexpr std::string_view kReprovisionSkip[] = {
    "server.jar",        "installer.jar",    "libraries",         "versions",
    "run.bat",           "run.sh",           "user_jvm_args.txt", "fabric-server-launch.jar",
    "fabric-server-launcher.jar", "quilt-server-launch.jar", "quilt-server-launcher.properties",
    ".fabric",           ".quilt",           "logs",              "server.json",
    "server.json.tmp",   "backups",          "eula.txt",          "manifest.json",
    "modrinth.index.json", "overrides",      "server-overrides",  "client-overrides"};

// The token must already have the checked UUID form, because the safe name is dereferenced without
// a test. Tokens from callers pass is_import_token first; the one made while inspecting is
// generated here.
fs::path staging_dir(const fs::path& root, std::string_view token) {
  return data_root::server_import_temp_dir(root, *util::SafeName::from(token));
}

// Errors are ignored on purpose: the caller's own result matters more, and staging that could not
// be removed is tried again by a later sweep.
void import_remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// Follows links, and counts a path that cannot be examined as missing.
bool import_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}
// Looks at the entry itself, so a link to a folder does not count as one.
bool import_plain_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}
bool import_plain_file(const fs::path& p) {
  std::error_code ec;
  const auto st = fs::symlink_status(p, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st) && !fs::is_symlink(st);
}

// An empty name or one that is not valid UTF-8 falls back to "Server", so the preview has a usable
// name to suggest.
std::string display_name_or_server(const fs::path& name_part) {
  const std::string s = name_part.string();
  return s.empty() || !util::valid_utf8(s) ? std::string("Server") : s;
}

// A missing or unreadable mods folder counts as zero mods. Case is ignored, so "A.JAR" counts,
// while "a.jar.disabled" does not.
std::uint32_t count_mods(const fs::path& root) {
  std::uint32_t n = 0;
  std::error_code ec;
  fs::directory_iterator it(root / "mods", ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (util::valid_utf8(name) && util::ascii_lower(name).ends_with(".jar")) ++n;
  }
  return n;
}

// The server's own text files that are read whole: nothing larger than the text cap is one.
constexpr std::string_view kSmallTextFiles[] = {"server.properties", "eula.txt"};

// The caller must pass a name that is already lower case.
bool is_small_text_file(std::string_view lower_name) {
  return std::find(std::begin(kSmallTextFiles), std::end(kSmallTextFiles), lower_name) != std::end(kSmallTextFiles);
}

Error small_text_too_large(std::uint64_t size) {
  return v::ServerImportTooLarge{.size = static_cast<double>(size), .cap = static_cast<double>(records::kServerTextCap)};
}

// Each entry of the archive named like one of the small text files, inflated as far as the text
// cap: the declared sizes may lie, and unpacked such a file would cost its whole size on disk.
Result<void> check_small_text_entries(const fs::path& archive) {
  auto zip = util::MemoryZip::open_file(archive);
  if (!zip) return error::fail(v::ServerImportInvalidArchive{.details = zip.error().message()});
  // Goes by index, not by name, so two entries with the same name are both checked.
  for (std::uint64_t i = 0; i < zip->count(); ++i) {
    auto name = zip->name_at(i);
    if (!name) return error::fail(v::ServerImportInvalidArchive{.details = name.error()});
    // The server root is not known yet and may lie in a subfolder, so the last part of the name is
    // compared at every depth. "pack/Server.Properties" is checked like "server.properties".
    const std::size_t slash = name->find_last_of('/');
    if (!is_small_text_file(util::ascii_lower(slash == std::string::npos ? *name : name->substr(slash + 1)))) continue;
    // The callback throws the bytes away; only whether the inflated data passes the cap matters.
    auto read = zip->stream_index(i, records::kServerTextCap, [](std::string_view) { return true; });
    // Other read failures do not refuse the archive at this step, and extraction comes next. The
    // reported size is at least one above the cap, so a declared size of 10 cannot yield a message
    // that contradicts itself.
    if (!read && read.error().kind == util::MemoryZip::ReadFailure::Kind::OverCap)
      return error::fail(small_text_too_large(std::max(zip->declared_size_at(i).value_or(0), records::kServerTextCap + 1)));
  }
  return {};
}

bool eula_true(const fs::path& root) {
  std::string text;
  // The read returns an error code, so a set value means failure. A missing, oversized or
  // non-UTF-8 file counts as not accepted.
  if (util::read_file_bytes(root / "eula.txt", text, records::kServerTextCap) || !util::valid_utf8(text)) return false;
  std::size_t start = 0;
  // `<=` lets the loop see the empty rest after a final newline, where no further newline is found
  // and the loop ends.
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    const auto line = util::trim_white_space(
        std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start));
    // The whole trimmed line must match: "EULA=TRUE" with a trailing carriage return does,
    // "#eula=true" and "eula = true" do not.
    if (util::ascii_lower(line) == "eula=true") return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// Stops at the largest value instead of wrapping, since a wrapped sum would be small and slip
// under a cap. With `a` at UINT64_MAX - 1 and `b` at 5 the result is UINT64_MAX.
std::uint64_t import_add_sat(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Names that never travel with an imported tree: our own run state and half-written records.
bool never_copied(const std::string& name) {
  // The temporary marker may stand anywhere in the name, so "server.json.quarnel-tmp.1" matches.
  // The other two must match exactly, including case.
  return name == "server.pid" || name == "last-exit" || name.find(".quarnel-tmp.") != std::string::npos;
}

// One instance lasts for a whole tree copy, so `total` adds up the sizes of all its files, while
// `file_cap` applies to each one alone.
struct CopyState {
  std::uint64_t file_cap;
  std::uint64_t total_cap;
  std::uint64_t total = 0;
};

// All caps are checked before the copy, so a file that breaks one is never written. A size that
// cannot be read counts as 0 and leaves the outcome to the copy itself.
Result<void> copy_one_file(const fs::path& from, const fs::path& to, CopyState& state, bool small_text) {
  std::error_code ec;
  std::uint64_t size = fs::file_size(from, ec);
  if (ec) size = 0;
  // Comes before the general cap so that the error names the text cap for these files.
  if (small_text && size > records::kServerTextCap) return error::fail(small_text_too_large(size));
  if (size > state.file_cap)
    return error::fail(v::ServerImportTooLarge{.size = static_cast<double>(size),
                                               .cap = static_cast<double>(state.file_cap)});
  state.total = import_add_sat(state.total, size);
  if (state.total > state.total_cap)
    return error::fail(v::ServerImportTooLarge{.size = static_cast<double>(state.total),
                                               .cap = static_cast<double>(state.total_cap)});
  // Overwriting is needed because the target may already hold files laid down by a fresh core
  // installation.
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) return error::fail(error::io_error(to.string(), ec));
  return {};
}

ServerImportPreview preview_of(const fs::path& root, std::string token, std::string name) {
  ServerImportPreview p;
  p.token = std::move(token);
  p.detected_name = std::move(name);
  const DetectedServer detected = detect_server_folder(root);
  p.mc_version = detected.mc_version;
  p.loader = detected.core;
  p.loader_version = detected.loader_version;
  // Asked only when a core was detected. import_commit asks again with the core the user finally
  // chose, so the answer there can differ from this one.
  p.can_launch_as_is = detected.core && can_launch_as_is(root, *detected.core);
  p.mod_count = count_mods(root);
  // Only a world under the name "world" is noticed; one under another name is still copied but
  // shows as absent here.
  p.world_present = import_exists(root / "world" / "level.dat");
  p.eula_in_source = eula_true(root);
  p.size_bytes = static_cast<double>(server_tree_size(root));
  return p;
}

double import_now_ms() {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count());
}

// The Modrinth pack's files fetched into runtime/, each checked by its SHA-1, under the caps.
Result<void> fetch_modrinth_files(const MrServerPack& pack, const fs::path& runtime) {
  std::uint64_t total = 0;
  // Progress is dropped, as the import does not report single downloads.
  const network::ProgressSink quiet = [](const network::DownloadProgress&) {};
  for (const auto& file : pack.files) {
    const fs::path dest = runtime / file.path;
    // An empty or malformed digest would fetch unchecked bytes: refused before any request.
    const bool hex40 = file.sha1.size() == 40 &&
                       file.sha1.find_first_not_of("0123456789abcdef") == std::string::npos;
    // Only lower-case digits pass, so an upper-case digest is refused too. The empty `got` shows
    // that nothing was downloaded.
    if (!hex40) return error::fail(v::HashMismatch{.path = dest.string(), .expected = file.sha1, .got = ""});
    auto got = network::download_to_file(file.url, dest, {network::DigestKind::Sha1, file.sha1},
                                         "server_import_modrinth", quiet);
    if (!got) return error::fail(std::move(got.error()));
    std::error_code ec;
    // Measured on disk after the download, so the caps do not depend on sizes a pack declares. On
    // a refusal the file is left where it is, and import_commit's guard removes the whole folder.
    std::uint64_t size = fs::file_size(dest, ec);
    if (ec) size = 0;
    if (size > kImportEntryCap)
      return error::fail(v::ServerImportTooLarge{.size = static_cast<double>(size),
                                                 .cap = static_cast<double>(kImportEntryCap)});
    total = import_add_sat(total, size);
    if (total > kImportTotalCap)
      return error::fail(v::ServerImportTooLarge{.size = static_cast<double>(total),
                                                 .cap = static_cast<double>(kImportTotalCap)});
  }
  return {};
}

// Reserves servers/<id> under a guard and its maintenance claim.
struct Reserved {
  std::string id;
  fs::path dir;
};

// Expects input that server_import_commit has already checked, and returns the new id. Each error
// return after the reservation drops the new folder through the guard but keeps staging, so the
// same token can be tried again.
Result<std::string> import_commit(core::App& app, const fs::path& root_dir, const std::string& token,
                                  const fs::path& server_root, const std::string& name,
                                  const std::string& mc_version, std::optional<std::string> loader_version,
                                  ServerCore core, std::uint32_t max_heap_mb, bool eula) {
  // Decided from the source and the chosen core before anything is written, and it picks one of
  // the two branches below.
  const bool preserve = can_launch_as_is(server_root, core);
  const fs::path servers = app.data_root().servers_dir();
  std::error_code ec;
  fs::create_directories(servers, ec);
  if (ec) return error::fail(error::io_failure("<servers_dir>", ec.message()));
  auto reserved = instances::reserve_dir_name(servers, name, std::nullopt, "server");
  if (!reserved) return error::fail(std::move(reserved.error()));
  instances::PartialDirGuard guard(reserved->path);
  // Held in a local until the function returns, so the id stays claimed for maintenance while its
  // folder is incomplete.
  auto claim = servers_runtime::server_claims().claim_maintenance(reserved->name);
  if (!claim) return error::fail(v::ServerMaintenanceInProgress{.id = reserved->name});
  // The Java fields stay unset here; no requirement is looked up during an import.
  records::ServerFile record{.id = reserved->name,
                             .name = name,
                             .mc_version = mc_version,
                             .loader = core,
                             .loader_version = std::move(loader_version),
                             .max_heap_mb = max_heap_mb,
                             .extra_jvm_args = "",
                             .created_unix_ms = import_now_ms(),
                             .eula_accepted = eula,
                             .created_from_instance = std::nullopt,
                             .handled_log_sig = std::nullopt,
                             .java_component = std::nullopt,
                             .java_major = std::nullopt,
                             .java = std::nullopt,
                             .upload = std::nullopt};
  const auto paths = data_root::server_paths(root_dir, *util::SafeName::from(record.id));
  if (preserve) {
    // No filter is passed, because this server starts from its own jars and they must all come
    // along.
    if (auto copied = copy_server_tree(server_root, paths.runtime, kPreserveSkip, nullptr, kImportEntryCap,
                                       kImportTotalCap);
        !copied)
      return error::fail(std::move(copied.error()));
    // Written after the copy. The skip list keeps the source's own server.json out, so this record
    // describes the new server.
    if (auto written = records::write_server_file(paths.server_json, record); !written)
      return error::fail(std::move(written.error()));
    // Replaces the copied eula.txt, which may still say false. Writing true is right because
    // server_import_commit refuses to go on without acceptance.
    if (auto written = records::eula_file_text(paths.runtime / "eula.txt", true); !written)
      return error::fail(std::move(written.error()));
  } else {
    // The core goes in first, and the source's files are then added around it. In the other order
    // the installation would run over a folder already full of foreign files.
    if (auto installed = server_create_body(app, record); !installed) return error::fail(std::move(installed.error()));
    const auto kind = server_pack_kind(server_root);
    // For a Modrinth pack only the files its index lists and its overrides are taken; the rest of
    // the source folder is not copied.
    if (kind == ServerPackKind::Modrinth) {
      auto pack = read_modrinth_server_pack(server_root);
      if (!pack) return error::fail(std::move(pack.error()));
      if (auto fetched = fetch_modrinth_files(*pack, paths.runtime); !fetched)
        return error::fail(std::move(fetched.error()));
      if (auto merged = apply_server_overrides(server_root, paths.runtime); !merged)
        return error::fail(std::move(merged.error()));
    } else {
      if (kind == ServerPackKind::CurseForge) {
        auto pack = read_curseforge_server_pack(server_root);
        if (!pack) return error::fail(std::move(pack.error()));
        // Only a CurseForge pack that carries its own files can be used. The core is already
        // installed at this point, and the guard removes it together with the folder.
        if (!pack->self_contained)
          return error::fail(v::ServerImportInvalidArchive{.details = std::string(kCurseForgeNotSelfContained)});
      }
      // The skip list covers fixed names, while the filter drops core jars whose names carry a
      // version. Together they keep a second core out of the fresh runtime.
      if (auto copied = copy_server_tree(server_root, paths.runtime, kReprovisionSkip, is_server_core_jar,
                                         kImportEntryCap, kImportTotalCap);
          !copied)
        return error::fail(std::move(copied.error()));
      if (kind == ServerPackKind::CurseForge) {
        // Needed because the skip list kept the override folders out of the copy above. Without it
        // their contents would be missing from the server.
        if (auto merged = apply_server_overrides(server_root, paths.runtime); !merged)
        return error::fail(std::move(merged.error()));
      }
    }
  }
  // For an archive this deletes the unpacked copy. For a folder source it deletes only the note in
  // meta.json, and the user's folder is not touched.
  import_remove_tree(staging_dir(root_dir, token));
  guard.disarm();
  return record.id;
}

// Checks everything that needs no staging first, then opens the staging and hands over to
// import_commit. None of these refusals removes the staging, so the user can correct the input and
// commit again.
Result<records::ServerWithStatus> server_import_commit(core::App& app, std::string token, std::string name,
                                                       std::string mc_version, ServerCore loader,
                                                       std::optional<std::string> loader_version,
                                                       std::uint32_t max_heap_mb, bool eula_accepted) {
  const auto& root = app.data_root();
  if (auto usable = data_root::reject_if_root_unusable(root); !usable) return error::fail(std::move(usable.error()));
  if (!eula_accepted) return error::fail(v::ServerEulaNotAccepted{});
  auto checked = check_server_mc_version(mc_version);
  if (!checked) return error::fail(std::move(checked.error()));
  auto existing = records::list_servers(root.app_dir());
  if (!existing) return error::fail(std::move(existing.error()));
  auto trimmed = records::validate_server_name(name, *existing);
  if (!trimmed) return error::fail(std::move(trimmed.error()));
  auto server_root = open_import_staging(root.app_dir(), token);
  if (!server_root) return error::fail(std::move(server_root.error()));
  auto id = import_commit(app, root.app_dir(), token, *server_root, *trimmed, *checked, std::move(loader_version),
                          loader, max_heap_mb, eula_accepted);
  if (!id) return error::fail(std::move(id.error()));
  const auto paths = data_root::server_paths(root.app_dir(), *util::SafeName::from(*id));
  // Read back from disk, since import_commit returns only the id and the stored record is the one
  // that counts from here on.
  auto record = records::read_server_file(paths.server_json);
  if (!record) return error::fail(std::move(record.error()));
  return server_list_status(root, *record);
}

}  // namespace

// Accepts the 8-4-4-4-12 form of a UUID in lower case, with dashes at 8, 13, 18 and 23. As no
// slash or dot can pass, such a token is fit to become part of a folder name.
bool is_import_token(std::string_view t) {
  if (t.size() != 36) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

// Searches level by level, so the folder nearest the top wins, and `folder` itself is tried first.
// One marker is enough: "pack/eula.txt" alone makes "pack" the root. The result must be
// repeatable, because open_import_staging runs the same search again at commit.
std::optional<fs::path> find_server_root(const fs::path& folder) {
  // Only the folders still to look at are kept: a chain of folders costs one path at a time.
  std::deque<fs::path> queue{folder};
  while (!queue.empty()) {
    const fs::path dir = std::move(queue.front());
    queue.pop_front();
    if (import_exists(dir / "server.jar") || import_exists(dir / "fabric-server-launch.jar") ||
        import_exists(dir / "quilt-server-launch.jar") || import_plain_dir(dir / "libraries") ||
        import_exists(dir / "eula.txt") || import_exists(dir / "server.properties") ||
        import_exists(dir / "world" / "level.dat") || import_plain_file(dir / "manifest.json") ||
        import_plain_file(dir / "modrinth.index.json"))
      return dir;
    std::vector<fs::path> subs;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code st_ec;
      // Linked folders are not queued, so a link that points upwards cannot make the search
      // endless.
      if (fs::is_directory(it->symlink_status(st_ec)) && !st_ec) subs.push_back(it->path());
    }
    // Directory order is unspecified, so sorting decides which of two sibling servers is found:
    // "a" comes before "b" on each run.
    std::sort(subs.begin(), subs.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    queue.insert(queue.end(), subs.begin(), subs.end());
  }
  return std::nullopt;
}

// Links are left out, and entries that cannot be read are passed over, so the sum can fall short
// of the real size. It feeds the preview only; the caps are enforced again during the copy.
std::uint64_t server_tree_size(const fs::path& root) {
  std::uint64_t total = 0;
  std::vector<fs::path> stack{root};
  while (!stack.empty()) {
    const fs::path dir = stack.back();
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code st_ec;
      const auto st = it->symlink_status(st_ec);
      if (st_ec || fs::is_symlink(st)) continue;
      if (fs::is_directory(st)) {
        stack.push_back(it->path());
        continue;
      }
      std::error_code size_ec;
      const auto size = it->file_size(size_ec);
      if (!size_ec) total = import_add_sat(total, size);
    }
  }
  return total;
}

// Clears staging that nobody committed or cancelled. Staging folders lie beside the real servers,
// and only the name prefix tells them apart.
void sweep_import_staging(const fs::path& data_root) {
  std::error_code ec;
  fs::directory_iterator it(data_root / "servers", ec);
  if (ec) return;
  // A folder is stale after 3600 seconds without a change to its own modification time, which
  // moves when direct entries are added or removed, not when deeper files change.
  const auto limit = fs::file_time_type::clock::now() - std::chrono::seconds(3600);
  // Collected first and deleted afterwards, because it is unspecified whether a running directory
  // iterator notices removals.
  std::vector<fs::path> stale;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!util::valid_utf8(name) || !name.starts_with(kStagingPrefix)) continue;
    std::error_code t_ec;
    const auto written = it->last_write_time(t_ec);
    // A folder whose time cannot be read is kept.
    if (!t_ec && written < limit) stale.push_back(it->path());
  }
  for (const auto& p : stale) import_remove_tree(p);
}

Result<void> prescan_import_archive(const fs::path& archive) {
  return worlds::prescan_server_archive(archive, kImportEntryCap, kImportTotalCap);
}

// Creates the staging first and then examines the source. From there each refusal goes through
// `failed`, so no staging remains for a token the user never received.
Result<ServerImportPreview> inspect_server_source(const fs::path& data_root, const std::string& source) {
  const std::string token = util::random_uuid_v4();
  const fs::path staging = staging_dir(data_root, token);
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return error::fail(error::io_error(staging.string(), ec));
  const auto failed = [&](Error e) -> Result<ServerImportPreview> {
    import_remove_tree(staging);
    return error::fail(std::move(e));
  };
  const fs::path src(source);
  std::error_code st_ec;
  // Follows links, so a source that is itself a link to a folder or an archive is accepted.
  const auto st = fs::status(src, st_ec);
  fs::path server_root;
  std::string name;
  std::string kind;
  std::string meta_source;
  if (!st_ec && fs::is_regular_file(st)) {
    // The archive is checked twice before anything is unpacked, so that one that breaks a cap is
    // refused without first costing the disk space.
    if (auto scanned = prescan_import_archive(src); !scanned) return failed(std::move(scanned.error()));
    if (auto small = check_small_text_entries(src); !small) return failed(std::move(small.error()));
    const fs::path content = staging / "content";
    fs::create_directories(content, ec);
    if (ec) return failed(error::io_error(content.string(), ec));
    if (auto done = worlds::extract_zip_checked(src, content, kImportEntryCap, kImportTotalCap); !done) {
      // The shared extractor reports a damaged zip as a corrupt backup. It is reworded here, since
      // the user is importing a server; other errors pass unchanged.
      if (const auto* c = done.error().get<v::BackupCorrupt>())
        return failed(v::ServerImportInvalidArchive{.details = c->details});
      return failed(std::move(done.error()));
    }
    auto found = find_server_root(content);
    if (!found) return failed(v::ServerImportNotAServer{});
    server_root = *found;
    name = display_name_or_server(src.stem());
    kind = "zip";
    // Recorded for completeness of the note: for kind "zip" open_import_staging goes to the
    // content folder directly and does not use this value.
    meta_source = content.string();
  } else if (!st_ec && fs::is_directory(st)) {
    // A folder is not copied into staging. The commit reads it in place, so changes made between
    // preview and commit take effect.
    auto found = find_server_root(src);
    if (!found) return failed(v::ServerImportNotAServer{});
    server_root = *found;
    // For "/srv/mc/" the last part is empty and the parent path is "/srv/mc", which gives "mc".
    fs::path last = src.filename();
    if (last.empty()) last = src.parent_path().filename();  // a trailing separator
    name = display_name_or_server(last);
    kind = "folder";
    meta_source = source;
  } else {
    return failed(v::ServerImportUnsupportedSource{});
  }
  {
    util::OrderedJson meta{{"kind", kind}, {"source", meta_source}};
    std::ofstream out(staging / "meta.json", std::ios::binary | std::ios::trunc);
    out << util::dump_compact(meta);
    // Closed before the test, so that a failure in writing out buffered data is noticed as well.
    out.close();
    if (!out) return failed(error::io_failure(staging.string(), "write meta.json"));
  }
  return preview_of(server_root, token, std::move(name));
}

// Finds the server root for a token again. A malformed token, missing staging and a vanished
// source folder all count as expired, while an unreadable or malformed meta.json is reported as an
// I/O failure.
Result<fs::path> open_import_staging(const fs::path& data_root, std::string_view token) {
  const auto expired = [&] { return error::fail(v::ServerImportStagingExpired{.token = std::string(token)}); };
  if (!is_import_token(token)) return expired();
  const fs::path staging = staging_dir(data_root, token);
  // Must be a real folder; a link under the staging name is treated as expired.
  if (!import_plain_dir(staging)) return expired();
  const fs::path meta_file = staging / "meta.json";
  std::string text;
  if (auto ec = util::read_file_bytes(meta_file, text)) return error::fail(error::io_error(meta_file.string(), ec));
  std::string kind, source;
  {
    auto doc = util::parse_record_text(text, util::RepeatedKeys::KeepLast);
    if (!doc) return error::fail(error::io_failure(meta_file.string(), "meta: " + doc.error()));
    util::RecordWalker w(*doc);
    const util::Json* meta = w.object(doc->root(), "StagingMeta");
    if (!meta || !w.text(*meta, "kind", "StagingMeta", kind) || !w.text(*meta, "source", "StagingMeta", source))
      return error::fail(error::io_failure(meta_file.string(), "meta: " + *w.error()));
  }
  fs::path start = staging / "content";
  // Any kind other than "zip" is read as a folder source, whose recorded path is where the search
  // begins.
  if (kind != "zip") {
    start = fs::path(source);
    if (!import_exists(start)) return expired();
  }
  // The preview stored no root, so the search is repeated. An unchanged tree gives the same
  // folder.
  auto found = find_server_root(start);
  if (!found) return error::fail(v::ServerImportNotAServer{});
  return *found;
}

Result<void> copy_server_tree(const fs::path& src, const fs::path& dst, std::span<const std::string_view> skip,
                              const CopyFilter& filter, std::uint64_t file_cap, std::uint64_t total_cap) {
  // Starts at zero for each call, so the total cap covers this tree alone and not what the target
  // already holds.
  CopyState state{.file_cap = file_cap, .total_cap = total_cap};
  std::error_code ec;
  fs::create_directories(dst, ec);
  if (ec) return error::fail(error::io_error(dst.string(), ec));
  const auto visit = [&](const platform::TreeEntry& entry) -> Result<platform::TreeStep> {
    const std::string raw(entry.name);
    // Filled only for top-level entries. The skip list, the filter and the text cap apply at that
    // depth alone, so "mods/logs" is copied although "logs" is skipped.
    std::string lower;
    if (entry.depth == 1) {
      // Bytes that are not valid UTF-8 are replaced for the comparison only; the copy itself uses
      // the original path.
      lower = util::ascii_lower(util::lossy_utf8(raw));
      // Returning Pass for a folder means that it is not entered, so everything below it is left
      // out too.
      if (std::find(skip.begin(), skip.end(), lower) != skip.end()) return platform::TreeStep::Pass;
    }
    // Applies at every depth, unlike the skip list. Links are dropped, so the copy cannot pull in
    // files from outside the source through them.
    if (entry.kind == platform::TreeEntryKind::Link || never_copied(raw)) return platform::TreeStep::Pass;
    if (entry.kind == platform::TreeEntryKind::Folder) {
      std::error_code made;
      // Made before the walk enters the folder, so that its files have a place to go. Empty
      // folders survive the copy this way.
      fs::create_directories(entry.to, made);
      if (made) return error::fail(error::io_error(entry.to.string(), made));
      return platform::TreeStep::Enter;
    }
    if (entry.depth == 1 && filter && filter(entry.from, lower)) return platform::TreeStep::Pass;
    const bool small_text = entry.depth == 1 && is_small_text_file(lower);
    if (auto done = copy_one_file(entry.from, entry.to, state, small_text); !done)
      return error::fail(std::move(done.error()));
    return platform::TreeStep::Pass;
  };
  return platform::walk_tree(src, dst, visit, [](const fs::path& at, const std::error_code& code) {
    return error::io_error(at.string(), code);
  });
}

// Expects a lower-case name. The name prefixes are tried first, and only a jar that none of them
// matches is judged by its path with is_forge_server_jar.
bool is_server_core_jar(const fs::path& path, const std::string& lower_name) {
  if (!lower_name.ends_with(".jar")) return false;
  for (std::string_view p : {"forge-", "neoforge-", "minecraft_server.", "fabric-server-mc."})
    if (lower_name.starts_with(p)) return true;
  return is_forge_server_jar(path);
}

Result<ServerImportPreview> server_import_inspect(core::App& app, std::string source_path) {
  const fs::path root = app.data_root().app_dir();
  // Swept before each inspection, so abandoned staging goes away without a timer. It runs before
  // the new folder exists.
  sweep_import_staging(root);
  return inspect_server_source(root, source_path);
}

Result<std::monostate> server_import_cancel(core::App& app, std::string token) {
  // A malformed token cannot name any staging, so there is nothing to cancel and the call
  // succeeds.
  if (!is_import_token(token)) return std::monostate{};
  const fs::path staging = staging_dir(app.data_root().app_dir(), token);
  std::error_code ec;
  fs::remove_all(staging, ec);
  // A folder that is already gone counts as success, so cancelling twice does no harm.
  if (ec && ec != std::errc::no_such_file_or_directory) return error::fail(error::io_error(staging.string(), ec));
  return std::monostate{};
}

// Each list of names follows the order of the function's parameters, `app` included, and has to be
// changed together with the signature.
void register_server_import_commands(ipc::CommandRegistry& registry) {
  using ipc::def_command;
  using ipc::Mode;
  registry.add(def_command<&server_import_inspect>(
      "server_import_inspect", Mode::Async, {"app", "source_path"},
      " Фаза 1 импорта: распаковать/просканировать источник, вернуть превью."));
  registry.add(def_command<&server_import_commit>(
      "server_import_commit", Mode::Async,
      {"app", "token", "name", "mc_version", "loader", "loader_version", "max_heap_mb", "eula_accepted"},
      " Фаза 3: финализировать импорт. Preserve (staged уже запускаем) или\n"
      " reprovision (переустановить загрузчик + скопировать данные)."));
  registry.add(def_command<&server_import_cancel>("server_import_cancel", Mode::Sync, {"app", "token"},
                                                  " Отменить импорт: удалить staging."));
}

}  // namespace quarnel::servers
