#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "accounts/skin_variant.hpp"
#include "core/app.hpp"
#include "ipc/dispatcher.hpp"

// Skins kept on this computer for reuse: skin_library/library.json and one <id>.png each.
namespace quarnel::accounts {

struct SkinLibraryEntry {
  std::string id;
  std::string name;
  SkinVariant variant = SkinVariant::Classic;
  std::optional<std::string> cape_id;
  double created_at = 0;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands::skin_library", "SkinLibraryEntry"};
  static constexpr auto kFields = std::tuple(
      ipc::field("id", &SkinLibraryEntry::id), ipc::field("name", &SkinLibraryEntry::name),
      ipc::field("variant", &SkinLibraryEntry::variant),
      ipc::field("cape_id", &SkinLibraryEntry::cape_id),
      ipc::field("created_at", &SkinLibraryEntry::created_at));
};

struct SkinLibraryFile {
  std::vector<SkinLibraryEntry> entries;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands::skin_library", "SkinLibraryFile"};
  static constexpr auto kFields = std::tuple(ipc::field("entries", &SkinLibraryFile::entries));
};

struct SkinLibraryItem {
  std::string id;
  std::string name;
  SkinVariant variant = SkinVariant::Classic;
  std::optional<std::string> cape_id;
  double created_at = 0;
  std::string skin_png_base64;
  static constexpr ipc::RecordSpec kSpec{"quarnel_lib::commands::skin_library", "SkinLibraryItem",
                                         " One saved skin with its PNG, for the library grid."};
  static constexpr auto kFields =
      std::tuple(ipc::field("id", &SkinLibraryItem::id), ipc::field("name", &SkinLibraryItem::name),
                 ipc::field("variant", &SkinLibraryItem::variant),
                 ipc::field("cape_id", &SkinLibraryItem::cape_id),
                 ipc::field("created_at", &SkinLibraryItem::created_at),
                 ipc::field("skin_png_base64", &SkinLibraryItem::skin_png_base64));
};

Result<std::vector<SkinLibraryItem>> skin_library_list(core::App& app);
Result<SkinLibraryItem> skin_library_save(core::App& app, std::string name, SkinVariant variant,
                                          std::optional<std::string> cape_id,
                                          std::string png_base64);
Result<std::monostate> skin_library_update(core::App& app, std::string id, std::string name,
                                           SkinVariant variant, std::optional<std::string> cape_id);
Result<std::monostate> skin_library_delete(core::App& app, std::string id);

void register_skin_library_commands(ipc::CommandRegistry& registry);

}  // namespace quarnel::accounts
