/*
 * Declares two layers of results for a mod-data copy. RootScan is the in-memory check of one root,
 * with its full file list, and the preview structs are the records handed to the ipc codec, which
 * learns their shape from kSpec and kFields. TransferPreview is the outermost record and holds
 * items and other folders, each with its own totals. A refusal is ordinary data inside such an
 * entry, so one entry can be refused while the call still succeeds; the std::error_code is for a
 * call that fails as a whole.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "instances/content/mod_data.hpp"
#include "instances/foreign_instance.hpp"
#include "ipc/codec.hpp"
#include "model/transfer_refusal.hpp"

// What a mod-data copy between two instances would take, and whether it can be done. Read-only;
// the copy repeats the per-root check under its claims.
namespace quarnel::transfer {

// The instance content the copy works on.
using instances::ContentLocation;
using instances::ModDataRoot;
using instances::TransferItemId;
using instances::TreeFile;
using instances::TreeSelection;

// Holds only where the root lies. Counts and refusal sit in the enclosing record, since an item
// can have several roots and reports them together.
struct RootPreview {
  std::string rel;
  ContentLocation source;
  std::optional<ContentLocation> target;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::instances::transfer::preview",
                                         "RootPreview", " Where one root is in source and target."};
  // The strings are the wire keys and the tuple order is the order they are written in. A member
  // missing from this tuple is not part of the record, even though it compiles.
  static constexpr auto kFields = std::tuple(
      ipc::field("rel", &RootPreview::rel), ipc::field("source", &RootPreview::source),
      ipc::field("target", &RootPreview::target)
          .doc(" Null when the target has no such folder yet, or its check was refused."));
};

struct ItemPreview {
  // The initializer only gives a default-constructed record a definite value. Schematics does not
  // mean "unset" here.
  TransferItemId id = TransferItemId::Schematics;
  std::vector<RootPreview> roots;
  std::uint32_t files = 0;
  // A double represents whole byte counts exactly up to 2^53.
  double bytes = 0;
  std::uint32_t conflicts = 0;
  std::uint32_t skipped = 0;
  // One slot for the whole item, so at most one reason is reported however many roots it has.
  std::optional<Refusal> refusal;

  using I = ItemPreview;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::instances::transfer::preview",
                                         "ItemPreview", " One catalogue item of a copy."};
  static constexpr auto kFields = std::tuple(
      ipc::field("id", &I::id), ipc::field("roots", &I::roots), ipc::field("files", &I::files),
      ipc::field("bytes", &I::bytes),
      ipc::field("conflicts", &I::conflicts).doc(" Files that already exist in the target."),
      ipc::field("skipped", &I::skipped).doc(" Links inside that the copy does not follow."),
      ipc::field("refusal", &I::refusal).doc(" Why the item cannot be copied; null when it can."));
};

// Unlike ItemPreview this has exactly one root, and no catalogue id; the name identifies it.
struct OtherPreview {
  std::string name;
  RootPreview root;
  std::uint32_t files = 0;
  double bytes = 0;
  std::uint32_t conflicts = 0;
  std::uint32_t skipped = 0;
  std::optional<Refusal> refusal;

  using O = OtherPreview;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::instances::transfer::preview",
                                         "OtherPreview",
                                         " Another top-level folder of the source, taken whole."};
  static constexpr auto kFields = std::tuple(
      ipc::field("name", &O::name), ipc::field("root", &O::root), ipc::field("files", &O::files),
      ipc::field("bytes", &O::bytes), ipc::field("conflicts", &O::conflicts),
      ipc::field("skipped", &O::skipped), ipc::field("refusal", &O::refusal));
};

struct TransferPreview {
  std::vector<ItemPreview> items;
  std::vector<OtherPreview> other;
  std::optional<double> target_free_mb;

  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::instances::transfer::preview",
                                         "TransferPreview",
                                         " What a mod-data copy would take."};
  static constexpr auto kFields =
      std::tuple(ipc::field("items", &TransferPreview::items),
                 ipc::field("other", &TransferPreview::other),
                 ipc::field("target_free_mb", &TransferPreview::target_free_mb)
                     .doc(" Free space on the target's volume in whole MB; null when unknown."));
};

// The full check of one root, kept in memory.
struct RootScan {
  std::string rel;
  ContentLocation source;
  // Empty when the target folder does not exist yet, which is not a refusal by itself.
  std::optional<ContentLocation> target;
  // The preview records carry only a number of files, while this list keeps the entries
  // themselves.
  std::vector<TreeFile> files;
  std::uint32_t conflicts = 0;
  std::uint32_t skipped = 0;
  // Set on a scan that exists. Callers of preview_root therefore have three outcomes to tell
  // apart: no scan, a scan with a refusal, and a scan that can be copied.
  std::optional<Refusal> refusal;
};

// None when the source has no such root.
std::optional<RootScan> preview_root(const std::filesystem::path& source_game,
                                     const std::filesystem::path& target_game,
                                     const ModDataRoot& root);

// Judges the name alone, so a true result says nothing about whether such a folder exists.
bool is_other_folder_name(std::string_view name);

// The source's offered other folders, sorted by name bytes.
tl::expected<std::vector<std::string>, std::error_code> list_other_folders(
    const std::filesystem::path& source_game);

// Free space is passed in rather than measured here. volume_free_mb yields an integer, so its
// result has to be converted to a double first.
tl::expected<TransferPreview, std::error_code> build_transfer_preview(
    const std::filesystem::path& source_game, const std::filesystem::path& target_game,
    std::optional<double> free_mb);

// Free space for this user on the volume of `path` (or of its parent when it is no folder).
std::optional<std::uint64_t> volume_free_mb(const std::filesystem::path& path);

}  // namespace quarnel::transfer
