/*
 * Checks quick-play targets before use and finds out whether a version record supports them. The
 * support test reads a record file, parses it and looks for quick-play features in the rules of
 * its conditional game arguments.
 */
#include "launch/quick_play_check.hpp"

#include "util/record_reader.hpp"
#include "util/safe_id.hpp"
#include "worlds/server_address.hpp"

namespace quarnel::launch {

Result<void> validate_quick_play(const QuickPlay& target) {
  if (const auto* sp = std::get_if<QuickPlay::Singleplayer>(&target.value)) {
    // validate_segment returns a reason when it refuses the name, so a value here means failure.
    if (auto refusal = util::validate_segment(sp->world))
      return error::fail(
          error::variants::WorldPathInvalid{.name = sp->world, .reason = std::string(*refusal)});
    return {};
  }
  const auto& mp = std::get<QuickPlay::Multiplayer>(target.value);
  // The parsed address is dropped: this is a check only, and the target keeps the text as typed.
  if (auto parsed = worlds::parse_server_address(mp.address); !parsed)
    return error::fail(std::move(parsed.error()));
  return {};
}

bool has_quick_play_args(const versions::VersionDetails& record) {
  if (!record.arguments) return false;
  for (const auto& entry : record.arguments->game) {
    const auto* conditional = std::get_if<versions::ConditionalArgument>(&entry.value);
    if (!conditional) continue;
    // The presence of the feature key is enough; its value is not looked at, so a rule that names
    // it with false counts too.
    for (const auto& rule : conditional->rules)
      if (rule.features && (rule.features->contains("is_quick_play_singleplayer") ||
                            rule.features->contains("is_quick_play_multiplayer")))
        return true;
  }
  return false;
}

Result<bool> quick_play_support_at(const std::filesystem::path& file) {
  std::string bytes;
  if (auto ec = util::read_file_bytes(file, bytes)) {
    if (ec == std::errc::no_such_file_or_directory) return false;
    return error::fail(error::variants::Io{.path = file.string(), .details = ec.message()});
  }
  auto record = versions::parse_version_details(bytes);
  return record && has_quick_play_args(*record);
}

}  // namespace quarnel::launch
