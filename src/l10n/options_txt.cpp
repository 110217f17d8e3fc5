#include "l10n/options_txt.hpp"

#include <algorithm>

#include "util/json.hpp"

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
      if (!e.is_string()) return {};
      out.push_back(e.get<std::string>());
    }
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

bool is_generated_pack_entry(std::string_view entry) {
  if (entry.starts_with("file/")) entry.remove_prefix(5);
  return entry.size() >= kPackPrefix.size() && entry.starts_with(kPackPrefix);
}

bool lists_generated_pack(std::string_view options_text) {
  const auto list = resource_pack_list(instances::OptionsLines::parse(options_text));
  return std::any_of(list.begin(), list.end(), [](const std::string& e) { return is_generated_pack_entry(e); });
}

}  // namespace quarnel::l10n
