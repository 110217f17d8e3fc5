/*
 * Turns a foreign launcher's instance into the plan of a new one, and gives the log name of a
 * content category. plan_new_instance copies the version and loader, bounds the heap and passes
 * the Java arguments through normalize_jvm_args, which drops heap flags so that max_heap_mb stays
 * the plan's one statement of heap size.
 */
#include "launcher_import/model.hpp"

#include <algorithm>
#include <cstddef>

#include "util/utf8.hpp"

namespace quarnel::launcher_import {

std::string_view category_log_name(ContentCategory category) {
  for (const auto& entry : instances::content_category_names) {
    if (entry.value == category) return entry.name;
  }
  return "";
}

namespace {

// Compares the first four bytes with ASCII case folded, so -Xmx4G and -XMS512m both match, while a
// flag such as -XX:+UseG1GC does not.
bool is_heap_flag(std::string_view token) {
  if (token.size() < 4) return false;
  std::string head(token.substr(0, 4));
  std::ranges::transform(head, head.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  return head == "-xmx" || head == "-xms";
}

}  // namespace

std::string normalize_jvm_args(const std::optional<std::string>& args) {
  if (!args) return {};
  const std::string_view text = *args;
  std::string out;
  std::size_t at = 0;
  std::size_t token_start = std::string_view::npos;
  // Ends the token that began at token_start, if there is one. Resetting token_start makes a
  // second blank in a row do nothing, so " -Xmx4G  -Da=1 " becomes "-Da=1".
  auto flush = [&](std::size_t end) {
    if (token_start == std::string_view::npos) return;
    const std::string_view token = text.substr(token_start, end - token_start);
    token_start = std::string_view::npos;
    if (is_heap_flag(token)) return;
    if (!out.empty()) out += ' ';
    out += token;
  };
  while (at < text.size()) {
    const std::size_t seq = util::utf8_sequence_length(text, at);
    const bool blank = seq != 0 && util::is_white_space(util::utf8_code_point(text, at, seq));
    // A malformed sequence has length 0; stepping one byte keeps the loop moving and keeps that
    // byte as part of a token.
    const std::size_t len = seq != 0 ? seq : 1;
    if (blank) {
      flush(at);
    } else if (token_start == std::string_view::npos) {
      token_start = at;
    }
    at += len;
  }
  // The last token has no blank after it, so the end of the text has to close it.
  flush(text.size());
  return out;
}

NewInstancePlan plan_new_instance(const ForeignInstance& foreign,
                                  const std::vector<ContentCategory>& selected,
                                  std::string target_name, std::uint32_t heap_floor,
                                  std::uint32_t heap_ceiling, std::uint32_t heap_default) {
  NewInstancePlan plan;
  plan.name = std::move(target_name);
  plan.mc_version = foreign.mc_version;
  plan.loader = foreign.loader;
  plan.loader_version = foreign.loader_version;
  // The default stands in for an absent heap, not for 0, which is raised to the floor. With bounds
  // 512 and 8192, 16384 becomes 8192. std::clamp requires heap_floor <= heap_ceiling.
  plan.max_heap_mb =
      std::clamp(foreign.max_heap_mb.value_or(heap_default), heap_floor, heap_ceiling);
  plan.extra_jvm_args = normalize_jvm_args(foreign.extra_jvm_args);
  plan.selected = selected;
  return plan;
}

}  // namespace quarnel::launcher_import
