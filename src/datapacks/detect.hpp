#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <tl/expected.hpp>

#include "datapacks/records.hpp"
#include "datapacks/registry.hpp"

// What the game loads from a world's datapacks folder, and why it passes over the rest: one rule
// for every listing. Also which entry a pack's file name denotes in such a folder.
namespace quarnel::datapacks {

// One entry of a world's datapacks folder that the game could take for a pack.
struct WorldEntry {
  std::string name;
  std::optional<IgnoredReason> ignored;  // none: the game loads it
  bool library_copy = false;
  friend bool operator==(const WorldEntry&, const WorldEntry&) = default;
};

struct EntryVerdict {
  enum class Kind { NotListed, Loads, Ignored } kind = Kind::NotListed;
  bool folder = false;                                  // Loads: a folder pack
  IgnoredReason reason = IgnoredReason::Unreadable;     // Ignored
  friend bool operator==(const EntryVerdict&, const EntryVerdict&) = default;
};

enum class ListedType { Link, Folder, File };

// Whether an entry (by name and path) is the library's own copy of a registry pack.
using LibraryCopyTest = std::function<bool(std::string_view name, const std::filesystem::path& path)>;

// The folder's entries the game could take for packs, in listing order; empty when the folder
// does not exist; the error when it, or one entry of its listing, cannot be read.
tl::expected<std::vector<WorldEntry>, std::error_code> classify_world_entries(
    const std::filesystem::path& folder, const LibraryCopyTest& is_copy);
// One entry judged by name; a missing or unreadable entry is Unreadable (and logged).
EntryVerdict classify_world_entry(const std::filesystem::path& folder, std::string_view name,
                                  bool library_copy);
EntryVerdict judge_world_entry(const std::filesystem::path& path, std::string_view name,
                               ListedType type, bool library_copy);

// A registry row of this exact name whose library file has the entry's size and last-write
// time (a hard link, or a copy that kept both): the library view's cheap test. Never reads
// contents; never fails.
bool looks_like_library_copy(const std::vector<DatapackRow>& rows, const std::filesystem::path& library,
                             std::string_view name, const std::filesystem::path& entry);

// A registry row of this exact name whose library file is the entry itself (same device and
// inode, links followed): a hard-linked placement is, a copy is not. Never fails.
bool is_library_copy(const std::vector<DatapackRow>& rows, const std::filesystem::path& library,
                     std::string_view name, const std::filesystem::path& entry);

// Which entry a pack's file name denotes: the exact name, else the one entry equal to it
// ignoring letter case that is the same file; otherwise none.
struct Resolution {
  enum class Kind { ExactName, CaseVariant, NoEntry } kind = Kind::NoEntry;
  std::string entry;  // CaseVariant: the entry's own name
  friend bool operator==(const Resolution&, const Resolution&) = default;
};
tl::expected<Resolution, std::error_code> resolve_among(const std::filesystem::path& folder,
                                                        const std::vector<std::string>& names,
                                                        std::string_view filename);
struct ResolvedEntry {
  std::vector<std::string> names;  // every entry of the folder
  tl::expected<Resolution, std::error_code> verdict;
};
tl::expected<ResolvedEntry, std::error_code> resolve_world_entry(const std::filesystem::path& folder,
                                                                 std::string_view filename);

// The world folders of <instance>/.minecraft/saves in listing order: real folders (not links)
// whose names are UTF-8 and one safe segment. Empty without a saves folder; the error when it,
// or its listing, cannot be read.
tl::expected<std::vector<std::string>, std::error_code> list_world_folders(const std::filesystem::path& instance);

}  // namespace quarnel::datapacks
