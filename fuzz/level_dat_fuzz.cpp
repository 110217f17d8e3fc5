// A world's level.dat as the game, another tool or damage left it: gzip or plain NBT, the
// datapack lists read and edited, and the rewrite's own round trip. Whatever decodes must encode
// to bytes that decode to the same lists, and edits must never throw.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "settings_sync/engine/payload.hpp"
#include "worlds/level_dat.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace w = quarnel::worlds;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The same bytes as a hotbar.nbt: its rows and DataVersion written back read the same.
  if (auto capped = w::parse_level_dat(bytes, true)) {
    namespace s = quarnel::settings_sync;
    if (auto hotbars = s::hotbars_from_root(capped->root, capped->uncompressed)) {
      auto encoded = s::encode_for_game(s::SyncPayload{*hotbars});
      if (!encoded) return 0;
      auto back = s::parse_sync_payload(s::Kind::Hotbars, *encoded);
      if (!back || !s::payloads_equal(s::SyncPayload{*hotbars}, *back)) __builtin_trap();
    }
  }
  auto level = w::parse_level_dat(bytes);
  if (!level) return 0;
  const auto lists = w::read_pack_lists(level->root);
  (void)w::pack_enabled_state(lists, "file/a.zip", "file/b.zip");
  const std::vector<std::string> guard = {"a.zip"};
  (void)w::set_pack_enabled(level->root, "file/\xF0\x9F\x98\x80.zip", false);
  (void)w::remove_pack_entry(level->root, "file/A.zip", &guard);
  auto encoded = w::serialize_level_dat(level->root, level->uncompressed);
  if (!encoded) return 0;
  auto again = w::parse_level_dat(*encoded);
  if (!again || w::read_pack_lists(again->root) != w::read_pack_lists(level->root)) __builtin_trap();
  return 0;
}
