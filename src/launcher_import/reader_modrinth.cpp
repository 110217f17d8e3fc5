/*
 * Reads Modrinth App instances from the app's SQLite database instead of from a file in each
 * folder. load_profile_rows copies app.db to a scratch folder, queries the copy through functions
 * looked up at run time, and returns the rows that read_row accepts. The reader expects app.db
 * beside the profiles folder and matches a row's path with the name of the instance folder, while
 * scan turns all accepted rows into instances. A database that cannot be loaded, copied or opened
 * gives an empty list, not an error.
 */
#include <sqlite3.h>
#include <stdlib.h>

#include "instances/content/content_survey.hpp"
#include "launcher_import/common.hpp"
#include "launcher_import/readers.hpp"
#include "platform/shared_library.hpp"
#include "util/utf8.hpp"

namespace quarnel::launcher_import {

namespace {

constexpr std::string_view kModrinthApp = "modrinth_app";
// The column order is a contract with read_row, which fetches by index 0 to 5; change both
// together. Profiles whose install has not finished are filtered out here.
constexpr const char* kQuery =
    "SELECT path, name, game_version, mod_loader, mod_loader_version, override_mc_memory_max "
    "FROM profiles WHERE install_stage = 'installed'";

// A temporary folder removed with everything in it when the scope ends.
class ScratchDir {
 public:
  ScratchDir() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "quarnel-appdb-XXXXXX").native();
    // mkdtemp writes the final name over the XXXXXX in place, so it needs the mutable buffer.
    // path_ stays empty on failure, which is how callers detect it.
    if (!ec && ::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchDir() {
    // The error_code overload reports failure without a filesystem_error, which must not leave a
    // destructor.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  // Copying is barred because two owners would both remove the same folder.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// SQLite is opened by the first import that reads the app's database, not by every start of the
// program. The header gives the types; only these are looked up.
#define QUARNEL_SQLITE_FUNCTIONS(X) \
  X(sqlite3_, open_v2)              \
  X(sqlite3_, close)                \
  X(sqlite3_, busy_timeout)         \
  X(sqlite3_, prepare_v2)           \
  X(sqlite3_, step)                 \
  X(sqlite3_, finalize)             \
  X(sqlite3_, column_type)          \
  X(sqlite3_, column_text)          \
  X(sqlite3_, column_bytes)         \
  X(sqlite3_, column_int64)

struct Sqlite {
  QUARNEL_SQLITE_FUNCTIONS(QUARNEL_LIBRARY_SLOT)
  bool loaded = false;
};

// Opened once and kept for the life of the process; a missing library reads as no database.
const Sqlite& sqlite() {
  // A local static is initialized once even when several threads arrive together, so later calls
  // just return the filled table.
  static const Sqlite lib = [] {
    platform::SharedLibrary library("libsqlite3.so.0");
    Sqlite functions;
    QUARNEL_SQLITE_FUNCTIONS(QUARNEL_LIBRARY_FIND)
    functions.loaded = library.usable();
    return functions;
  }();
  return lib;
}

std::optional<std::string> text_column(sqlite3_stmt* stmt, int col) {
  // The type is asked first because column_text converts a number to text, which would hide a
  // column of the wrong type.
  if (sqlite().column_type(stmt, col) != SQLITE_TEXT) return std::nullopt;
  const auto* bytes = reinterpret_cast<const char*>(sqlite().column_text(stmt, col));
  // column_bytes is called after column_text, so the length belongs to the UTF-8 form. Using it
  // keeps embedded zero bytes, which plain_segment can then reject.
  std::string text(bytes ? bytes : "", static_cast<std::size_t>(sqlite().column_bytes(stmt, col)));
  if (!util::valid_utf8(text)) return std::nullopt;
  return text;
}

// One plain folder name: anything else would point the import outside the profiles folder.
bool plain_segment(std::string_view path) {
  return !path.empty() && path != "." && path != ".." && path.find('/') == std::string_view::npos &&
         path.find('\0') == std::string_view::npos;
}

// nullopt drops this one row, and the query goes on with the next. The first four columns must be
// valid text; the last two may be NULL.
std::optional<ProfileRow> read_row(sqlite3_stmt* stmt) {
  ProfileRow row;
  auto path = text_column(stmt, 0);
  auto name = text_column(stmt, 1);
  auto game = text_column(stmt, 2);
  auto loader = text_column(stmt, 3);
  if (!path || !name || !game || !loader) return std::nullopt;
  row.path = *path;
  row.name = *name;
  row.game_version = *game;
  row.mod_loader = *loader;
  if (sqlite().column_type(stmt, 4) != SQLITE_NULL) {
    row.mod_loader_version = text_column(stmt, 4);
    // The column is not NULL here, so an empty result means a wrong type or invalid UTF-8, and the
    // row is refused.
    if (!row.mod_loader_version) return std::nullopt;
  }
  switch (sqlite().column_type(stmt, 5)) {
    case SQLITE_NULL:
      break;
    case SQLITE_INTEGER: {
      const sqlite3_int64 v = sqlite().column_int64(stmt, 5);
      // A negative limit becomes 0, which plan_new_instance later raises to its floor. A value
      // above the u32 range, such as 4294967296, leaves the limit unset, so the default applies
      // there.
      if (v < 0) {
        row.override_mc_memory_max = 0;
      } else if (v <= 4294967295LL) {
        row.override_mc_memory_max = static_cast<std::uint32_t>(v);
      }
      break;
    }
    default:
      return std::nullopt;
  }
  if (!plain_segment(row.path)) return std::nullopt;
  return row;
}

// Matches the whole name, ignoring ASCII case, so the order of the tests does not matter here. An
// unknown name counts as Vanilla, and its loader version is then dropped.
LoaderKind loader_of(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (lower == "fabric") return LoaderKind::Fabric;
  if (lower == "quilt") return LoaderKind::Quilt;
  if (lower == "forge") return LoaderKind::Forge;
  if (lower == "neoforge") return LoaderKind::NeoForge;
  return LoaderKind::Vanilla;
}

ForeignInstance profile_row_to_instance(const fs::path& profiles, const ProfileRow& row) {
  ForeignInstance out;
  out.source = ForeignRorodozu::ModrinthApp;
  out.name = row.name;
  // row.path is a single plain segment after read_row, so the joined path stays directly under
  // profiles.
  const fs::path folder = profiles / row.path;
  out.root = folder.native();
  out.minecraft_dir = folder.native();
  out.mc_version = row.game_version;
  out.loader = loader_of(row.mod_loader);
  if (out.loader != LoaderKind::Vanilla && row.mod_loader_version &&
      !row.mod_loader_version->empty()) {
    out.loader_version = row.mod_loader_version;
  }
  out.max_heap_mb = row.override_mc_memory_max;
  out.content = instances::survey_content(folder);
  return out;
}

// An unusable folder name gives an empty key, which matches no row, since read_row refuses empty
// paths.
std::string folder_key(const fs::path& folder) { return last_component_utf8(folder).value_or(""); }

class ModrinthAppReader final : public RorodozuReader {
 public:
  ForeignRorodozu kind() const override { return ForeignRorodozu::ModrinthApp; }
  std::vector<fs::path> default_roots() const override {
    return filtered_default_roots(roots_filter_modrinth);
  }
  bool looks_like(const fs::path& folder) const override {
    const fs::path profiles = folder.parent_path();
    // The folder needs two levels above it: the profiles folder, and the one holding app.db.
    if (!folder.has_parent_path() || !profiles.has_parent_path()) return false;
    const fs::path db = profiles.parent_path() / "app.db";
    if (!is_file_at(db)) return false;
    const std::string key = folder_key(folder);
    // The database is copied and queried anew on each call; nothing is cached between looks_like,
    // read and scan.
    for (const ProfileRow& row : load_profile_rows(db)) {
      if (row.path == key) return true;
    }
    return false;
  }
  Result<ForeignInstance> read(const fs::path& folder) const override {
    if (!folder.has_parent_path())
      return error::fail(unreadable(kModrinthApp, "no parent profiles dir"));
    const fs::path profiles = folder.parent_path();
    const fs::path db = profiles.parent_path() / "app.db";
    if (!profiles.has_parent_path() || !is_file_at(db)) {
      return error::fail(unreadable(kModrinthApp, "app.db not found"));
    }
    const std::string key = folder_key(folder);
    for (const ProfileRow& row : load_profile_rows(db)) {
      if (row.path == key) return profile_row_to_instance(profiles, row);
    }
    return error::fail(unreadable(kModrinthApp, "no profile row for " + key));
  }
  // Takes root as the profiles folder itself and lists from the database, so folders without an
  // accepted row do not appear.
  std::vector<ForeignInstance> scan(const fs::path& root) const override {
    std::vector<ForeignInstance> out;
    if (!root.has_parent_path()) return out;
    const fs::path db = root.parent_path() / "app.db";
    if (!is_file_at(db)) return out;
    for (const ProfileRow& row : load_profile_rows(db)) {
      out.push_back(profile_row_to_instance(root, row));
    }
    return out;
  }
};

}  // namespace

std::vector<ProfileRow> load_profile_rows(const fs::path& app_db, int busy_ms) {
  std::vector<ProfileRow> rows;
  if (!sqlite().loaded) return rows;
  // Even a read-only open of a WAL database makes -shm and -wal files beside it, so the query
  // runs on a private copy and the app's folder stays as it was.
  ScratchDir scratch;
  if (scratch.path().empty()) return rows;
  const fs::path copy = scratch.path() / "app.db";
  std::error_code ec;
  if (!fs::copy_file(app_db, copy, ec)) return rows;
  fs::path wal = app_db;
  wal += "-wal";
  // Recent commits may exist only in the -wal file, so it goes along under the copy's own name,
  // where SQLite looks for it. The -shm file is an index that SQLite can rebuild.
  if (is_file_at(wal)) {
    fs::path wal_copy = copy;
    wal_copy += "-wal";
    fs::copy_file(wal, wal_copy, ec);
  }
  sqlite3* db = nullptr;
  if (sqlite().open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // A failed open can still hand back a handle that has to be closed; closing null does nothing.
    sqlite().close(db);
    return rows;
  }
  sqlite().busy_timeout(db, busy_ms);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite().prepare_v2(db, kQuery, -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite().step(stmt) == SQLITE_ROW) {
      if (auto row = read_row(stmt)) rows.push_back(std::move(*row));
    }
  }
  // The statement goes before the connection, because sqlite3_close refuses while one is still
  // open. After a failed prepare stmt is null, which finalize accepts.
  sqlite().finalize(stmt);
  sqlite().close(db);
  return rows;
}

std::unique_ptr<RorodozuReader> make_modrinth_reader() {
  return std::make_unique<ModrinthAppReader>();
}

}  // namespace quarnel::launcher_import
