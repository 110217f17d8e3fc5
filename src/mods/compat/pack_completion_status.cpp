/*
 * Compares a pack's manifest with the files on disk. Each usable row names a folder and a name
 * pattern; the folder is listed afresh and the row becomes outstanding when no name in it matches.
 * An unreadable or unparsable manifest gives none, while one bad row is only skipped.
 */
#include "mods/compat/pack_completion_status.hpp"

#include <string_view>
#include <vector>

#include "ipc/record.hpp"
#include "mods/compat/violations.hpp"
#include "util/ascii.hpp"
#include "util/record_reader.hpp"

namespace quarnel::mods {

namespace fs = std::filesystem;

namespace {

std::string trim_unicode(std::string_view text) { return std::string(compat::trim_white_space(text)); }

bool matches(std::string name, std::string_view pattern) {
  // A mod switched off by renaming still counts as fetched: "a.jar.disabled" is compared as
  // "a.jar".
  if (name.size() > 8 && name.ends_with(".disabled")) name.resize(name.size() - 9);
  name = util::ascii_lower(name);
  const std::string pat = util::ascii_lower(pattern);
  const auto star = pat.find('*');
  if (star == std::string::npos) return name == pat;
  const std::string_view prefix = std::string_view(pat).substr(0, star);
  const std::string_view suffix = std::string_view(pat).substr(star + 1);
  // The length check stops prefix and suffix from sharing characters: "aba" must not match
  // "ab*ba".
  return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
         name.ends_with(suffix);
}

}  // namespace

std::optional<PackCompletion> pack_completion_status(const fs::path& instance_dir) {
  const fs::path game = instance_dir / ".minecraft";
  std::string text;
  if (util::read_file_bytes(game / "config" / "missing_mods_checker.json", text)) return std::nullopt;
  auto rows = ipc::read_record<std::vector<RawEntry>>(text, "missing_mods_checker.json");
  if (!rows) return std::nullopt;
  PackCompletion out;
  for (const auto& row : *rows) {
    if (!row.pattern || !row.destination) continue;
    const std::string destination = trim_unicode(*row.destination);
    // Only a single folder name passes, so a row cannot point outside the game folder.
    if (destination.empty() || destination == "." ||
        destination.find_first_of("/\\:") != std::string::npos ||
        destination.find("..") != std::string::npos)
      continue;
    if (trim_unicode(*row.pattern).empty()) continue;
    ++out.total;
    bool present = false;
    std::error_code ec;
    // A missing folder sets ec, which skips the loop and leaves the file outstanding.
    fs::directory_iterator it(game / destination, ec);
    for (; !ec && !present && it != fs::directory_iterator(); it.increment(ec))
      present = matches(it->path().filename().string(), *row.pattern);
    if (!present) {
      out.outstanding.push_back({row.display_name ? *row.display_name : *row.pattern, *row.pattern,
                                 row.url, destination});
    }
  }
  return out;
}

}  // namespace quarnel::mods
