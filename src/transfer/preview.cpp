/*
 * Works out what a copy would do, using only reads of the disk. preview_root examines one folder
 * on both sides: it locates the source, walks the target path, lists the files, rules out overlap
 * and counts conflicts. build_transfer_preview runs it over the roots of each known item and then
 * over the remaining top-level folders that list_other_folders finds. Trouble within one root
 * becomes a Refusal on that entry, so the rest of the preview is still built; failing to list the
 * source game folder fails the whole call.
 */
#include "transfer/preview.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "instances/paths/tree_listing.hpp"
#include "platform/fs_entry.hpp"
#include "util/ascii.hpp"
#include "util/safe_id.hpp"
#include "util/utf8.hpp"

namespace quarnel::transfer {

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::TargetKind;

namespace {

// Empty pieces are dropped, so "a//b/" gives a and b, and an empty path gives no segments.
std::vector<std::string> segments(std::string_view rel) {
  std::vector<std::string> out;
  while (!rel.empty()) {
    const std::size_t slash = rel.find('/');
    if (slash != 0) out.emplace_back(rel.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rel.remove_prefix(slash + 1);
  }
  return out;
}

Refusal unreadable_refusal(std::string rel, std::string reason) {
  return Refusal{Refusal::Unreadable{.rel = std::move(rel), .reason = std::move(reason)}};
}

// A plain folder, a link, a file, missing, or an error, as the walks over the target see them.
enum class Seen { Missing, Folder, LinkToFolder, LinkMissing, LinkOther, File };

// Keeps a failed lookup apart from Missing, so an unreadable path is not taken for a free one.
// link_target is written only for links and otherwise keeps its old value.
std::variant<Seen, std::error_code> look(const fs::path& path, std::string* link_target = nullptr) {
  auto kind = platform::classify_entry(path);
  if (auto* err = std::get_if<std::error_code>(&kind)) return *err;
  const auto& entry = std::get<EntryKind>(kind).value;
  if (std::holds_alternative<EntryKind::Missing>(entry)) return Seen::Missing;
  if (std::holds_alternative<EntryKind::Folder>(entry)) return Seen::Folder;
  if (std::holds_alternative<EntryKind::File>(entry)) return Seen::File;
  // Relies on the three checks above having ruled out the other kinds; a new kind in EntryKind
  // would make this get throw.
  const auto& link = std::get<EntryKind::Link>(entry);
  if (link_target) *link_target = platform::link_target_text(link.target);
  if (link.kind == TargetKind::Folder) return Seen::LinkToFolder;
  if (link.kind == TargetKind::Missing) return Seen::LinkMissing;
  return Seen::LinkOther;
}

// Works both ways: true if either path contains the other or they are equal. It compares whole
// components, so /a/b and /a/bc do not match, while /a and /a/b do.
bool within(const fs::path& a, const fs::path& b) {
  auto ai = a.begin(), bi = b.begin();
  for (; ai != a.end() && bi != b.end(); ++ai, ++bi) {
    if (*ai != *bi) return false;
  }
  return true;  // one ran out: it is a prefix of the other
}

// Resolves links on both sides before comparing, as two different spellings can reach the same
// folder. The target may not exist yet and canonical needs an existing path, so it climbs to the
// nearest existing ancestor, resolves that and adds the rest back. If /g links to /h and t is
// /g/x/y with no x, the result is /h/x/y.
std::optional<Refusal> overlap(const fs::path& s, const fs::path& t, const std::string& rel) {
  std::error_code ec;
  const fs::path cs = fs::canonical(s, ec);
  if (ec) return unreadable_refusal(rel, s.string() + ": " + platform::os_error_text(ec));
  fs::path at = t;
  std::vector<fs::path> tail;
  for (;;) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0) break;
    // Only a path that does not exist justifies climbing. Any other error leaves the real location
    // unknown, so the root is refused.
    if (errno != ENOENT) {
      return unreadable_refusal(
          rel, at.string() + ": " +
                   platform::os_error_text(std::error_code(errno, std::generic_category())));
    }
    // Ends the climb at the file system root, or when a relative path has no parent left; the loop
    // would otherwise not finish.
    if (!at.has_parent_path() || !at.has_filename() || at.parent_path() == at) {
      return unreadable_refusal(rel, at.string() + ": no folder above it exists");
    }
    tail.push_back(at.filename());
    at = at.parent_path();
  }
  fs::path ct = fs::canonical(at, ec);
  if (ec) return unreadable_refusal(rel, at.string() + ": " + platform::os_error_text(ec));
  // The names were collected deepest first, so they are added back in reverse.
  for (auto it = tail.rbegin(); it != tail.rend(); ++it) ct /= *it;
  if (within(cs, ct)) return Refusal{Refusal::Overlap{.rel = rel}};
  return std::nullopt;
}

}  // namespace

