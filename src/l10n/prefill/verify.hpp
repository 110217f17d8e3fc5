#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

#include "model/l10n_format_error.hpp"

// What goes to a chat-completions provider and how its answers are read and checked: every
// answer is verified against the English before it may reach the store.
namespace quarnel::l10n::prefill {

std::string chat_request_body(std::string_view model, std::string_view system, std::string_view user);

struct ChatUsage {
  std::uint32_t prompt_tokens = 0;
  std::uint32_t completion_tokens = 0;
  friend bool operator==(const ChatUsage&, const ChatUsage&) = default;
};
struct ChatReply {
  std::string content;
  std::optional<ChatUsage> usage;
  friend bool operator==(const ChatReply&, const ChatReply&) = default;
};
// "malformed JSON: ..." or "response carried no assistant message".
tl::expected<ChatReply, std::string> parse_chat_response(std::string_view body);

// The first balanced JSON object in `content` holding "translations", read as id -> text.
tl::expected<std::map<std::string, std::string>, std::string> parse_translations_answer(std::string_view content);

// Why a proposed translation is refused, in the order the checks run.
struct Refusal {
  struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
  };
  struct Placeholders {
    friend bool operator==(const Placeholders&, const Placeholders&) = default;
  };
  struct ColourCodes {
    friend bool operator==(const ColourCodes&, const ColourCodes&) = default;
  };
  struct ControlCharacter {
    friend bool operator==(const ControlCharacter&, const ControlCharacter&) = default;
  };
  struct DroppedToken {
    std::string token;
    friend bool operator==(const DroppedToken&, const DroppedToken&) = default;
  };
  std::variant<Empty, FormatError, Placeholders, ColourCodes, ControlCharacter, DroppedToken> reason;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

std::optional<Refusal> verify_translation(std::string_view english, std::string_view translation);
// The re-ask line appended to a single-id retry.
std::string rejection_reason_text(std::string_view id, const Refusal& refusal);

}  // namespace quarnel::l10n::prefill
