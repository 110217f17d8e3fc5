/*
 * Reads and rewrites the game's list of resource packs inside options.txt. The edit functions
 * change a parsed document in memory, while update_atomically loads that document from disk, hands
 * it to the edit and writes the result back under the instance's write claim. Both edits read the
 * list, drop the generated entries and write the list again, so the player's own packs keep their
 * order.
 */
#include "l10n/options_txt.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "process/instance_claims.hpp"
#include "util/json.hpp"
#include "util/file_read.hpp"
#include "util/record_reader.hpp"
#include "util/replace_file_via.hpp"
#include "util/utf8.hpp"

namespace quarnel::l10n {

std::vector<std::string> resource_pack_list(const instances::OptionsLines& doc) {
  const std::string* value = nullptr;
  for (const auto& line : doc.lines)
    if (line.key && instances::options_key_name(*line.key) == "resourcePacks") value = &line.value;
  std::vector<std::string> out;
  if (!value) return out;
  try {
    const util::Json list = util::parse_json(*value);
    if (!list.is_array()) return {};
    for (const auto& e : list) {
      // One element that is not a string discards the whole list, including the entries already
      // gathered.
      if (!e.is_string()) return {};
      out.push_back(e.get<std::string>());
    }
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

bool is_generated_pack_entry(std::string_view entry) {
  // The prefix "file/" is 5 characters. The comparison is case-sensitive, so
  // "file/Quarnel-translation-x.zip" counts as a user's pack.
  if (entry.starts_with("file/")) entry.remove_prefix(5);
  return entry.size() >= kPackPrefix.size() && entry.starts_with(kPackPrefix);
}

bool lists_generated_pack(std::string_view options_text) {
  const auto list = resource_pack_list(instances::OptionsLines::parse(options_text));
  return std::any_of(list.begin(), list.end(), [](const std::string& e) { return is_generated_pack_entry(e); });
}

void set_resource_pack_list(instances::OptionsLines& doc, const std::vector<std::string>& list) {
  doc.set_value("resourcePacks", util::dump_compact(util::Json(list)));
}

namespace {

std::vector<std::string> without_generated(std::vector<std::string> list) {
  std::erase_if(list, [](const std::string& e) { return is_generated_pack_entry(e); });
  return list;
}

// Together with the process id this gives each call its own temporary name.
std::atomic<std::uint64_t> options_counter{0};

}  // namespace

void enable_pack_edit(instances::OptionsLines& doc, std::string_view pack_file) {
  auto list = without_generated(resource_pack_list(doc));
  list.push_back("file/" + std::string(pack_file));
  set_resource_pack_list(doc, list);
}

void disable_packs_edit(instances::OptionsLines& doc) {
  const bool listed = std::any_of(doc.lines.begin(), doc.lines.end(), [](const instances::OptionsLine& l) {
    return l.key && instances::options_key_name(*l.key) == "resourcePacks";
  });
  // Without this check set_resource_pack_list would append a line to a document that had none.
  if (listed) set_resource_pack_list(doc, without_generated(resource_pack_list(doc)));
}

Result<bool> update_atomically(const std::filesystem::path& game_dir, std::string_view instance_id,
                               const std::function<void(instances::OptionsLines&)>& edit) {
  // Held until the function returns, so reading, editing and replacing happen under one claim.
  auto claim = process::claim_write(instance_id);
  if (!claim) return error::fail(std::move(claim.error()));
  const std::filesystem::path file = game_dir / "options.txt";
  std::string text;
  if (const auto read = util::read_file_bytes(file, text, kOptionsCap)) {
    if (read == std::errc::no_such_file_or_directory) return false;
    return error::fail(error::io_failure(file.string(), util::file_read_text(read, kOptionsCap)));
  }
  if (!util::valid_utf8(text)) return error::fail(error::io_failure(file.string(), "not valid UTF-8"));
  auto doc = instances::OptionsLines::parse(text);
  edit(doc);
  const std::filesystem::path temp = game_dir / fmt::format("options.txt.tmp.{}.{}", ::getpid(), options_counter++);
  if (const auto ec = util::replace_file_via(file, temp, doc.render()))
    return error::fail(error::io_error(file.string(), ec));
  return true;
}

}  // namespace quarnel::l10n