// Returns nullopt when the source has no folder to copy, which callers treat as nothing to show.
// Otherwise it returns a scan, and a set refusal means the checks stopped there: files may be
// empty and conflicts may count only the files looked at so far.
std::optional<RootScan> preview_root(const fs::path& source_game, const fs::path& target_game,
                                     const ModDataRoot& root) {
  RootScan scan;
  scan.rel = root.rel;
  const fs::path s = instances::join_rel(source_game, root.rel);
  const fs::path t = instances::join_rel(target_game, root.rel);

  // Held back instead of returned at once, so the target is still examined and its location can be
  // shown. If both sides have a problem, the source's is reported.
  std::optional<Refusal> source_refusal;
  std::string shown;
  auto seen = look(s, &shown);
  if (auto* err = std::get_if<std::error_code>(&seen)) {
    const std::string reason = platform::os_error_text(*err);
    scan.source = ContentLocation{ContentLocation::Unreadable{.reason = reason}};
    source_refusal = unreadable_refusal(root.rel, reason);
  } else {
    switch (std::get<Seen>(seen)) {
      case Seen::Missing:
      case Seen::File:
      case Seen::LinkOther: return std::nullopt;
      case Seen::Folder: scan.source = ContentLocation{ContentLocation::Local{}}; break;
      case Seen::LinkToFolder:
        scan.source = ContentLocation{ContentLocation::Linked{.target = shown}};
        break;
      case Seen::LinkMissing:
        scan.source = ContentLocation{ContentLocation::BrokenLink{.target = shown}};
        source_refusal = Refusal{Refusal::BrokenLink{.rel = root.rel}};
        break;
    }
  }

  // The target, one segment at a time.
  std::optional<Refusal> target_refusal;
  // Assumes a plain local folder until the walk finds otherwise. A missing segment empties it
  // without a refusal, since the copy can create that folder.
  std::optional<ContentLocation> target_location = ContentLocation{ContentLocation::Local{}};
  {
    fs::path at = target_game;
    std::string running;
    const auto segs = segments(root.rel);
    for (std::size_t i = 0; i < segs.size(); ++i) {
      at /= segs[i];
      running = i == 0 ? segs[i] : running + "/" + segs[i];
      std::string link_text;
      auto kind = look(at, &link_text);
      if (auto* err = std::get_if<std::error_code>(&kind)) {
        target_refusal = unreadable_refusal(running, platform::os_error_text(*err));
        break;
      }
      const Seen k = std::get<Seen>(kind);
      if (k == Seen::Missing) {
        target_location.reset();
        break;
      }
      if (k == Seen::Folder) continue;
      if (k == Seen::LinkToFolder) {
        // Only the first segment may be a link to a folder. For root a/b, a linked a is reported
        // as Linked and the walk goes on, but a linked b is refused as an inner link with rel a/b.
        if (i == 0) {
          target_location = ContentLocation{ContentLocation::Linked{.target = link_text}};
          continue;
        }
        target_refusal = Refusal{Refusal::InnerLink{.rel = running}};
      } else if (k == Seen::LinkMissing) {
        target_refusal = Refusal{Refusal::BrokenLink{.rel = running}};
      } else {
        target_refusal = Refusal{Refusal::PrefixClash{.rel = running}};
      }
      break;
    }
  }
  // Drops a location that an earlier segment had set, so a refused target shows none.
  if (target_refusal) target_location.reset();
  scan.target = target_location;
  if (source_refusal || target_refusal) {
    scan.refusal = source_refusal ? source_refusal : target_refusal;
    return scan;
  }

  auto listed = list_tree_files(source_game, root.rel, root.rule);
  if (!listed) {
    scan.refusal = unreadable_refusal(root.rel, listed.error().message);
    return scan;
  }
  // Stored before the overlap check, so a root refused for overlap still shows its file count and
  // sizes.
  scan.files = std::move(listed->files);
  scan.skipped = listed->links_skipped;
  if (auto refused = overlap(s, t, root.rel)) {
    scan.refusal = std::move(refused);
    return scan;
  }

  // Folders on the way are classified once per call.
  std::map<std::string, Seen> folders;
  // Follows each file's path below the root in the target. With root schematics, the file
  // schematics/d/b.schem is checked as d and then b.schem. The walk stops at the first missing
  // part, because nothing can exist below it.
  for (const auto& file : scan.files) {
    std::string_view rest(file.rel);
    rest.remove_prefix(std::min(rest.size(), root.rel.size()));
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    const auto parts = segments(rest);
    std::string running = root.rel;
    fs::path at = t;
    bool stop = false;
    for (std::size_t i = 0; i < parts.size() && !stop; ++i) {
      running += "/" + parts[i];
      at /= parts[i];
      const bool last = i + 1 == parts.size();
      std::variant<Seen, std::error_code> kind;
      if (!last) {
        if (auto hit = folders.find(running); hit != folders.end()) {
          kind = hit->second;
        } else {
          kind = look(at);
          // Only folders on the way are remembered, since many files share them. An error is not
          // stored because it ends the scan.
          if (auto* k = std::get_if<Seen>(&kind)) folders.emplace(running, *k);
        }
      } else {
        kind = look(at);
      }
      if (auto* err = std::get_if<std::error_code>(&kind)) {
        scan.refusal = unreadable_refusal(running, platform::os_error_text(*err));
        return scan;
      }
      switch (std::get<Seen>(kind)) {
        case Seen::Missing: stop = true; break;
        case Seen::Folder:
          // A folder stands where a file has to go. No conflict policy can settle that, so the
          // root is refused.
          if (last) {
            scan.refusal = Refusal{Refusal::PrefixClash{.rel = running}};
            return scan;
          }
          break;
        case Seen::File:
          if (last) {
            // A plain file at the final position is not an obstacle: it is counted, and OnConflict
            // decides its fate when the copy runs.
            ++scan.conflicts;
          } else {
            scan.refusal = Refusal{Refusal::PrefixClash{.rel = running}};
            return scan;
          }
          break;
        case Seen::LinkToFolder:
        case Seen::LinkMissing:
        case Seen::LinkOther:
          // Below the root even a link to a folder is refused, since writing through it would put
          // files outside the tree being shown.
          scan.refusal = Refusal{Refusal::InnerLink{.rel = running}};
          return scan;
      }
    }
  }
  return scan;
}

