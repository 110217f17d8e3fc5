/*
 * Checks the pointer file, the choice of data root, start-up and the probe of a data folder
 * against real files in temporary folders. Many tests are tables: a row's make function lays out
 * the disk, the code under test runs, and the outcome is compared as text or as a path. Scene
 * supplies the folder layout for the resolve and start-up tests and hands it over as a ResolveEnv,
 * so the real home folder plays no part. Tests that depend on permissions run their check through
 * as_unprivileged.
 */
#include "data_root/location/resolve.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "data_root/folders/folder_ops.hpp"
#include "data_root/location/install_prefix.hpp"
#include "data_root/location/pointer.hpp"
#include "data_root/test_util.hpp"
#include "support/temp_dir.hpp"

namespace quarnel::data_root {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Flattens the variant to one string, so a table row can name both the expected state and its path
// or details, and a mismatch prints readably.
std::string describe(const PointerState& s) {
  struct V {
    std::string operator()(const PointerState::Absent&) const { return "absent"; }
    std::string operator()(const PointerState::Redirect& r) const {
      return "redirect " + r.path.string();
    }
    std::string operator()(const PointerState::Unreadable& u) const {
      return "unreadable: " + u.details;
    }
    std::string operator()(const PointerState::Corrupt&) const { return "corrupt"; }
  };
  return std::visit(V{}, s.value);
}

TEST(Pointer, ReadTellsAbsentRedirectUnreadableAndCorruptApart) {
  TempDir dir;
  const fs::path file = dir.path() / "data-location.json";
  struct Row {
    const char* name;
    std::function<void()> make;
    std::string want;
  };
  // A relative path counts as corrupt, not as relative to some working folder. Wrong content is
  // "corrupt", while a pointer that cannot be read at all is "unreadable" and carries the system's
  // message.
  const Row rows[] = {
      {"no file", [] {}, "absent"},
      {"absolute path", [&] { write_file(file, R"({"path": "/mnt/games/QuarnelData"})"); },
       "redirect /mnt/games/QuarnelData"},
      {"extra keys accepted", [&] { write_file(file, R"({"note": 1, "path": "/x"})"); },
       "redirect /x"},
      {"relative path", [&] { write_file(file, R"({"path": "games/QuarnelData"})"); }, "corrupt"},
      {"empty file", [&] { write_file(file, ""); }, "corrupt"},
      {"not json", [&] { write_file(file, "path=/x"); }, "corrupt"},
      {"path missing", [&] { write_file(file, "{}"); }, "corrupt"},
      {"path not text", [&] { write_file(file, R"({"path": 5})"); }, "corrupt"},
      {"a folder in its place", [&] { fs::create_directory(file); }, "unreadable: Is a directory"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one path, so what the row before left must go first. remove_all also copes
    // with a folder and with nothing being there.
    fs::remove_all(file);
    row.make();
    EXPECT_EQ(describe(read_pointer(file)), row.want);
  }
}

TEST(Pointer, WrittenPrettyWithoutTrailingNewlineAndRemovable) {
  TempDir dir;
  const fs::path file = dir.path() / "cfg" / "data-location.json";
  // The folder cfg does not exist yet: write_pointer has to make it, and the mode check below
  // expects it to be owner-only.
  ASSERT_TRUE(write_pointer(file, "/mnt/games/QuarnelData"));
  EXPECT_EQ(read_file(file), "{\n  \"path\": \"/mnt/games/QuarnelData\"\n}");
  EXPECT_EQ(test::mode_of(file.parent_path()), 0700u);
  EXPECT_EQ(describe(read_pointer(file)), "redirect /mnt/games/QuarnelData");
  ASSERT_TRUE(remove_pointer(file));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(remove_pointer(file));  // already gone
}

TEST(Pointer, QuarantineMovesOnlyAnUnusablePointerAside) {
  TempDir dir;
  const fs::path file = dir.path() / "data-location.json";
  const fs::path aside = dir.path() / "data-location.corrupt.json";

  // The result has two layers: ASSERT_TRUE checks that the call succeeded, and the inner value
  // tells whether a file was moved and where to. A missing pointer is a success with nothing
  // moved.
  auto none = quarantine_corrupt_pointer(file);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // A usable pointer must survive the call in its place.
  write_file(file, R"({"path": "/x"})");
  ASSERT_TRUE(quarantine_corrupt_pointer(file));
  EXPECT_TRUE(fs::exists(file));

  // An older quarantined file is replaced, so afterwards the name holds "garbage" and no longer
  // "older".
  write_file(aside, "older");
  write_file(file, "garbage");
  auto moved = quarantine_corrupt_pointer(file);
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, aside);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(read_file(aside), "garbage");

  // A folder under the quarantine name is not ours to delete.
  fs::remove(aside);
  write_file(aside / "keep.txt", "x");
  write_file(file, "garbage");
  // The refusal must lose nothing: both the folder's content and the bad pointer stay where they
  // were.
  auto refused = quarantine_corrupt_pointer(file);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(fs::exists(aside / "keep.txt"));
  EXPECT_TRUE(fs::exists(file));
}

// A home with a default folder, an executable folder and a spare folder to point at.
struct Scene {
  // Has to stay the first member: the paths below are initialised from it in order of declaration,
  // and portable in turn needs exe.
  TempDir dir;
  fs::path def = dir.path() / "share" / "com.quarnel.app";
  fs::path exe = dir.path() / "bin";
  fs::path portable = exe / "QuarnelData";
  fs::path elsewhere = dir.path() / "elsewhere";
  fs::path recovery = dir.path() / "state" / "recovery";
  // Just the executable's folder is made. The default, portable, spare and recovery folders are
  // missing until a test creates them, so an untouched Scene resolves to a fresh portable root.
  Scene() { fs::create_directories(exe); }
  ResolveEnv env() const {
    return {.default_dir = def, .pointer_path = def / "data-location.json", .exe_dir = exe};
  }
  // The path goes into the JSON unescaped, which works as long as it has no quotes or backslashes.
  // Writing the pointer also brings the default folder into being, but does not make it count as
  // having data.
  void point_at(const fs::path& p) const {
    write_file(def / "data-location.json", R"({"path": ")" + p.string() + "\"}");
  }
  static void full_root(const fs::path& p) {
    fs::create_directories(p / "instances");
    write_file(p / "app.json", "{}");
  }
};

