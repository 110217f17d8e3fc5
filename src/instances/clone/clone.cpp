/*
 * Clones an instance by copying the chosen parts of its folder into a newly reserved one and
 * writing a fresh record after them. clone_instance_body checks the input and holds a claim on the
 * source, clone_instance_into prepares the folder and its marker, and copy_clone_content decides
 * what travels. File contents go through copy_one to copy_file_contents, and the first error
 * travels back up through the Result values and ends the clone. The copy loops report progress to
 * the caller's sink. Two process-wide hooks share one mutex.
 */
#include "instances/clone/clone.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "data_root/folders/write_guard.hpp"
#include "diag/diag.hpp"
#include "instances/content/content_survey.hpp"
#include "instances/content/mod_data.hpp"
#include "instances/manage.hpp"
#include "instances/paths/tree_listing.hpp"
#include "instances/store.hpp"
#include "platform/fs_entry.hpp"
#include "process/instance_claims.hpp"
#include "util/ascii.hpp"
#include "util/parallel_for.hpp"
#include "util/uuid.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;
namespace v = error::variants;

namespace {

// Guards both hooks below. Readers copy a hook under the lock and call it after release, so a slow
// hook blocks nobody and a hook may itself call a setter without deadlock.
std::mutex g_hooks_mutex;
SettingsSyncEnrol g_enrol;
CloneCopyHook g_copy_hook;

Error io_at(const fs::path& path, std::string details) {
  return v::Io{.path = path.string(), .details = std::move(details)};
}

Error io_at(const fs::path& path, const std::error_code& ec) {
  return io_at(path, platform::os_error_text(ec));
}

Result<void> make_parents(const fs::path& file) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return error::fail(io_at(file.parent_path(), ec));
  return {};
}

}  // namespace

// Gives nullopt on success and the error otherwise. The destination is truncated on opening, so a
// failure midway leaves a partial file there for the caller to deal with.
std::optional<std::error_code> copy_file_contents(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::error_code(errno, std::generic_category());
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    const std::error_code ec(errno, std::generic_category());
    ::close(in);
    return ec;
  }
  // Only the permission bits are carried over, and the umask may narrow them further. They apply
  // when the file is created; one that already exists keeps its mode.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    const std::error_code ec(errno, std::generic_category());
    ::close(in);
    return ec;
  }
  std::optional<std::error_code> failed;
  bool in_kernel = true;
  std::unique_ptr<char[]> buf;
  for (;;) {
    ssize_t n = 0;
    if (in_kernel) {
      // Null offsets make the call advance both descriptors' own positions, so each round carries
      // on where the last one ended, and so does the read and write path if it takes over.
      n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
      // These errors mean the kernel cannot copy between this pair of files, for example across
      // file systems, not that the data is bad. The loop then switches to the buffer for the rest
      // of the file.
      if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        in_kernel = false;
        continue;
      }
    } else {
      if (!buf) buf = std::make_unique<char[]>(262144);
      n = ::read(in, buf.get(), 262144);
      // A write may take fewer bytes than asked: if 100000 of 262144 go out, the next round sends
      // the remaining 162144. Without this loop the tail of the block would be lost.
      for (ssize_t done = 0; n > 0 && done < n;) {
        const ssize_t w = ::write(out, buf.get() + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
          // Passes the failure to the shared check below, which still finds the errno of the
          // write.
          n = -1;
          break;
        }
        done += w;
      }
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = std::error_code(errno, std::generic_category());
      break;
    }
    if (n == 0) break;
  }
  ::close(in);
  // Some file systems report a failed write only on close, so its result counts too, but it must
  // not replace an earlier error.
  if (::close(out) != 0 && !failed) failed = std::error_code(errno, std::generic_category());
  return failed;
}

