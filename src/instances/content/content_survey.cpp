/*
 * Measures each content category of a game folder and reports where it lives and how large it is.
 * For one category, the path is classified without assuming it exists, then either the single
 * options file is measured or a folder tree is walked, and the outcome becomes a ContentEntry. No
 * value means there is nothing to offer, while a path that exists but fails to read still yields
 * an entry carrying the reason. The whole-folder survey runs the categories in parallel and then
 * gathers the results in table order.
 */
#include "instances/content/content_survey.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <iterator>
#include <limits>

#include "instances/paths/tree_listing.hpp"
#include "platform/fs_entry.hpp"
#include "util/parallel_for.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::TargetKind;

std::string_view category_rel_path(ContentCategory category) {
  switch (category) {
    case ContentCategory::Mods: return "mods";
    case ContentCategory::Config: return "config";
    case ContentCategory::Saves: return "saves";
    case ContentCategory::ResourcePacks: return "resourcepacks";
    case ContentCategory::Shaderpacks: return "shaderpacks";
    case ContentCategory::OptionsTxt: return "options.txt";
  }
  return "";
}

namespace {

// Counts stay 0 here, so the reason in the location is the only information the entry carries.
ContentEntry unreadable(ContentCategory category, std::string reason) {
  return ContentEntry{category, 0, 0,
                      ContentLocation{ContentLocation::Unreadable{.reason = std::move(reason)}}};
}

// Counts a folder's files below `root` without entering links.
std::optional<ContentEntry> count_folder(const fs::path& root, ContentCategory category,
                                         ContentLocation location) {
  std::uint32_t files = 0;
  std::uint64_t bytes = 0;
  // An explicit stack replaces recursion, so the depth of a tree cannot exhaust the call stack.
  std::vector<fs::path> stack{root};
  bool first = true;
  while (!stack.empty()) {
    const fs::path dir = std::move(stack.back());
    stack.pop_back();
    auto entries = read_dir_entries(dir, false, false);
    if (!entries) {
      // The root is popped first, so `first` is still true only when the root itself fails. A
      // subfolder that cannot be listed is skipped, and the totals then cover the rest of the
      // tree.
      if (first) return unreadable(category, platform::os_error_text(entries.error().code));
      continue;
    }
    first = false;
    for (const auto& e : *entries) {
      // Skipping links also keeps the walk finite, since a link back to a parent folder would
      // otherwise be visited again and again.
      if (e.kind == DirEntryKind::Link) continue;
      if (e.kind == DirEntryKind::Dir) {
        stack.push_back(dir / e.name);
        continue;
      }
      if (files != std::numeric_limits<std::uint32_t>::max()) ++files;
      // The sum sticks at the maximum instead of wrapping. With 5 bytes of room left and a file of
      // 10, 10 > 5 holds and the total becomes the maximum.
      bytes = e.size > std::numeric_limits<std::uint64_t>::max() - bytes
                  ? std::numeric_limits<std::uint64_t>::max()
                  : bytes + e.size;
    }
  }
  // A tree holding only empty folders or links counts as absent, whether it was reached directly
  // or through a link.
  if (files == 0) return std::nullopt;
  return ContentEntry{category, files, static_cast<double>(bytes), std::move(location)};
}

std::optional<ContentEntry> count_file(const fs::path& root, ContentCategory category,
                                       ContentLocation location) {
  struct stat st {};
  // stat follows links, so for a linked options file the size is the target's.
  if (::stat(root.c_str(), &st) != 0) {
    return unreadable(category,
                      platform::os_error_text(std::error_code(errno, std::generic_category())));
  }
  return ContentEntry{category, 1, static_cast<double>(st.st_size), std::move(location)};
}

}  // namespace

std::optional<ContentEntry> survey_category(const fs::path& game_dir, ContentCategory category) {
  const fs::path root = game_dir / category_rel_path(category);
  const bool wants_file = category == ContentCategory::OptionsTxt;
  auto kind = platform::classify_entry(root);
  if (auto* err = std::get_if<std::error_code>(&kind)) {
    return unreadable(category, platform::os_error_text(*err));
  }
  const auto& entry = std::get<EntryKind>(kind).value;
  // Both the local and the linked case go through this, so they are measured alike and differ only
  // in the location they report.
  const auto count = [&](ContentLocation location) {
    return wants_file ? count_file(root, category, std::move(location))
                      : count_folder(root, category, std::move(location));
  };
  if (std::holds_alternative<EntryKind::Missing>(entry)) return std::nullopt;
  if (std::holds_alternative<EntryKind::Folder>(entry)) {
    // A folder named options.txt, like a plain file named mods below, is the wrong shape and is
    // treated as absent, not as an error.
    if (wants_file) return std::nullopt;
    return count(ContentLocation{ContentLocation::Local{}});
  }
  if (std::holds_alternative<EntryKind::File>(entry)) {
    if (!wants_file) return std::nullopt;
    return count(ContentLocation{ContentLocation::Local{}});
  }
  const auto& link = std::get<EntryKind::Link>(entry);
  const std::string target = platform::link_target_text(link.target);
  if (link.kind == TargetKind::Missing) {
    return ContentEntry{category, 0, 0,
                        ContentLocation{ContentLocation::BrokenLink{.target = target}}};
  }
  // The link's target must have the shape the category needs: a file for options.txt, a folder for
  // the others.
  const bool expected = wants_file ? link.kind == TargetKind::File : link.kind == TargetKind::Folder;
  if (!expected) return std::nullopt;
  return count(ContentLocation{ContentLocation::Linked{.target = target}});
}

std::vector<ContentEntry> survey_content(const fs::path& game_dir) {
  // The categories are separate trees: they are counted side by side.
  constexpr std::size_t kCount = std::size(content_category_names);
  // Each worker writes only the slot of its own index, so no lock is needed and the order of
  // completion does not affect the result.
  std::array<std::optional<ContentEntry>, kCount> found;
  util::parallel_for(kCount, util::worker_count(4), [&](std::size_t i) {
    found[i] = survey_category(game_dir, content_category_names[i].value);
    return true;
  });
  std::vector<ContentEntry> out;
  for (auto& entry : found) {
    if (entry) out.push_back(std::move(*entry));
  }
  return out;
}

}  // namespace quarnel::instances
