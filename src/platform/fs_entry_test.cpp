// Folder entries judged on real links: what each is, where a link points as the user reads it,
// and a link to nothing as an error rather than a quiet "no".
#include "platform/fs_entry.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace quarnel::platform {
namespace {

namespace fs = std::filesystem;

// The kind as one word, and the resolved target of a link.
std::string described(const fs::path& path) {
  auto kind = classify_entry(path);
  // Uses the bare system message, while probed shows the text with the error number; the expected
  // strings for loop-a differ for that reason.
  if (auto* err = std::get_if<std::error_code>(&kind)) return "error " + err->message();
  const auto& entry = std::get<EntryKind>(kind).value;
  if (std::holds_alternative<EntryKind::Missing>(entry)) return "missing";
  if (std::holds_alternative<EntryKind::Folder>(entry)) return "folder";
  if (std::holds_alternative<EntryKind::File>(entry)) return "file";
  const auto& link = std::get<EntryKind::Link>(entry);
  const char* to = link.kind == TargetKind::Folder ? "folder" : link.kind == TargetKind::File ? "file" : "missing";
  return std::string("link to ") + to + " " + link_target_text(link.target);
}

// Folds the three outcomes of entry_is_dir into one string, so a table cell can hold "yes", "no"
// or the full error text.
std::string probed(const fs::path& path, bool want_folder) {
  auto answer = entry_is_dir(path, want_folder);
  if (auto* err = std::get_if<EntryProbeError>(&answer)) return err->text;
  return std::get<bool>(answer) ? "yes" : "no";
}

TEST(FsEntry, KindsTargetsAndProbesOfRealEntries) {
  testing::TempDir dir;
  const fs::path game = dir.path() / "I" / ".minecraft";
  testing::write_file(dir.path() / "I" / "shared" / "config" / "a.toml", "a");
  testing::write_file(game / "options.txt", "o");
  fs::create_directories(game / "saves");
  // The stored target is relative to the link's own folder: from I/.minecraft, ../shared/config
  // leads to I/shared/config, created above.
  fs::create_directory_symlink("../shared/config", game / "config");
  fs::create_symlink("options.txt", game / "options-link.txt");
  // Nothing creates "deleted", so this link dangles.
  fs::create_symlink(dir.path() / "deleted", game / "resourcepacks");
  // A link to a link: the target text shows only the first hop, the config link, while the kind
  // comes from the end of the chain, a folder.
  fs::create_symlink("config", game / "config-again");
  // These two links point at each other. Each can be read as a link, but following it fails with
  // ELOOP, which must surface as an error and not as a missing target.
  fs::create_symlink("loop-b", game / "loop-a");
  fs::create_symlink("loop-a", game / "loop-b");
  // options.txt is a file, so stepping inside it fails with ENOTDIR rather than ENOENT, and the
  // result is an error too.
  fs::create_symlink("options.txt/inner", game / "through-a-file");

  // One row per entry: kind is what described returns, as_folder and as_file what probed returns
  // when a folder or a file is wanted.
  struct Case {
    const char* name;
    std::string kind, as_folder, as_file;
  };
  const std::string g = game.string();
  // Expected in both probe columns, since a dangling link is an error for either wanted kind.
  const std::string missing_target = "links to a missing target: " + (dir.path() / "deleted").string();
  const Case cases[] = {
      {"nothing", "missing", "no", "no"},
      {"saves", "folder", "yes", "no"},
      {"options.txt", "file", "no", "yes"},
      // A relative target is joined to the link's folder as written, not normalised.
      {"config", "link to folder " + g + "/../shared/config", "yes", "no"},
      {"options-link.txt", "link to file " + g + "/options.txt", "no", "yes"},
      {"resourcepacks", "link to missing " + (dir.path() / "deleted").string(), missing_target, missing_target},
      {"config-again", "link to folder " + g + "/config", "yes", "no"},
      {"loop-a", "error Too many levels of symbolic links", "Too many levels of symbolic links (os error 40)",
       "Too many levels of symbolic links (os error 40)"},
      {"through-a-file", "error Not a directory", "Not a directory (os error 20)", "Not a directory (os error 20)"},
  };
  for (const auto& c : cases) {
    // All rows share the same three checks, so the trace is what names the failing entry.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(described(game / c.name), c.kind);
    EXPECT_EQ(probed(game / c.name, true), c.as_folder);
    EXPECT_EQ(probed(game / c.name, false), c.as_file);
  }
}

}  // namespace
}  // namespace quarnel::platform