namespace {

// One file; an existing destination is overwritten.
Result<void> copy_one(const fs::path& from, const fs::path& to) {
  CloneCopyHook hook;
  {
    std::lock_guard lock(g_hooks_mutex);
    hook = g_copy_hook;
  }
  // The hook sees the destination before it is opened, so a failure it returns leaves no file
  // created or truncated.
  if (hook) {
    if (auto failed = hook(to)) return error::fail(io_at(to, *failed));
  }
  if (auto failed = copy_file_contents(from, to)) return error::fail(io_at(to, *failed));
  return {};
}

// A folder (or a link to one) when `want_folder`, else a file (or a link to one).
Result<bool> probe(const fs::path& path, bool want_folder) {
  auto probed = platform::entry_is_dir(path, want_folder);
  if (auto* err = std::get_if<platform::EntryProbeError>(&probed)) {
    return error::fail(io_at(path, err->text));
  }
  return std::get<bool>(probed);
}

// An absent source counts as success, so callers can name optional files without checking first. A
// probe that fails is still an error, which keeps an unreadable file from passing as a missing
// one.
Result<void> copy_file_if_present(const fs::path& from, const fs::path& to) {
  auto present = probe(from, false);
  if (!present) return error::fail(std::move(present.error()));
  if (!*present) return {};
  if (auto made = make_parents(to); !made) return made;
  return copy_one(from, to);
}

// Copies one file after another and stops at the first error. Folders are made only as parents of
// files, so an empty subfolder is not recreated, and links are left out by the listing.
Result<void> copy_folder_files(const fs::path& from, const fs::path& to) {
  auto present = probe(from, true);
  if (!present) return error::fail(std::move(present.error()));
  if (!*present) return {};
  auto files = list_files_recursive(from);
  if (!files) return error::fail(std::move(files.error()));
  for (const auto& rel : *files) {
    const fs::path dest = to / rel;
    if (auto made = make_parents(dest); !made) return made;
    if (auto copied = copy_one(from / rel, dest); !copied) return copied;
  }
  return {};
}

// A relative path made only of plain names.
bool plain_relative(const std::string& text) {
  // The colon test refuses a drive prefix such as "C:/x", which a POSIX path would take for a
  // plain name.
  if (text.empty() || text.front() == '/' || (text.size() > 1 && text[1] == ':')) return false;
  for (const auto& part : fs::path(text)) {
    if (part.empty() || part == "." || part == ".." || part.has_root_name()) return false;
  }
  return true;
}

// Lists the files of every root before copying the first one, so that the total is fixed when
// progress starts and the counter climbs from 1 to it.
Result<void> copy_clone_mod_data(const fs::path& source_game, const fs::path& target_game,
                                 const CloneSink& progress) {
  std::vector<TreeFile> files;
  for (const auto& named : transfer_item_names) {
    for (const auto& root : clone_roots(named.value)) {
      const fs::path path = join_rel(source_game, root.rel);
      auto present = probe(path, true);
      if (!present) return error::fail(std::move(present.error()));
      if (!*present) continue;
      auto listed = list_tree_files(source_game, root.rel, root.rule);
      if (!listed) return error::fail(io_at(path, listed.error().message));
      files.insert(files.end(), listed->files.begin(), listed->files.end());
    }
  }
  const auto total = static_cast<std::uint32_t>(files.size());
  std::uint32_t done = 0;
  for (const auto& f : files) {
    // The listed paths are relative to the game folder, not to the root they were found under, so
    // the same path joins to both source and target.
    const fs::path dest = join_rel(target_game, f.rel);
    if (auto made = make_parents(dest); !made) return made;
    if (auto copied = copy_one(join_rel(source_game, f.rel), dest); !copied) return copied;
    progress(CloneProgress{CloneStep::ModData, ++done, total});
  }
  return {};
}

// Relies on CloneStep giving each category the number it has in ContentCategory. Reordering one
// enum alone would label progress with the wrong step.
CloneStep step_of(ContentCategory category) {
  return static_cast<CloneStep>(static_cast<int>(category));
}

}  // namespace

void set_settings_sync_enrol(SettingsSyncEnrol enrol) {
  std::lock_guard lock(g_hooks_mutex);
  g_enrol = std::move(enrol);
}

// Does nothing when no hook is set. The hook runs outside the lock, on the calling thread.
void enrol_settings_sync(const data_root::DataRoot& root, std::string_view new_id,
                         const std::optional<fs::path>& source) {
  SettingsSyncEnrol enrol;
  {
    std::lock_guard lock(g_hooks_mutex);
    enrol = g_enrol;
  }
  if (enrol) enrol(root, new_id, source);
}

void set_clone_copy_hook_for_tests(CloneCopyHook hook) {
  std::lock_guard lock(g_hooks_mutex);
  g_copy_hook = std::move(hook);
}

