/*
 * Defines the vocabulary of settings sync: what syncs, which file a step failed on, and why. Each
 * enum has its own token table, an enum_names overload that exposes it, and a type_meta overload
 * that names the exported type. The overloads are told apart by enum type alone, so they can share
 * one namespace.
 */
#pragma once

#include <span>

#include "ipc/codec.hpp"
#include "util/token_enum.hpp"

namespace quarnel::settings_sync {

// One thing that syncs; loops over all kinds visit them in this order.
enum class Kind { Servers, History, Hotbars, Options };
using SyncKind = Kind;

inline constexpr util::EnumName<Kind> kind_names[] = {
    {Kind::Servers, "servers", "Servers"},
    {Kind::History, "history", "History"},
    {Kind::Hotbars, "hotbars", "Hotbars"},
    {Kind::Options, "options", "Options"},
};

constexpr std::span<const util::EnumName<Kind>> enum_names(Kind) { return kind_names; }

QUARNEL_TOKEN_ENUM_JSON(Kind)

constexpr ipc::TypeMeta type_meta(Kind) { return {"quarnel_lib::settings_sync", "Kind"}; }

// Which file a sync step failed on.
enum class SyncFile { Game, Shared, Settings, Records };

// The tokens are what goes over the wire, so renaming an enumerator does not change the format as
// long as its middle string stays.
inline constexpr util::EnumName<SyncFile> sync_file_names[] = {
    {SyncFile::Game, "game", "Game"},
    {SyncFile::Shared, "shared", "Shared"},
    {SyncFile::Settings, "settings", "Settings"},
    {SyncFile::Records, "records", "Records"},
};

constexpr std::span<const util::EnumName<SyncFile>> enum_names(SyncFile) { return sync_file_names; }

QUARNEL_TOKEN_ENUM_JSON(SyncFile)

constexpr ipc::TypeMeta type_meta(SyncFile) {
  return {"quarnel_lib::settings_sync::failure", "SyncFile"};
}

// Why, in the words the front end uses; the log keeps the details.
enum class FileReason { Damaged, NoAccess, NotFound, Other };

// Tokens need to be unique within one table only: "servers" and "shared" belong to other enums and
// are read through their own tables.
inline constexpr util::EnumName<FileReason> file_reason_names[] = {
    {FileReason::Damaged, "damaged", "Damaged"},
    {FileReason::NoAccess, "no_access", "NoAccess"},
    {FileReason::NotFound, "not_found", "NotFound"},
    {FileReason::Other, "other", "Other"},
};

constexpr std::span<const util::EnumName<FileReason>> enum_names(FileReason) {
  return file_reason_names;
}

QUARNEL_TOKEN_ENUM_JSON(FileReason)

constexpr ipc::TypeMeta type_meta(FileReason) {
  return {"quarnel_lib::settings_sync::failure", "FileReason"};
}

}  // namespace quarnel::settings_sync
