/*
 * Builds the JSON body of a chat request, pulls the reply text and token counts out of the
 * response, and turns that text into a map from id to translation. Each step works on the previous
 * one's output: parse_chat_response yields the content that parse_translations_answer scans for an
 * object. verify_translation then compares one translation with its English text and returns the
 * first mismatch as a Refusal, or nullopt when no check objects. rejection_reason_text words that
 * Refusal as an addition to the next prompt. Nothing is kept between calls, so a caller may retry
 * a single id freely.
 */
#include "l10n/prefill/verify.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "l10n/validate.hpp"
#include "util/json.hpp"
#include "util/utf8.hpp"

namespace quarnel::l10n::prefill {

using util::Json;

std::string chat_request_body(std::string_view model, std::string_view system, std::string_view user) {
  const util::OrderedJson body{
      {"model", std::string(model)},
      {"temperature", 0.2},
      {"messages", util::OrderedJson::array({util::OrderedJson{{"role", "system"}, {"content", std::string(system)}},
                                             util::OrderedJson{{"role", "user"}, {"content", std::string(user)}}})}};
  return util::dump_compact(body);
}

namespace {
// Yields nullopt for a missing key, a negative, fractional or non-numeric value, or one too big
// for 32 bits: 4294967295 passes, 4294967296 does not. The range check comes before the cast,
// which would otherwise wrap silently.
std::optional<std::uint32_t> u32(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}
}  // namespace

tl::expected<ChatReply, std::string> parse_chat_response(std::string_view body) {
  Json root;
  try {
    root = util::parse_json(body);
  } catch (const std::exception& e) {
    return tl::unexpected(fmt::format("malformed JSON: {}", e.what()));
  }
  ChatReply out;
  bool found = false;
  if (root.is_object())
    if (auto choices = root.find("choices"); choices != root.end() && choices->is_array())
      for (const auto& c : *choices) {
        // A choice of the wrong shape, or with null content, is passed over rather than failing
        // the reply; the first string content wins, even an empty one.
        if (!c.is_object()) continue;
        auto message = c.find("message");
        if (message == c.end() || !message->is_object()) continue;
        auto content = message->find("content");
        if (content == message->end() || !content->is_string()) continue;
        out.content = content->get<std::string>();
        found = true;
        break;
      }
  if (!found) return tl::unexpected(std::string("response carried no assistant message"));
  // Calling find on root is fine here, because found can be true only if root is an object.
  if (auto usage = root.find("usage"); usage != root.end() && usage->is_object()) {
    auto prompt = u32(*usage, "prompt_tokens");
    auto completion = u32(*usage, "completion_tokens");
    // Usage is all or nothing: if either count is unusable the field stays unset, and the reply
    // still succeeds.
    if (prompt && completion) out.usage = ChatUsage{*prompt, *completion};
  }
  return out;
}

tl::expected<std::map<std::string, std::string>, std::string> parse_translations_answer(std::string_view content) {
  // Holds the first balanced candidate, whether or not it parsed; it serves only to pick the error
  // message when no candidate qualifies.
  std::optional<std::string_view> remembered;
  std::optional<Json> chosen;
  for (std::size_t start = content.find('{'); start != std::string_view::npos && !chosen;) {
    // The balanced object starting here, strings and escapes respected.
    int depth = 0;
    bool in_string = false;
    std::size_t end = std::string_view::npos;
    for (std::size_t i = start; i < content.size(); ++i) {
      const char c = content[i];
      if (in_string) {
        // Skips the escaped character too, so the quote in \" does not end the string and a brace
        // after it is not counted.
        if (c == '\\') ++i;
        else if (c == '"') in_string = false;
      } else if (c == '"') {
        in_string = true;
      } else if (c == '{') {
        ++depth;
      } else if (c == '}' && --depth == 0) {
        end = i + 1;
        break;
      }
    }
    // The braces never closed before the text ran out, as in a truncated answer, so the scan stops
    // here.
    if (end == std::string_view::npos) break;
    const std::string_view candidate = content.substr(start, end - start);
    try {
      Json object = util::parse_json(candidate);
      if (object.is_object() && object.contains("translations")) chosen = std::move(object);
    } catch (const std::exception&) {
    }
    if (!remembered) remembered = candidate;
    // Resumes behind the candidate, not inside it. In {"a":1} {"translations":{}} the second
    // object is chosen, but a "translations" nested within another object is not found.
    start = content.find('{', end);
  }
  if (!chosen) {
    if (!remembered) return tl::unexpected(std::string("no JSON object in response"));
    // Parses the first candidate again just to recover its error text; if it parses, the missing
    // field is the problem.
    try {
      (void)util::parse_json(*remembered);
    } catch (const std::exception& e) {
      return tl::unexpected(fmt::format("invalid JSON: {}", e.what()));
    }
    return tl::unexpected(std::string("response has no `translations` field"));
  }
  const Json& t = (*chosen)["translations"];
  if (!t.is_object()) return tl::unexpected(std::string("`translations` must be an object keyed by the batch ids"));
  std::map<std::string, std::string> out;
  // A value that is not a string is left out, so one bad entry costs its own id and not the whole
  // batch.
  for (auto it = t.begin(); it != t.end(); ++it)
    if (it->is_string()) out[it.key()] = it->get<std::string>();
  return out;
}

namespace {

// Lists the argument each placeholder uses, counting plain ones from 1: "%s %s" gives {1, 2}.
// Sorting lets a translation reorder explicit placeholders, while repeats are kept and so must
// match in number. Text that fails to parse gives an empty list, so this cannot report syntax
// errors itself.
std::vector<std::uint32_t> argument_numbers(std::string_view text) {
  std::vector<std::uint32_t> out;
  std::uint32_t next = 0;
  if (auto refs = parse_format_specs(text))
    for (const auto& r : *refs) out.push_back(r.explicit_index ? r.index : ++next);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> colour_codes(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t at = text.find("\xC2\xA7"); at != std::string_view::npos; at = text.find("\xC2\xA7", at + 2)) {
    const std::size_t next = at + 2;
    // Takes the whole character after the sign, at least one byte if the UTF-8 is malformed, and
    // an empty code if the sign ends the text. "§aHi§r" gives {"a", "r"}.
    const std::size_t len = next < text.size() ? std::max<std::size_t>(1, util::utf8_sequence_length(text, next)) : 0;
    out.emplace_back(text.substr(next, len));
  }
  return out;
}

bool control(std::uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

std::vector<std::uint32_t> controls(std::string_view text) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = util::utf8_sequence_length(text, i);
    // A length of zero marks a byte that starts no valid sequence; stepping over it keeps the loop
    // from standing still.
    if (len == 0) {
      ++i;
      continue;
    }
    const auto c = util::utf8_code_point(text, i, len);
    if (control(c)) out.push_back(c);
    i += len;
  }
  return out;
}

bool ident_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-'; }

// URLs, namespaced identifiers (minecraft:diamond), command literals (/give) and file paths.
std::vector<std::string> protected_tokens(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '\n') ++j;
    std::string_view token = text.substr(i, j - i);
    i = j;
    // Sentence punctuation is peeled off first, so "(minecraft:diamond)." is compared as
    // minecraft:diamond.
    while (!token.empty() && std::string_view(".,;:!?)\"'").find(token.back()) != std::string_view::npos)
      token.remove_suffix(1);
    while (!token.empty() && (token.front() == '(' || token.front() == '"' || token.front() == '\'')) token.remove_prefix(1);
    if (token.empty()) continue;
    const bool url = token.starts_with("http://") || token.starts_with("https://");
    const auto colon = token.find(':');
    const bool namespaced = colon != std::string_view::npos && colon > 0 && colon + 1 < token.size() &&
                            std::all_of(token.begin(), token.begin() + static_cast<std::ptrdiff_t>(colon), ident_char) &&
                            std::all_of(token.begin() + static_cast<std::ptrdiff_t>(colon) + 1, token.end(),
                                        [](char c) { return ident_char(c) || c == '/'; });
    // Tokens end at white space, so for "/give @p" just "/give" is protected, not its arguments.
    const bool command = token.size() > 1 && token[0] == '/' && token[1] >= 'a' && token[1] <= 'z';
    const auto slash = token.find_first_of("/\\");
    // Needs a dot somewhere after the first slash: "config/a.json" counts, "and/or" does not.
    const bool path = slash != std::string_view::npos && token.find('.', slash) != std::string_view::npos;
    if (url || namespaced || command || path) out.emplace_back(token);
  }
  return out;
}

}  // namespace

