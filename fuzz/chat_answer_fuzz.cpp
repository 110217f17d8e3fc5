// A chat-completions answer and the translations inside it, each checked against an English text
// (the input's part before its first NUL byte).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "l10n/prefill/verify.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace p = quarnel::l10n::prefill;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const auto nul = all.find('\0');
  const std::string_view english = nul == std::string_view::npos ? std::string_view{} : all.substr(0, nul);
  const std::string_view body = nul == std::string_view::npos ? all : all.substr(nul + 1);
  std::string content(body);
  if (auto reply = p::parse_chat_response(body)) content = reply->content;
  if (auto answers = p::parse_translations_answer(content))
    for (const auto& [id, text] : *answers)
      if (auto refusal = p::verify_translation(english, text)) (void)p::rejection_reason_text(id, *refusal);
  return 0;
}