// Walks the tree with an explicit stack, so depth costs no call stack. Results are relative to the
// folder, in no sorted order; links are skipped, which also rules out cycles through them. One
// folder that can't be read fails the whole listing.
Result<std::vector<fs::path>> list_files_recursive(const fs::path& folder) {
  std::vector<fs::path> out;
  std::vector<fs::path> stack{fs::path()};
  while (!stack.empty()) {
    const fs::path rel = std::move(stack.back());
    stack.pop_back();
    // The empty path the stack starts with stands for the top folder itself.
    const fs::path dir = rel.empty() ? folder : folder / rel;
    auto entries = read_dir_entries(dir, false, true);
    if (!entries) return error::fail(io_at(dir, platform::os_error_text(entries.error().code)));
    for (const auto& e : *entries) {
      if (e.kind == DirEntryKind::Link) continue;
      const fs::path child = rel.empty() ? fs::path(e.name) : rel / e.name;
      if (e.kind == DirEntryKind::Dir) {
        stack.push_back(child);
      } else {
        out.push_back(child);
      }
    }
  }
  return out;
}

// Returns how many files were copied, 0 when the source has no such folder or file. On failure the
// files already copied stay in the target; removing them is left to the caller.
Result<std::uint32_t> copy_category(const fs::path& source_game, const fs::path& target_game,
                                    ContentCategory category, const CategorySink& progress) {
  const fs::path from = source_game / category_rel_path(category);
  const fs::path to = target_game / category_rel_path(category);
  // The options category is a single file, so the probe must look for a file there and for a
  // folder in the other cases.
  const bool is_file = category == ContentCategory::OptionsTxt;
  auto present = probe(from, !is_file);
  if (!present) return error::fail(std::move(present.error()));
  if (!*present) return 0u;
  std::error_code ec;
  if (is_file) {
    if (fs::create_directories(to.parent_path(), ec); ec) return error::fail(io_at(to, ec));
    if (auto copied = copy_one(from, to); !copied) return error::fail(std::move(copied.error()));
    progress(category, 1, 1);
    return 1u;
  }
  auto files = list_files_recursive(from);
  if (!files) return error::fail(std::move(files.error()));
  const auto total = static_cast<std::uint32_t>(files->size());
  std::vector<const fs::path*> todo;
  std::set<fs::path> folders;
  for (const auto& rel : *files) {
    std::string text = rel.generic_string();
    for (char& c : text) {
      // Backslashes count as separators for the check only: "a\..\b" is read as "a/../b" and
      // skipped. The copy itself uses the path as listed.
      if (c == '\\') c = '/';
    }
    if (!plain_relative(text)) continue;
    // A launcher-specific skin and cape mod never travels.
    if (category == ContentCategory::Mods &&
        util::ascii_lower(rel.filename().string()).rfind("tl_skin_cape", 0) == 0) {
      continue;
    }
    todo.push_back(&rel);
    // The set merges the parents of files that share a folder. Making them all before the threads
    // start means no worker has to create one.
    folders.insert(rel.parent_path());
  }
  // Every folder once, then the files on a few threads; progress counts up one by one.
  for (const auto& folder : folders) {
    const fs::path dir = folder.empty() ? to : to / folder;
    if (fs::create_directories(dir, ec); ec) return error::fail(io_at(dir, ec));
  }
  std::mutex mutex;
  std::uint32_t copied = 0;
  std::optional<Error> failure;
  util::parallel_for(todo.size(), util::worker_count(4), [&](std::size_t i) {
    const fs::path& rel = *todo[i];
    auto done = copy_one(from / rel, to / rel);
    // Taken after the copy, so copies overlap while the count, the failure and the progress calls
    // stay one at a time. The sink is therefore never entered twice at once from here, but it may
    // run on a worker thread.
    std::lock_guard lock(mutex);
    if (!done) {
      // The first failure is the one reported. After it, copies that still finish are neither
      // counted nor announced.
      if (!failure) failure = std::move(done.error());
      return false;
    }
    if (!failure) progress(category, ++copied, total);
    return true;
  });
  if (failure) return error::fail(std::move(*failure));
  return copied;
}