// Decides whether a top-level folder may be offered by name. The length limit is in bytes, and
// separators are refused so that the name stays a single path component.
bool is_other_folder_name(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  if (name.find_first_of("/:\\") != std::string_view::npos) return false;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t len = util::utf8_sequence_length(name, i);
    // An invalid sequence has length 0, so going on would also leave the loop stuck at the same
    // position.
    if (len == 0) return false;
    const std::uint32_t cp = util::utf8_code_point(name, i, len);
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
    i += len;
  }
  if (util::is_windows_reserved_name(name)) return false;
  // Windows ignores trailing dots and spaces and the case of letters, so "Mods. " would reach the
  // same folder as mods. It is reduced to mods here and therefore counts as managed.
  std::string_view trimmed = name;
  while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) trimmed.remove_suffix(1);
  const std::string low = util::ascii_lower(trimmed);
  static constexpr std::string_view kManaged[] = {
      "mods", "saves", "config", "logs", "crash-reports", "downloads", "shaderpacks",
      "resourcepacks", "server-resource-packs", ".fabric", ".quilt", ".mixin.out",
      "schematics", "xaero", "xaerowaypoints", "xaeroworldmap", "journeymap", "flashback",
      "replay_recordings", "distant_horizons_server_data", ".voxy", ".bobby"};
  return std::find(std::begin(kManaged), std::end(kManaged), low) == std::end(kManaged);
}

