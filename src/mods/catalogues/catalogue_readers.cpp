/*
 * Turns loader names and id text from catalogues into typed values, with anything unrecognised
 * reported as an empty optional, or dropped when a whole list is read.
 */
#include "mods/catalogues/catalogue_readers.hpp"

#include <charconv>

namespace quarnel::mods {

std::optional<instances::LoaderKind> loader_kind_of_catalogue_name(std::string_view name) {
  using instances::LoaderKind;
  // Catalogues call the vanilla game "minecraft"; the other loaders share our tokens.
  if (name == "minecraft") return LoaderKind::Vanilla;
  if (name == "fabric") return LoaderKind::Fabric;
  if (name == "quilt") return LoaderKind::Quilt;
  if (name == "forge") return LoaderKind::Forge;
  if (name == "neoforge") return LoaderKind::NeoForge;
  return std::nullopt;
}

std::vector<instances::LoaderKind> loader_kinds_of_catalogue_names(
    std::span<const std::string> names) {
  std::vector<instances::LoaderKind> out;
  out.reserve(names.size());
  for (const auto& name : names) {
    if (auto kind = loader_kind_of_catalogue_name(name)) out.push_back(*kind);
  }
  return out;
}

std::optional<std::uint64_t> read_numeric_id(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // Only one plus has been removed by now, so the second one in "++1" is rejected here, as are
  // spaces and minus signs.
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  // With only digits left, overflow is the one remaining way to fail: 18446744073709551616 is out
  // of range and gives no value.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;  // overflow
  return value;
}

}  // namespace quarnel::mods