std::optional<Refusal> verify_translation(std::string_view english, std::string_view translation) {
  if (util::trim_white_space(translation).empty()) return Refusal{Refusal::Empty{}};
  if (auto ok = validate_translation(english, translation); !ok) return Refusal{ok.error()};
  if (argument_numbers(english) != argument_numbers(translation)) return Refusal{Refusal::Placeholders{}};
  // Compared unsorted, unlike the placeholders, so the order of the codes matters.
  if (colour_codes(english) != colour_codes(translation)) return Refusal{Refusal::ColourCodes{}};
  // Tests membership, not counts: one newline in the English permits several in the translation,
  // and dropping it is accepted.
  const auto allowed = controls(english);
  for (const auto c : controls(translation))
    if (std::find(allowed.begin(), allowed.end(), c) == allowed.end()) return Refusal{Refusal::ControlCharacter{}};
  // A substring search, so a token may move within the sentence, and one occurrence satisfies a
  // token the English repeats.
  for (const auto& token : protected_tokens(english))
    if (translation.find(token) == std::string_view::npos) return Refusal{Refusal::DroppedToken{token}};
  return std::nullopt;
}

std::string rejection_reason_text(std::string_view id, const Refusal& refusal) {
  // std::visit needs an overload for every alternative of Refusal::reason, so adding one there
  // without wording here fails to compile.
  struct Wording {
    std::string operator()(const Refusal::Empty&) const { return "it was empty"; }
    std::string operator()(const FormatError& e) const {
      if (const auto* u = std::get_if<FormatError::UnsupportedSpecifier>(&e.value))
        return fmt::format("it used %{}, which Minecraft does not support — only %s and %1$s are valid", u->specifier);
      if (const auto* r = std::get_if<FormatError::IndexOutOfRange>(&e.value))
        return fmt::format("it referenced %{}$s, but the English string supplies only {} argument(s)", r->index,
                           r->available);
      // The fallback for whatever the two tests above do not match; a new FormatError alternative
      // would get this text unless tested first.
      return "it ended with a bare % that begins no placeholder";
    }
    std::string operator()(const Refusal::Placeholders&) const {
      return "it did not carry exactly the same %s / %1$s placeholders as the English";
    }
    std::string operator()(const Refusal::ColourCodes&) const {
      return "it did not carry the same § colour codes, in the same order, as the English";
    }
    std::string operator()(const Refusal::ControlCharacter&) const {
      return "it contained a line break or control character the English did not";
    }
    std::string operator()(const Refusal::DroppedToken& d) const {
      return fmt::format("it dropped `{}`, which must be copied through unchanged", d.token);
    }
  };
  return fmt::format(
      "\n\nYour previous answer for \"{}\" was rejected because {}. Answer again for \"{}\" only, fixing exactly "
      "that. If you cannot, omit the id.",
      id, std::visit(Wording{}, refusal.reason), id);
}

}  // namespace quarnel::l10n::prefill
