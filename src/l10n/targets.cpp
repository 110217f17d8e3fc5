/*
 * Works out, for one language, which instances could take its generated translation pack and how
 * the installed pack compares with one built now. apply_targets goes through the instances,
 * computes coverage, builds the expected pack, reads the one on disk and hands the findings to
 * target_state; the running and pre-fill flags then narrow what can be acted on. The rows are a
 * snapshot, which can go out of date as soon as a game starts or a store changes.
 */
#include "l10n/targets.hpp"

#include <set>

#include "data_root/blockers/prefill_check.hpp"
#include "instances/instance_summary.hpp"
#include "l10n/coverage.hpp"
#include "l10n/options_txt.hpp"
#include "l10n/pack.hpp"
#include "l10n/store.hpp"
#include "process/game_registry.hpp"
#include "util/record_reader.hpp"
#include "util/utf8.hpp"

namespace quarnel::l10n {

namespace fs = std::filesystem;

// The order of the tests matters. A pack left over after its overrides are gone is Outdated even
// when it is disabled, because the missing build is tested before the pack's enabled state.
ApplyTargetState target_state(bool pack_present, ApplyGate gate, bool expected_built, PackState pack_state,
                              bool bytes_equal) {
  if (gate != ApplyGate::Ready) return ApplyTargetState::NotApplicable;
  if (!pack_present) return ApplyTargetState::NotApplied;
  if (!expected_built) return ApplyTargetState::Outdated;
  if (pack_state != PackState::Enabled) return ApplyTargetState::NotApplied;
  return bytes_equal ? ApplyTargetState::Current : ApplyTargetState::Outdated;
}

std::optional<std::string> other_lang_applied(const fs::path& instance_dir, std::string_view code) {
  const fs::path game = instance_dir / ".minecraft";
  std::string text;
  // read_file_bytes returns an error value, so true means the read failed. A missing, oversized or
  // non-UTF-8 options.txt gives no answer, not an error.
  if (util::read_file_bytes(game / "options.txt", text, kOptionsCap) || !util::valid_utf8(text)) return std::nullopt;
  std::error_code ec;
  for (fs::directory_iterator it(game / "resourcepacks", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!util::valid_utf8(name) || !name.starts_with(kPackPrefix) || !name.ends_with(".zip") || name.size() < 24)
      continue;
    // Cuts the prefix and the four characters of ".zip", which leaves the language code.
    const std::string middle = name.substr(kPackPrefix.size(), name.size() - kPackPrefix.size() - 4);
    if (middle != code && text.find(name) != std::string::npos) return middle;
  }
  return std::nullopt;
}

Result<std::vector<ApplyTarget>> apply_targets(const data_root::DataRoot& root, std::string_view lang) {
  // The language is checked before it is normalised and used in store and pack paths.
  if (is_traversal_unsafe(lang)) return error::fail(error::variants::L10nLangInvalid{.lang = std::string(lang)});
  const fs::path l10n_dir = root.l10n_dir();
  const std::string code = normalize_lang_code(lang);
  const auto listed = store::overridden_namespaces(l10n_dir, code);
  const std::set<std::string> overridden(listed.begin(), listed.end());
  std::vector<ApplyTarget> out;
  for (const auto& inst : instances::list_instances_with_status(root)) {
    auto dir = root.instance_dir(inst.id);
    // An instance without a usable folder or coverage gets no row, and the others are still
    // listed.
    if (!dir) continue;
    auto coverage = compute_coverage(
        {*dir, scan_cache_path(l10n_dir), l10n_dir, root.versions_dir(), inst.mc_version, code});
    if (!coverage) continue;
    ApplyTarget row;
    row.instance_id = inst.id;
    row.name = inst.name;
    for (const auto& ns : coverage->namespaces) row.covered = row.covered || overridden.contains(ns.namespace_);
    // Stays empty when the gate is not Ready as well as when the build gives no pack; target_state
    // tells the two apart by looking at the gate first.
    std::optional<std::string> expected;
    if (coverage->apply_gate == ApplyGate::Ready)
      expected = build_pack_for_lang(
          l10n_dir, code, worlds::from_client_jar_path(version_jar_path(root.versions_dir(), inst.mc_version)));
    // Read only as far as it could still equal the pack built now; a longer file is there but not it.
    std::string on_disk;
    // With an expected pack of 500 bytes, a file of 501 ends in TooLarge: it counts as present but
    // cannot be equal. With no expected pack the limit is 0, which is enough to learn whether a
    // file is there.
    const auto read = util::read_file_bytes(*dir / ".minecraft" / "resourcepacks" / pack_file_name(code), on_disk,
                                            expected ? expected->size() : 0);
    const bool present = !read || read == util::FileReadErrc::TooLarge;
    row.state = target_state(present, coverage->apply_gate, expected.has_value(), coverage->pack_state,
                             !read && expected && *expected == on_disk);
    // Once the last override is gone no namespace counts as covered, yet the old pack is still
    // installed. This keeps such an instance on offer.
    const bool stale_only = present && coverage->apply_gate == ApplyGate::Ready && !expected;
    row.candidate = (row.state == ApplyTargetState::Outdated || row.state == ApplyTargetState::NotApplied) &&
                    (row.covered || stale_only);
    row.is_running = process::games().is_running(inst.id);
    row.prefill_active = data_root::prefill_runs().active(inst.id);
    row.actionable = row.candidate && !row.is_running && !row.prefill_active;
    row.applied_other_lang = other_lang_applied(*dir, code);
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace quarnel::l10n
