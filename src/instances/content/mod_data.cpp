/*
 * Maps each mod-data item to the folders it owns and totals what a clone would take from them. Two
 * lookups answer for the two kinds of copy and share one table for the items they treat alike. The
 * summary collects the clone folders of every catalogue item, counts them in parallel and adds the
 * results up afterwards on the calling thread. A root that is simply absent counts as zero, while
 * one that cannot be read makes the whole selection unavailable.
 */
#include "instances/content/mod_data.hpp"

#include <fmt/format.h>

#include "diag/diag.hpp"
#include "platform/fs_entry.hpp"
#include "util/parallel_for.hpp"

namespace quarnel::instances {

namespace fs = std::filesystem;

namespace {

ModDataRoot whole(std::string rel) { return {std::move(rel), {TreeSelection::Whole{}}}; }
// Limits a map folder to names with these two prefixes, which leaves out single-player map data.
ModDataRoot server_data(std::string rel) {
  return {std::move(rel), {TreeSelection::Prefixed{{"Multiplayer_", "Realms_"}}}};
}

// Xaero and Journeymap give an empty list here because their folders depend on the kind of copy.
// Both callers handle them before falling back to this table, and a new item that differs between
// the two copies needs the same treatment.
std::vector<ModDataRoot> shared_roots(TransferItemId item) {
  switch (item) {
    case TransferItemId::Schematics: return {whole("schematics")};
    case TransferItemId::Flashback: return {whole("flashback/replays")};
    // This rule takes only the files at the top of the folder, where the other items take their
    // folders whole.
    case TransferItemId::Replaymod: return {{"replay_recordings", {TreeSelection::TopFiles{}}}};
    case TransferItemId::DistantHorizons: return {whole("Distant_Horizons_server_data")};
    case TransferItemId::Voxy: return {whole(".voxy")};
    case TransferItemId::Bobby: return {whole(".bobby")};
    case TransferItemId::Xaero:
    case TransferItemId::Journeymap: break;
  }
  return {};
}

}  // namespace

std::vector<ModDataRoot> clone_roots(TransferItemId item) {
  if (item == TransferItemId::Xaero) {
    return {whole("xaero"), whole("XaeroWaypoints"), whole("XaeroWorldMap")};
  }
  if (item == TransferItemId::Journeymap) return {whole("journeymap")};
  return shared_roots(item);
}

std::vector<ModDataRoot> transfer_roots(TransferItemId item) {
  if (item == TransferItemId::Xaero) {
    return {server_data("xaero/minimap"), server_data("xaero/world-map"),
            server_data("XaeroWaypoints"), server_data("XaeroWorldMap")};
  }
  if (item == TransferItemId::Journeymap) return {whole("journeymap/data/mp")};
  return shared_roots(item);
}

namespace {

// One root's files and bytes; none when it cannot be read (the reason is logged).
std::optional<std::pair<std::uint32_t, std::uint64_t>> count_clone_root(const fs::path& game_dir,
                                                                       const ModDataRoot& root) {
  // Zero counts and an empty optional mean different things: the first is a root with nothing to
  // copy, the second a problem that clears `selectable`.
  const std::pair<std::uint32_t, std::uint64_t> nothing{0, 0};
  const fs::path path = join_rel(game_dir, root.rel);
  auto kind = platform::classify_entry(path);
  if (auto* err = std::get_if<std::error_code>(&kind)) {
    diag::write(fmt::format("transfer: clone cannot read {} ({})", path.string(),
                            platform::os_error_text(*err)));
    return std::nullopt;
  }
  const auto& entry = std::get<platform::EntryKind>(kind).value;
  // A link at the root is accepted when it leads to a folder. A broken link is a problem, but a
  // link to anything else has nothing to copy.
  if (const auto* link = std::get_if<platform::EntryKind::Link>(&entry)) {
    if (link->kind == platform::TargetKind::Missing) {
      diag::write(fmt::format("transfer: clone cannot copy {}: it links to {}, which is missing",
                              path.string(), link->target.string()));
      return std::nullopt;
    }
    if (link->kind != platform::TargetKind::Folder) return nothing;
  } else if (!std::holds_alternative<platform::EntryKind::Folder>(entry)) {
    return nothing;
  }
  // The root's own rule is applied to the listing, so the totals cover just the files that rule
  // selects.
  auto listed = list_tree_files(game_dir, root.rel, root.rule);
  if (!listed) {
    diag::write(fmt::format("transfer: clone cannot read {} ({})", path.string(),
                            listed.error().message));
    return std::nullopt;
  }
  std::uint64_t bytes = 0;
  for (const auto& f : listed->files) bytes += f.size;
  return std::pair{static_cast<std::uint32_t>(listed->files.size()), bytes};
}

}  // namespace

ModDataSummary summarize_mod_data(const fs::path& game_dir) {
  std::vector<ModDataRoot> roots;
  // Walking the name table means an item missing from it is left out of the summary. The eight
  // items give ten roots, since Xaero has three.
  for (const auto& named : transfer_item_names) {
    for (auto& root : clone_roots(named.value)) roots.push_back(std::move(root));
  }
  // The roots are separate trees: they are counted side by side.
  std::vector<std::optional<std::pair<std::uint32_t, std::uint64_t>>> counted(roots.size());
  util::parallel_for(roots.size(), util::worker_count(4), [&](std::size_t i) {
    counted[i] = count_clone_root(game_dir, roots[i]);
    return true;
  });
  ModDataSummary out;
  std::uint64_t bytes = 0;
  for (const auto& c : counted) {
    if (!c) {
      // Counting goes on after a problem, so the totals still show the roots that could be read.
      out.selectable = false;
      continue;
    }
    out.files += c->first;
    bytes += c->second;
  }
  // Summed as an integer and converted once, so rounding can occur only in this last step.
  out.bytes = static_cast<double>(bytes);
  return out;
}

}  // namespace quarnel::instances
