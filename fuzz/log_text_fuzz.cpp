// Every reader of log text: the crash diagnosis of each log kind, both annotation sides, the
// anonymisation, the cited-mod and repair-fact parsers and the server rules. What they give
// back from UTF-8 text is UTF-8 text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "logs/diagnose/annotate.hpp"
#include "logs/diagnose/cited.hpp"
#include "logs/diagnose/engine.hpp"
#include "logs/diagnose/server.hpp"
#include "logs/share.hpp"
#include "util/utf8.hpp"

namespace {

void check(bool valid_input, std::string_view out) {
  if (valid_input && !quarnel::util::valid_utf8(out)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel::logs;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool valid = quarnel::util::valid_utf8(text);
  for (const LogKind kind : {LogKind::GameLog, LogKind::CrashLog, LogKind::OtherLog}) {
    if (const auto d = diagnose_text(text, kind)) check(valid, d->matched_excerpt);
  }
  for (const AnnotateSide side : {AnnotateSide::Client, AnnotateSide::Server}) {
    const auto result = annotate_lines(text, side);
    if (result.annotations.size() > kMaxAnnotations) __builtin_trap();
  }
  check(valid, anonymise_log(text));
  for (const auto& c : scan_cited_mods(text)) check(valid, c.id);
  for (const auto& id : parse_mismatched_mod_list(text)) check(valid, id);
  for (const auto& id : extract_conflict_mods(text)) check(valid, id);
  if (const auto jar = extract_corrupt_jar(text)) check(valid, *jar);
  if (const auto d = diagnose_server_text(text, 1)) check(true, d->matched_excerpt);
  for (const auto& id : extract_missing_mods(text)) check(valid, id);
  (void)dist_crash_tokens(text);
  (void)parse_forge_skip_count(text);
  return 0;
}
