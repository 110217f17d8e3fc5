/*
 * Describes the outcome of removing a pack as one of three tokens, with a name table and a doc
 * table that the codec reaches through overloads on the enum type.
 */
#pragma once

#include <span>
#include <string_view>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

namespace quarnel::mods {

// Where a removed pack went. Both recycled outcomes of the removal answer RecycleBin.
enum class AssetRemoval { AlreadyGone, Deleted, RecycleBin };

inline constexpr util::EnumName<AssetRemoval> asset_removal_names[] = {
    {AssetRemoval::AlreadyGone, "already_gone", "AlreadyGone"},
    {AssetRemoval::Deleted, "deleted", "Deleted"},
    {AssetRemoval::RecycleBin, "recycle_bin", "RecycleBin"},
};
// Matched to AssetRemoval by position, since no enumerator is stored here: the third line
// documents RecycleBin. Reordering the enum without this table would attach the wrong text.
inline constexpr std::string_view asset_removal_docs[] = {
    " Nothing was there any more (a ghost row's repair).",
    " Deleted; the program can download it again.",
    " Moved to the OS recycle bin (a file or a pack folder).",
};

constexpr std::span<const util::EnumName<AssetRemoval>> enum_names(AssetRemoval) {
  return asset_removal_names;
}
constexpr std::span<const std::string_view> variant_docs(AssetRemoval) {
  return asset_removal_docs;
}
constexpr ipc::TypeMeta type_meta(AssetRemoval) {
  return {"quarnel_lib::mods::asset_folder", "AssetRemoval",
          " What a removal did, for the toast: the user is told where the pack went."};
}

QUARNEL_TOKEN_ENUM_JSON(AssetRemoval)

}  // namespace quarnel::mods