// Mods and the icon go along whatever the options say; the rest is chosen. The first failing step
// ends the copy, with earlier steps left in the new folder.
Result<void> copy_clone_content(const fs::path& source_instance, const fs::path& new_instance,
                                const CloneOptions& options, const CloneSink& progress) {
  const fs::path source_game = source_instance / ".minecraft";
  const fs::path new_game = new_instance / ".minecraft";
  const CategorySink sink = [&](ContentCategory c, std::uint32_t current, std::uint32_t total) {
    progress(CloneProgress{step_of(c), current, total});
  };
  const auto category = [&](ContentCategory c) -> Result<void> {
    auto copied = copy_category(source_game, new_game, c, sink);
    if (!copied) return error::fail(std::move(copied.error()));
    return {};
  };
  if (auto r = category(ContentCategory::Mods); !r) return r;
  // This list belongs to the mods just copied, so it is taken without an option of its own.
  if (auto r = copy_file_if_present(source_instance / "quarnel" / "installed-mods.json",
                                    new_instance / "quarnel" / "installed-mods.json");
      !r) {
    return r;
  }
  std::vector<ContentCategory> chosen;
  if (options.saves) chosen.push_back(ContentCategory::Saves);
  if (options.config) chosen.push_back(ContentCategory::Config);
  if (options.packs) {
    chosen.push_back(ContentCategory::ResourcePacks);
    chosen.push_back(ContentCategory::Shaderpacks);
  }
  if (options.options_txt) chosen.push_back(ContentCategory::OptionsTxt);
  for (auto c : chosen) {
    if (auto r = category(c); !r) return r;
  }
  // Tied to the packs option like the two pack folders, so the list does not turn up in a clone
  // that was made without them.
  if (options.packs) {
    if (auto r = copy_file_if_present(source_instance / "installed-assets.json",
                                      new_instance / "installed-assets.json");
        !r) {
      return r;
    }
  }
  if (options.mod_data) {
    if (auto r = copy_clone_mod_data(source_game, new_game, progress); !r) return r;
  }
  if (auto r = copy_file_if_present(source_instance / "icon.png", new_instance / "icon.png"); !r) {
    return r;
  }
  // Datapacks and their list follow the saves option. They lie beside the game folder, not in it,
  // so the category copy above does not reach them.
  if (options.saves) {
    if (auto r = copy_folder_files(source_instance / "datapacks", new_instance / "datapacks"); !r) {
      return r;
    }
    if (auto r = copy_file_if_present(source_instance / "quarnel" / "installed-datapacks.json",
                                      new_instance / "quarnel" / "installed-datapacks.json");
        !r) {
      return r;
    }
  }
  if (options.playtime) {
    if (auto r = copy_file_if_present(source_instance / ".quarnel" / "playtime.json",
                                      new_instance / ".quarnel" / "playtime.json");
        !r) {
      return r;
    }
  }
  return {};
}

namespace {

std::error_code write_empty_marker(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // errno is read right after the failed open, before another call can change it.
  if (!f) return {errno, std::generic_category()};
  std::fclose(f);
  return {};
}

}  // namespace

// Carries over what defines the game and its modpack, while id, uid, name and creation time are
// new. The fresh uid keeps source and clone apart.
InstanceFile clone_record(const InstanceFile& source, std::string new_id, std::string new_name,
                          double created_unix_ms, bool settings, std::uint32_t default_heap) {
  InstanceFile out;
  out.id = std::move(new_id);
  out.uid = util::random_uuid_v4();
  out.name = std::move(new_name);
  out.created_unix_ms = created_unix_ms;
  out.mc_version = source.mc_version;
  out.loader = source.loader;
  out.loader_version = source.loader_version;
  out.mrpack_name = source.mrpack_name;
  out.mrpack_version = source.mrpack_version;
  out.mrpack_project_id = source.mrpack_project_id;
  out.mrpack_source = source.mrpack_source;
  out.mrpack_summary = source.mrpack_summary;
  out.mrpack_version_id = source.mrpack_version_id;
  out.imported_from = source.imported_from;
  if (settings) {
    out.max_heap_mb = source.max_heap_mb;
    out.min_heap_mb = source.min_heap_mb;
    out.extra_jvm_args = source.extra_jvm_args;
    out.java = source.java;
  } else {
    // Without the settings option only the heap maximum is filled in; the minimum, the JVM
    // arguments and the Java choice stay as a new InstanceFile has them.
    out.max_heap_mb = default_heap;
  }
  return out;
}