tl::expected<std::vector<std::string>, std::error_code> list_other_folders(const fs::path& source_game) {
  auto entries = instances::read_dir_entries(source_game, false, false);
  if (!entries) return tl::unexpected(entries.error().code);
  std::vector<std::string> out;
  for (const auto& e : *entries) {
    if (!util::valid_utf8(e.name) || !is_other_folder_name(e.name)) continue;
    auto kind = look(source_game / e.name);
    // An entry that cannot be looked at is left out instead of failing the list. Links to folders
    // are offered too, in line with what preview_root accepts as a source.
    if (auto* k = std::get_if<Seen>(&kind); k && (*k == Seen::Folder || *k == Seen::LinkToFolder)) {
      out.push_back(e.name);
    }
  }
  // Directory order is arbitrary; sorting by bytes gives the same list on each call.
  std::sort(out.begin(), out.end());
  return out;
}

tl::expected<TransferPreview, std::error_code> build_transfer_preview(const fs::path& source_game,
                                                                      const fs::path& target_game,
                                                                      std::optional<double> free_mb) {
  TransferPreview out;
  for (const auto& named : instances::transfer_item_names) {
    ItemPreview item;
    item.id = named.value;
    // Summed as an integer and converted once at the end, so rounding to double can occur only in
    // the final total.
    std::uint64_t bytes = 0;
    bool any = false;
    for (const auto& root : transfer_roots(named.value)) {
      auto scan = preview_root(source_game, target_game, root);
      if (!scan) continue;
      any = true;
      item.roots.push_back(RootPreview{scan->rel, scan->source, scan->target});
      item.files += static_cast<std::uint32_t>(scan->files.size());
      for (const auto& f : scan->files) bytes += f.size;
      item.conflicts += scan->conflicts;
      item.skipped += scan->skipped;
      // An item can have several roots but shows one refusal, the first in root order. Later roots
      // still add to its totals.
      if (!item.refusal && scan->refusal) item.refusal = scan->refusal;
    }
    // An item with no source folder at all is left out, while one whose roots were all refused is
    // still listed with its reason.
    if (!any) continue;
    item.bytes = static_cast<double>(bytes);
    out.items.push_back(std::move(item));
  }
  auto names = list_other_folders(source_game);
  if (!names) return tl::unexpected(names.error());
  for (const auto& name : *names) {
    auto scan = preview_root(source_game, target_game, ModDataRoot{name, {TreeSelection::Whole{}}});
    // The folder can vanish or change its kind between the listing and this scan, in which case it
    // is dropped.
    if (!scan) continue;
    OtherPreview other;
    other.name = name;
    other.root = RootPreview{scan->rel, scan->source, scan->target};
    other.files = static_cast<std::uint32_t>(scan->files.size());
    std::uint64_t bytes = 0;
    for (const auto& f : scan->files) bytes += f.size;
    other.bytes = static_cast<double>(bytes);
    other.conflicts = scan->conflicts;
    other.skipped = scan->skipped;
    other.refusal = scan->refusal;
    out.other.push_back(std::move(other));
  }
  out.target_free_mb = free_mb;
  return out;
}

std::optional<std::uint64_t> volume_free_mb(const fs::path& path) {
  fs::path at = path;
  struct stat st {};
  // Allows for a folder that does not exist yet by asking its parent instead. It goes up one level
  // only; if the parent does not exist either, statvfs fails and the result is nullopt.
  if ((::stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) && at.has_parent_path()) {
    at = at.parent_path();
  }
  struct statvfs vfs {};
  if (::statvfs(at.c_str(), &vfs) != 0) return std::nullopt;
  // Uses the blocks open to ordinary users, not those reserved for root. The cast makes the
  // product 64 bits wide, and the division rounds down: 1000 blocks of 4096 bytes are 4096000
  // bytes and give 3.
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize / 1048576u;
}

}  // namespace quarnel::transfer
