#include "logs/share.hpp"

#include <array>

#include "ipc/record.hpp"
#include "logs/diagnose/fixed_re.hpp"
#include "network/request.hpp"
#include "util/lossy_utf8.hpp"
#include "util/utf8.hpp"

namespace quarnel::logs {

namespace {

// \s and \S of the expressions, in Unicode terms (RE2's own are ASCII only).
#define QUARNEL_LOG_WS "\\t\\n\\x0B\\f\\r\\x{85}\\p{Z}"

struct AnonymiseRule {
  const char* expression;
  const char* rewrite;  // \1 and \3 stand for the groups
};

// Applied in order to the whole text. A session token of a "Setting user:" line or an
// "--accessToken" argument may hold ".", "_" and "-" (a JWT does), so those count as part of it.
constexpr std::array<AnonymiseRule, 11> kAnonymiseRules = {{
    {R"((?i)([A-Z]:\\Users\\)([^\\/:*?"<>|]+)(\\))", R"(\1<user>\3)"},
    {R"((?i)([A-Z]:/Users/)([^/:*?"<>|]+)(/))", R"(\1<user>\3)"},
    {"(/Users/)([^/" QUARNEL_LOG_WS "<>]+)(/)", R"(\1<user>\3)"},
    {"(/home/)([^/" QUARNEL_LOG_WS "<>]+)(/)", R"(\1<user>\3)"},
    {R"((?i)([A-Z]:\\Users\\)([^\\/:*?"<>|)" QUARNEL_LOG_WS R"('`]*[^\\/:*?"<>|)" QUARNEL_LOG_WS R"('`,;)\]}]))", R"(\1<user>)"},
    {R"((?i)([A-Z]:/Users/)([^/:*?"<>|)" QUARNEL_LOG_WS R"('`]*[^/:*?"<>|)" QUARNEL_LOG_WS R"('`,;)\]}]))", R"(\1<user>)"},
    {R"((/Users/)([^/)" QUARNEL_LOG_WS R"(<>"'`]*[^/)" QUARNEL_LOG_WS R"(<>"'`,;)\]}]))", R"(\1<user>)"},
    {R"((/home/)([^/)" QUARNEL_LOG_WS R"(<>"'`]*[^/)" QUARNEL_LOG_WS R"(<>"'`,;)\]}]))", R"(\1<user>)"},
    {"(?i)(Setting user:[" QUARNEL_LOG_WS "]+[^" QUARNEL_LOG_WS "]+[" QUARNEL_LOG_WS "]+)([A-Za-z0-9._-]{30,})", R"(\1<redacted>)"},
    {"(--accessToken[" QUARNEL_LOG_WS "]+)([A-Za-z0-9._-]{30,})", R"(\1<redacted>)"},
    {R"((?i)(sessionId=)([A-Za-z0-9\-]+))", R"(\1<redacted>)"},
}};

constexpr const char* kLanIp =
    R"(\b(?:192\.168\.\p{Nd}{1,3}\.\p{Nd}{1,3}|10\.\p{Nd}{1,3}\.\p{Nd}{1,3}\.\p{Nd}{1,3}|)"
    R"(172\.(?:1[6-9]|2\p{Nd}|3[0-1])\.\p{Nd}{1,3}\.\p{Nd}{1,3})\b)";

const std::array<const re2::RE2*, kAnonymiseRules.size()>& rules() {
  static const auto table = [] {
    std::array<const re2::RE2*, kAnonymiseRules.size()> out{};
    for (std::size_t i = 0; i < kAnonymiseRules.size(); ++i) out[i] = &fixed_expression(kAnonymiseRules[i].expression);
    return out;
  }();
  return table;
}

const re2::RE2& lan_ip() {
  static const re2::RE2& re = fixed_expression(kLanIp);
  return re;
}

// A letter, digit, mark or connector outside ASCII: a word character to the game's Unicode \b
// that RE2's ASCII \b does not see.
const re2::RE2& unicode_word_char() {
  static const re2::RE2& re = fixed_expression(R"(^[\p{L}\p{Nl}\p{Nd}\p{M}\p{Pc}\x{200C}\x{200D}])");
  return re;
}

bool non_ascii_word_at(std::string_view text, std::size_t at) {
  if (at >= text.size() || static_cast<unsigned char>(text[at]) < 0x80) return false;
  const std::size_t len = util::utf8_sequence_length(text, at);
  if (len == 0) return false;
  return re2::RE2::PartialMatch(re2::StringPiece(text.data() + at, len), unicode_word_char());
}

std::size_t start_of_previous(std::string_view text, std::size_t at) {
  std::size_t i = at - 1;
  while (i > 0 && at - i < 4 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

std::string replace_lan_ips(std::string_view text) {
  std::string out;
  const re2::StringPiece input(text.data(), text.size());
  re2::StringPiece match;
  std::size_t copied = 0, at = 0;
  while (at <= text.size() && lan_ip().Match(input, at, input.size(), re2::RE2::UNANCHORED, &match, 1)) {
    const auto start = static_cast<std::size_t>(match.data() - input.data());
    const std::size_t end = start + match.size();
    const bool before = start > 0 && non_ascii_word_at(text, start_of_previous(text, start));
    if (before || non_ascii_word_at(text, end)) {
      const std::size_t len = util::utf8_sequence_length(text, start);
      at = start + (len == 0 ? 1 : len);
      continue;
    }
    out.append(text.substr(copied, start - copied));
    out += "<lan-ip>";
    copied = at = end;
  }
  out.append(text.substr(copied));
  return out;
}

Error upload_error(std::string details) { return error::variants::McLogsUpload{.details = std::move(details)}; }

#undef QUARNEL_LOG_WS

}  // namespace

std::string anonymise_log(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < kAnonymiseRules.size(); ++i) re2::RE2::GlobalReplace(&out, *rules()[i], kAnonymiseRules[i].rewrite);
  return replace_lan_ips(out);
}

std::string form_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Result<std::string> share_log(std::string_view content) {
  const std::string body = "content=" + form_encode(anonymise_log(content));
  auto answer = network::network_post("https://api.mclo.gs/1/log",
                                      {{"content-type", "application/x-www-form-urlencoded"}}, body,
                                      "logs-share");
  if (!answer) return error::fail(upload_error("transport: " + error::error_display(answer.error())));
  if (answer->status < 200 || answer->status > 299)
    return error::fail(upload_error("HTTP " + std::to_string(answer->status) + ": " + util::lossy_utf8(answer->body)));
  auto decoded = ipc::read_record<McLogsResponse>(answer->body, "mclo.gs answer");
  if (!decoded) {
    const auto* io = decoded.error().get<error::variants::Io>();
    return error::fail(upload_error("decode: " + (io ? io->details : decoded.error().message())));
  }
  if (decoded->success) {
    if (!decoded->url) return error::fail(upload_error("response missing url field"));
    return std::move(*decoded->url);
  }
  return error::fail(upload_error(decoded->error.value_or("unknown error")));
}

}  // namespace quarnel::logs