// The order matters: reserve the folder, arm the guard, set the marker, copy, write the record,
// remove the marker, disarm. The source record is loaded first, so an unknown id fails before a
// folder is reserved.
Result<InstanceWithStatus> clone_instance_into(const data_root::DataRoot& root,
                                               std::string_view source_id,
                                               std::string_view new_name,
                                               const CloneOptions& options,
                                               const CloneSink& progress) {
  auto source = load_instance_file(root, source_id);
  if (!source) return error::fail(std::move(source.error()));
  auto source_dir = root.instance_dir(source_id);
  if (!source_dir) return error::fail(v::Io{.path = "<instance_dir>", .details = source_dir.error().message()});
  auto reserved = reserve_dir_name(root.instances_dir(), new_name, std::nullopt, "instance");
  if (!reserved) return error::fail(std::move(reserved.error()));
  // Armed as soon as the folder is reserved, so each error return below leaves with the guard
  // still in force.
  PartialDirGuard guard(reserved->path);

  const fs::path game = reserved->path / ".minecraft";
  std::error_code ec;
  fs::create_directories(game, ec);
  if (ec) return error::fail(io_at(game, ec));
  // Marks the folder as a clone under way until its record is written, so start-up can tell a
  // clone a kill cut off from any other folder that lacks a record.
  const fs::path marker = reserved->path / std::string(kCloneUnfinishedMarker);
  if (auto failed = write_empty_marker(marker)) return error::fail(io_at(marker, failed));
  if (auto copied = copy_clone_content(*source_dir, reserved->path, options, progress); !copied) {
    return error::fail(std::move(copied.error()));
  }
  // The reserved folder name becomes the id, while the name as the user gave it stays the display
  // name; the two can differ.
  InstanceFile record = clone_record(*source, reserved->name, std::string(new_name), now_unix_ms(),
                                     options.settings, default_heap_mb(total_ram_mb()));
  // Written after the content, so a folder with a record is one whose copy ran to the end.
  if (auto written = write_instance_json(reserved->path / "instance.json", record); !written) {
    return error::fail(std::move(written.error()));
  }
  // Must come after the record: the other way round, a kill between the two steps would leave a
  // folder with neither marker nor record.
  fs::remove(marker, ec);
  const bool ready = instance_is_ready(root.versions_dir(), record);
  const bool has_icon = is_plain_file(reserved->path / "icon.png");
  // No error return follows, so the finished clone can be kept from here on.
  guard.disarm();
  return summarize(record, ready, has_icon);
}

Result<InstanceWithStatus> clone_instance_body(const data_root::DataRoot& root,
                                               std::string_view source_id,
                                               std::string_view new_name,
                                               const CloneOptions& options,
                                               const CloneSink& progress) {
  if (auto usable = data_root::reject_if_root_unusable(root); !usable) {
    return error::fail(std::move(usable.error()));
  }
  // The id is checked before it is used to reach a folder; one that can't be a plain name is
  // reported as an instance that doesn't exist.
  if (!util::SafeName::from(source_id)) {
    return error::fail(v::InstanceNotFound{.id = std::string(source_id)});
  }
  if (auto named = check_instance_name(new_name); !named) return error::fail(std::move(named.error()));
  // The lambda limits how long the claim lives: it covers loading and copying the source and has
  // ended before settings sync is called.
  Result<InstanceWithStatus> made = [&]() -> Result<InstanceWithStatus> {
    auto claim = process::claim_write(source_id);
    if (!claim) return error::fail(std::move(claim.error()));
    return clone_instance_into(root, source_id, new_name, options, progress);
  }();
  if (!made) return made;
  auto source_dir = root.instance_dir(source_id);
  // The clone is complete by now, so a failure to find the source folder is only logged and the
  // clone is still returned.
  if (!source_dir) {
    diag::write(fmt::format("settings sync: the clone {} did not join ({})", made->id,
                            source_dir.error().message()));
  } else {
    enrol_settings_sync(root, made->id, *source_dir);
  }
  return made;
}

}  // namespace quarnel::instances