// "-" stands for no fallback, so rows can state the expectation as plain text.
std::string fallback_text(const std::optional<Fallback>& f) {
  return f ? data_root_problem_text(*f) : "-";
}

TEST(Resolve, PicksPointerThenPortableThenDefault) {
  struct Row {
    const char* name;
    std::function<void(const Scene&)> make;
    std::function<fs::path(const Scene&)> root;
    bool create_portable;
    std::string fallback;
    bool configured;
  };
  // The expected roots are functions of the Scene because each row gets its own temporary folder,
  // whose path is unknown when the table is built.
  auto def = [](const Scene& s) { return s.def; };
  auto portable = [](const Scene& s) { return s.portable; };
  auto elsewhere = [](const Scene& s) { return s.elsewhere; };
  // The first row traces the creating path: no pointer, no QuarnelData, a writable executable
  // folder and no data in the default folder give the portable path with create_portable true. In
  // the other rows the flag is false, as the root exists or is the default folder.
  const Row rows[] = {
      {"nothing anywhere: fresh portable", [](const Scene&) {}, portable, true, "-", false},
      {"default has app.json", [](const Scene& s) { write_file(s.def / "app.json", "{}"); }, def,
       false, "-", false},
      {"default has instances", [](const Scene& s) { fs::create_directories(s.def / "instances"); },
       def, false, "-", false},
      {"empty QuarnelData, empty default",
       [](const Scene& s) { fs::create_directories(s.portable); }, portable, false, "-", false},
      {"empty QuarnelData, default with data",
       [](const Scene& s) {
         fs::create_directories(s.portable);
         write_file(s.def / "app.json", "{}");
       },
       def, false, "-", false},
      {"QuarnelData is a full root",
       [](const Scene& s) {
         Scene::full_root(s.portable);
         write_file(s.def / "app.json", "{}");
       },
       portable, false, "-", false},
      {"QuarnelData with app.json not an object is foreign",
       [](const Scene& s) {
         // The instances folder alone does not save it: an app.json holding an array makes the
         // folder foreign, so the default folder is used although it is empty.
         fs::create_directories(s.portable / "instances");
         write_file(s.portable / "app.json", "[1]");
       },
       def, false, "-", false},
      {"usable pointer wins over portable",
       [](const Scene& s) {
         Scene::full_root(s.portable);
         fs::create_directories(s.elsewhere);
         s.point_at(s.elsewhere);
       },
       elsewhere, false, "-", true},
      {"pointer to a removed folder", [](const Scene& s) { s.point_at(s.elsewhere); }, def, false,
       "the configured folder is not there", true},
      {"pointer to a file",
       [](const Scene& s) {
         write_file(s.elsewhere, "x");
         s.point_at(s.elsewhere);
       },
       def, false, "the configured folder cannot be written to \u2014 not a folder", true},
      {"corrupt pointer ignores QuarnelData",
       [](const Scene& s) {
         // With no pointer this full portable root would win. The broken pointer must stop that,
         // or the session would quietly run on data other than what was configured.
         Scene::full_root(s.portable);
         write_file(s.def / "data-location.json", R"({"path": "relative"})");
       },
       def, false, "data-location.json is not a usable pointer", false},
      {"unreadable pointer ignores QuarnelData",
       [](const Scene& s) {
         Scene::full_root(s.portable);
         fs::create_directories(s.def / "data-location.json");
       },
       def, false, "data-location.json could not be read \u2014 Is a directory", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Scene s;
    row.make(s);
    const Resolution r = resolve_data_root(s.env(), read_pointer(s.env().pointer_path.value()));
    EXPECT_EQ(r.root, row.root(s));
    EXPECT_EQ(r.create_portable, row.create_portable);
    EXPECT_EQ(fallback_text(r.fallback), row.fallback);
    // Set for a redirect even when its folder is unusable, but not for a corrupt or unreadable
    // pointer, since those yield no path.
    EXPECT_EQ(r.configured.has_value(), row.configured);
    // The write probe has to clean up after itself both in the portable folder and beside the
    // executable.
    EXPECT_FALSE(fs::exists(s.portable / ".quarnel-write-probe"));
    EXPECT_FALSE(fs::exists(s.exe / ".quarnel-write-probe"));
  }
}

TEST(Resolve, ReadOnlyFoldersAreToldApartFromMissingOnes) {
  Scene s;
  fs::create_directories(s.elsewhere);
  s.point_at(s.elsewhere);
  test::make_read_only_for_others(s.dir.path(), s.elsewhere);
  test::make_read_only_for_others(s.dir.path(), s.exe);
  test::make_read_only_for_others(s.dir.path(), s.def);
  // Run without privileges because root may write despite the permission bits, which would make
  // the probe succeed. The pointer can still be read, so the failure reported is that of the
  // folder it names.
  const std::string seen = test::as_unprivileged([&] {
    const Resolution r = resolve_data_root(s.env(), read_pointer(s.env().pointer_path.value()));
    return fallback_text(r.fallback);
  });
  EXPECT_EQ(seen, "the configured folder cannot be written to \u2014 Permission denied");

  // Without a pointer, an executable folder that cannot be written offers no portable root.
  fs::remove(s.def / "data-location.json");
  // The absent state is passed in directly. QuarnelData does not exist, so the probe of the
  // executable's folder decides: it gives Unwritable, and the default folder remains.
  const std::string root = test::as_unprivileged([&] {
    return resolve_data_root(s.env(), PointerState{PointerState::Absent{}}).root.string();
  });
  EXPECT_EQ(root, s.def.string());
}

// A copy in an install prefix keeps its data in the default folder: its versions/<v>/ folder is
// replaced by the next update and removed by a later one.
TEST(ResolveDataRoot, ACopyInAnInstallPrefixIsNeverPortable) {
  TempDir dir;
  const fs::path prefix = dir.path() / "prefix";
  const fs::path exe = prefix / "versions" / "0.28.0" / "bin" / "quarnel";
  write_file(exe, "x");
  // Without the link `current` it is a versions/ folder of no prefix.
  EXPECT_EQ(portable_exe_dir(exe), exe.parent_path());
  // The link target is relative to the prefix folder, so it leads to prefix/versions/0.28.0, the
  // very version that holds the executable.
  fs::create_directory_symlink("versions/0.28.0", prefix / "current");
  EXPECT_EQ(install_prefix_of(exe), prefix);
  EXPECT_EQ(portable_exe_dir(exe), std::nullopt);
  // Nothing is written at this path. An unpacked copy outside a prefix may be portable, with its
  // bin folder as the place for QuarnelData.
  const fs::path unpacked = dir.path() / "quarnel-0.28.0-linux-x86_64" / "bin" / "quarnel";
  EXPECT_EQ(portable_exe_dir(unpacked), unpacked.parent_path());
  EXPECT_EQ(install_prefix_of(unpacked), std::nullopt);
  // A bare name is relative and says nothing about a folder, so no portable place is derived from
  // it.
  EXPECT_EQ(portable_exe_dir("quarnel"), std::nullopt);
}

TEST(StartUp, LogsTheRootAndItsSourceFirst) {
  struct Row {
    const char* name;
    std::function<void(const Scene&)> make;
    std::function<std::string(const Scene&)> line;
  };
  const Row rows[] = {
      {"fresh portable", [](const Scene&) {},
       [](const Scene& s) {
         return "[data-root] root=" + s.portable.string() +
                " (fresh portable root next to the exe)";
       }},
      {"adopted portable", [](const Scene& s) { Scene::full_root(s.portable); },
       [](const Scene& s) {
         return "[data-root] root=" + s.portable.string() +
                " (adopted portable root next to the exe)";
       }},
      {"default", [](const Scene& s) { write_file(s.def / "app.json", "{}"); },
       [](const Scene& s) { return "[data-root] root=" + s.def.string() + " (OS default)"; }},
      {"redirect",
       [](const Scene& s) {
         fs::create_directories(s.elsewhere);
         s.point_at(s.elsewhere);
       },
       [](const Scene& s) {
         return "[data-root] root=" + s.elsewhere.string() + " (configured redirect)";
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Scene s;
    row.make(s);
    const StartUp up = start_up(s.env(), s.recovery, 4242);
    // An ordinary start logs exactly one line; an extra one is printed on failure because it
    // usually names the problem.
    ASSERT_EQ(up.lines.size(), 1u) << up.lines.back();
    EXPECT_EQ(up.lines[0], row.line(s));
    EXPECT_FALSE(up.root.in_recovery());
    EXPECT_EQ(up.root.home(), up.root.root());
    EXPECT_TRUE(fs::is_directory(up.root.app_dir()));
    // The recovery folder is passed in each time but must not be created unless a recovery session
    // needs it.
    EXPECT_FALSE(fs::exists(s.recovery));
  }
}

TEST(StartUp, CreatedRootsAreOwnerOnly) {
  Scene s;
  // The untouched Scene makes start_up create QuarnelData itself, which covers the portable
  // branch; the second Scene covers the default folder.
  const StartUp portable = start_up(s.env(), s.recovery, 1);
  EXPECT_EQ(test::mode_of(portable.root.app_dir()), 0700u);
  Scene d;
  fs::create_directories(d.portable / "junk");  // foreign: the default folder is used and made
  const StartUp def = start_up(d.env(), d.recovery, 1);
  EXPECT_EQ(def.root.app_dir(), d.def);
  EXPECT_EQ(test::mode_of(d.def), 0700u);
}

TEST(StartUp, UnusableConfiguredFolderRunsARecoverySession) {
  Scene s;
  s.point_at(s.elsewhere);
  const StartUp up = start_up(s.env(), s.recovery, 4242);
  // The session folder is named after the process id given to start_up.
  const fs::path session = s.recovery / "4242";
  // Compares the whole log, since order matters too. The first line names the default folder as
  // root, although the session works in its own folder.
  EXPECT_EQ(up.lines,
            (std::vector<std::string>{
                "[data-root] root=" + s.def.string() +
                    " (the configured data folder cannot be used \u2014 recovery session)",
                "[data-root] recovery session because the configured folder is not there",
                "[recovery] session dir: " + session.string(),
                "[setup] recovery session: nothing is seeded or healed",
            }));
  const DataRoot& root = up.root;
  EXPECT_TRUE(root.in_recovery());
  EXPECT_EQ(root.configured(), s.elsewhere);
  EXPECT_EQ(root.app_dir(), session);
  EXPECT_EQ(root.state().owned_session_dir, session);
  // Logs stay in the default folder, outside the throw-away session folder.
  EXPECT_EQ(root.app_logs_dir(), s.def / "logs");
  EXPECT_TRUE(fs::is_empty(session));
  EXPECT_EQ(test::mode_of(session), 0700u);
  EXPECT_FALSE(fs::exists(s.elsewhere));  // nothing is made where the pointer points
  // The pointer is left as it was, so a later start reads it again and can use the configured
  // folder once it is back.
  EXPECT_EQ(read_file(s.def / "data-location.json"),
            R"({"path": ")" + s.elsewhere.string() + "\"}");
}

TEST(ProbeDataFolder, NamesWhyAFolderCannotServe) {
  TempDir dir;
  const fs::path f = dir.path() / "f";
  struct Row {
    const char* name;
    std::function<void()> make;
    std::optional<FolderProblem> want;
  };
  // No value means the folder can serve. This check is looser than the one for a portable root: a
  // damaged app.json is enough here, and so is a dangling link, which shows that the entry itself
  // counts and not its target.
  const Row rows[] = {
      {"missing", [] {}, FolderProblem{FolderProblem::Missing{}}},
      {"a file", [&] { write_file(f, "x"); }, FolderProblem{FolderProblem::NotAFolder{}}},
      {"empty folder", [&] { fs::create_directory(f); },
       FolderProblem{FolderProblem::NotADataRoot{}}},
      {"only a damaged app.json", [&] { write_file(f / "app.json", "{{{"); }, std::nullopt},
      {"only instances", [&] { fs::create_directories(f / "instances"); }, std::nullopt},
      {"app.json as a dangling link",
       [&] {
         fs::create_directory(f);
         fs::create_symlink("/nonexistent", f / "app.json");
       },
       std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(f);
    row.make();
    EXPECT_EQ(probe_data_folder(f), row.want);
  }
}

}  // namespace
}  // namespace quarnel::data_root
