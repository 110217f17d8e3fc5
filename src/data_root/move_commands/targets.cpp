/*
 * Decides whether a folder can become the data root, either by adopting the root it already holds
 * or by moving the current one into it. Adoption runs through check_adopt_target alone, while
 * validate_move_target chains the path check, the comparison as written and a comparison that sees
 * through links, and stops at the first problem. Problems travel as short string codes, and the
 * move path wraps its code in an Error at the end.
 */
#include "data_root/move_commands/targets.hpp"

#include <array>

#include "data_root/folders/folder_ops.hpp"
#include "data_root/folders/measure.hpp"

namespace quarnel::data_root {

namespace fs = std::filesystem;

namespace {

Error invalid(std::string reason) {
  return error::variants::DataLocationInvalid{.reason = std::move(reason)};
}

tl::unexpected<std::string> refused(const char* code) { return tl::unexpected(std::string(code)); }

// `path` starts with `prefix`, component by component, as written.
bool starts_with(const fs::path& path, const fs::path& prefix) {
  auto pi = path.begin();
  for (auto it = prefix.begin(); it != prefix.end(); ++it, ++pi) {
    // `/a/b/` ends in an empty component that `/a/b/c` cannot match. Testing for it before `pi`
    // also lets plain `/a/b` count as inside `/a/b/`.
    if (it->empty() && std::next(it) == prefix.end()) return true;  // trailing separator
    if (pi == path.end() || *pi != *it) return false;
  }
  return true;
}

bool counts_as_empty(const fs::path& target, bool to_default) {
  static constexpr std::array<std::string_view, 1> kWebview = {"webview"};
  auto extra = to_default ? list_extra_entries(target, kOsDefaultEntries)
                          : list_extra_entries(target, kWebview);
  // A listing that fails counts as not empty, so the move is refused.
  return extra && extra->empty();
}

}  // namespace

tl::expected<bool, std::string> check_adopt_target(const fs::path& recovery, const fs::path& path,
                                                   const fs::path& default_dir,
                                                   const fs::path& current) {
  if (same_or_inside(recovery, path)) return refused("recovery_session_dir");
  if (!path.is_absolute()) return refused("not_absolute");
  if (!is_data_root(path)) return refused("not_a_data_root");
  if (same_folder(path, current)) return refused("same");
  // The probe comes last, so it runs only on an absolute path to a data root other than the
  // current one.
  if (!std::holds_alternative<ProbeOutcome::Writable>(write_probe(path).value)) {
    return refused("not_writable");
  }
  return same_folder(path, default_dir);
}

std::optional<std::string> check_picked_path(const fs::path& picked) {
  if (!picked.is_absolute()) return "not_absolute";
  // Climbs to the nearest part that exists: for `/m/a/b/c` with only `/m/a` present, `c` and `b`
  // are passed over and `a` decides.
  for (fs::path at = picked;; at = at.parent_path()) {
    std::error_code ec;
    const fs::file_status st = fs::status(at, ec);
    if (fs::exists(st)) {
      if (!fs::is_directory(st)) return "not_a_folder";
      return std::nullopt;
    }
    // The filesystem root is its own parent, which ends the climb.
    if (at == at.parent_path()) return std::nullopt;
  }
}

std::optional<std::string> classify_target(const fs::path& current, const fs::path& target,
                                           bool target_empty) {
  if (!target.is_absolute()) return "not_absolute";
  if (target.lexically_normal() == current.lexically_normal()) return "same";
  // Equal paths also pass starts_with, so "same" has to be ruled out first.
  if (starts_with(target, current)) return "nested";
  if (!target_empty) return "not_empty";
  return std::nullopt;
}

Result<std::uint64_t> validate_move_target(const fs::path& target, const fs::path& current,
                                           bool to_default) {
  auto problem = check_picked_path(target);
  if (!problem) problem = classify_target(current, target, counts_as_empty(target, to_default));
  // Links and other spellings of the current root that the plain comparison misses.
  if (!problem && !to_default && same_or_inside(current, target)) problem = "nested";
  if (problem) return error::fail(invalid(*problem));
  return measure_root(current);
}

}  // namespace quarnel::data_root
