/*
 * Turns log4j XML events in a byte stream into plain console lines and passes all other output
 * through as written. The run loop feeds chunks to the parser, which sends plain runs straight to
 * the output and switches to a byte-by-byte state machine once an event opens. Its state lives
 * across calls, so an event may be split anywhere between chunks. The raw bytes of an open event
 * are kept, so that a torn or oversized one can still be printed unchanged. `finish` must follow
 * the last `feed`, or held bytes are lost.
 */
#include "launch/console_xml.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "util/utf8.hpp"

namespace quarnel::launch {

namespace {

constexpr std::string_view kEventOpen = "<log4j:Event";
// Without "<!", which has already been consumed when this is matched.
constexpr std::string_view kCdataOpen = "[CDATA[";
// Deeper than any event log4j writes.
constexpr std::size_t kMaxDepth = 8;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_name_start(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Bytes from 0x80 up are parts of UTF-8 characters and are accepted without decoding them.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || u >= 0x80;
}

bool is_name_char(char c) {
  return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// One entity's text (between '&' and ';'), or none when it is not one.
bool decode_entity(std::string_view name, std::string& out) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [n, c] : kNamed) {
    if (name == n) {
      out += c;
      return true;
    }
  }
  if (name.size() < 2 || name[0] != '#') return false;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  // Eight digits cannot overflow 32 bits, even in hex. For "&#x41;" the digits are "41", giving 4
  // * 16 + 1 = 65, the letter A.
  if (digits.empty() || digits.size() > 8) return false;
  std::uint32_t cp = 0;
  for (char c : digits) {
    std::uint32_t d = 0;
    if (c >= '0' && c <= '9') {
      d = static_cast<std::uint32_t>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      d = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      d = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    cp = cp * (hex ? 16 : 10) + d;
  }
  // Zero, surrogate halves and values past the last Unicode code point are no characters.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  util::append_utf8(out, cp);
  return true;
}

// XML text with its entities decoded; what only looks like an entity stays as written.
void append_decoded(std::string_view text, std::string& out) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t amp = text.find('&', at);
    if (amp == std::string_view::npos) {
      out.append(text.substr(at));
      return;
    }
    out.append(text.substr(at, amp - at));
    const std::size_t semi = text.find(';', amp + 1);
    // Nothing is appended when decoding fails, so the '&' can be written alone and the scan
    // resumed right behind it: "&&lt;" becomes "&<". The distance limit keeps a stray '&' from
    // pairing with a far-off ';'.
    if (semi != std::string_view::npos && semi - amp <= 10 &&
        decode_entity(text.substr(amp + 1, semi - amp - 1), out)) {
      at = semi + 1;
    } else {
      out += '&';
      at = amp + 1;
    }
  }
}

// False once the log refuses bytes; the console is still read to its end.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Guards the path behind `program()`, which hands out a bare reference: hold this lock for as long
// as the reference is used.
std::mutex program_mutex;

// Exec'd through /proc, this is the image that runs now, even once an update has replaced the
// file it came from.
std::filesystem::path& program() {
  static std::filesystem::path path = "/proc/self/exe";
  return path;
}

}  // namespace

std::vector<std::string> console_command() {
  std::lock_guard lock(program_mutex);
  return {program().string(), std::string(kConsoleMode)};
}

void set_console_program(std::filesystem::path path) {
  std::lock_guard lock(program_mutex);
  program() = std::move(path);
}

int run_console(int input, int output) {
  ::tzset();  // localtime_r alone need not read TZ
  XmlConsole console;
  std::string chunk(64 * 1024, '\0');
  std::string out;
  bool writing = true;
  for (;;) {
    // Zero is the end of the input; an error other than an interrupted call ends the loop the same
    // way.
    const ssize_t n = ::read(input, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.clear();
    console.feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)), out);
    // After one failed write no further write is tried, but reading goes on: a pipe nobody empties
    // would fill up and block the game.
    writing = writing && write_all(output, out);
  }
  out.clear();
  console.finish(out);
  if (writing) write_all(output, out);
  return 0;
}

std::string local_clock_text(std::int64_t unix_ms) {
  const std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
  std::tm local{};
  // A null answer means the time cannot be expressed as a calendar date.
  if (!::localtime_r(&seconds, &local)) return "00:00:00";
  return fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
}

XmlConsole::XmlConsole(ClockText clock, std::size_t cap) : clock_(std::move(clock)), cap_(cap) {}

void XmlConsole::feed(std::string_view bytes, std::string& out) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Plain text runs up to the next '<' in one piece.
    if (!in_event_ && pending_.empty() && !skip_eol_) {
      // This shortcut needs all three conditions: a half-matched opening or a line end still to be
      // skipped has to see its bytes one at a time. For "ab<x", "ab" goes out in one piece and '<'
      // goes to `byte`.
      const void* lt = std::memchr(bytes.data() + at, '<', bytes.size() - at);
      const std::size_t end =
          lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - bytes.data()) : bytes.size();
      text(bytes.substr(at, end - at), out);
      at = end;
      if (at == bytes.size()) break;
    }
    byte(bytes[at++], out);
  }
}

// Releases what is held, in stream order: `raw_` already contains the blanks and the opening of
// its event, and outside an event the blanks come before the partial opening. An unfinished event
// thus comes out as it was written.
void XmlConsole::finish(std::string& out) {
  out += raw_;
  out += blank_;
  out += pending_;
  raw_.clear();
  blank_.clear();
  pending_.clear();
  in_event_ = false;
  skip_eol_ = false;
}

// Holds back white space at a line start, and line breaks too after an event, until it is known
// what follows. If an event opens next, the white space is dropped with it; any other text
// releases it first.
void XmlConsole::text(std::string_view run, std::string& out) {
  while (!run.empty()) {
    if (line_start_ || after_event_) {
      const std::size_t lead =
          std::min(run.find_first_not_of(after_event_ ? " \t\r\n" : " \t"), run.size());
      blank_.append(run.substr(0, lead));
      run.remove_prefix(lead);
      if (run.empty() && blank_.size() <= cap_) return;
      // No event follows it: the white space is the game's.
      out += blank_;
      // `back()` is reached just when the run is used up, and then `blank_` is larger than the cap
      // and so not empty.
      line_start_ = run.empty() && blank_.back() == '\n';
      after_event_ = false;
      blank_.clear();
      continue;
    }
    const std::size_t eol = run.find('\n');
    if (eol == std::string_view::npos) {
      out.append(run);
      return;
    }
    out.append(run.substr(0, eol + 1));
    run.remove_prefix(eol + 1);
    line_start_ = true;
  }
}

void XmlConsole::byte(char c, std::string& out) {
  if (in_event_) {
    event_byte(c, out);
  } else {
    text_byte(c, out);
  }
}

void XmlConsole::text_byte(char c, std::string& out) {
  // Swallows the one line end, "\n" or "\r\n", that follows an event, since `complete` has already
  // written its own.
  if (skip_eol_) {
    if (c == '\r' && !seen_cr_) {
      seen_cr_ = true;
      return;
    }
    skip_eol_ = false;
    if (c == '\n') return;
  }
  // The whole opening has matched, and this byte decides whether the name ends here:
  // "<log4j:Events" is a longer name and goes out as text.
  if (pending_.size() == kEventOpen.size()) {
    if (is_space(c) || c == '>') {
      start_event(c, out);
      return;
    }
    text(pending_, out);
    pending_.clear();
  } else if (!pending_.empty() && c == kEventOpen[pending_.size()]) {
    pending_ += c;
    return;
  } else if (!pending_.empty()) {
    // A failed match is released as text, then `c` is looked at afresh, as it may itself be a '<':
    // "<log<log4j:Event " still opens an event.
    text(pending_, out);
    pending_.clear();
  }
  if (c == '<') {
    pending_ = "<";
  } else {
    text(std::string_view(&c, 1), out);
  }
}

void XmlConsole::start_event(char c, std::string& out) {
  // The white space before the event goes with it: dropped when it reads, kept when it does not.
  raw_ = std::move(blank_);
  blank_.clear();
  raw_ += pending_;
  pending_.clear();
  in_event_ = true;
  open_.clear();
  attributes_.clear();
  message_.clear();
  throwable_.clear();
  text_.clear();
  collecting_ = nullptr;
  has_message_ = false;
  // Index of the tag's '<' in `raw_`: after two blanks and the 12-byte opening it is 14 - 12 = 2.
  // The name is filled in by hand so that `c` can go through the same state as for any other tag.
  tag_start_ = raw_.size() - kEventOpen.size();
  name_ = std::string(kEventOpen.substr(1));
  tok_ = Tok::StartName;
  event_byte(c, out);
}

// Gives up on the event: `raw_` before `keep_from` goes out as text and the rest is replayed as
// new input, since it may hold the start of the next event. `rest` must be a copy and `raw_` empty
// before the replay, because a new event fills `raw_` again.
void XmlConsole::fail(std::size_t keep_from, std::string& out) {
  std::string rest = raw_.substr(keep_from);
  raw_.resize(keep_from);
  in_event_ = false;
  text(raw_, out);
  raw_.clear();
  for (char c : rest) byte(c, out);
}

bool XmlConsole::start_name_done() {
  // A new event inside one is where a torn one ended.
  if (name_ == kEventOpen.substr(1) && !open_.empty()) return false;
  // A tag inside a collected element, or nesting that is too deep, also ends the event; the caller
  // then replays from that tag's '<'.
  return open_.size() < kMaxDepth && collecting_ == nullptr;
}

bool XmlConsole::open_element(bool self_closing) {
  // Depth 1 means directly inside the event, so an element of the same name further down is not
  // taken. Other children are parsed but their content is ignored. A self-closing message counts
  // as present and empty, and sets no target because no end tag would clear it.
  if (open_.size() == 1) {
    std::string* target = name_ == "log4j:Message"     ? &message_
                          : name_ == "log4j:Throwable" ? &throwable_
                                                       : nullptr;
    if (target == &message_) has_message_ = true;
    if (!self_closing) collecting_ = target;
  }
  if (self_closing) {
    if (open_.empty()) return false;  // an event with nothing in it
    tok_ = Tok::Content;
    return true;
  }
  open_.push_back(std::move(name_));
  name_.clear();
  tok_ = Tok::Content;
  return true;
}

bool XmlConsole::close_element(std::string& out) {
  if (open_.empty() || open_.back() != name_) return false;
  // Two open elements are the event and its direct child, so this end tag closes whatever was
  // being collected.
  if (open_.size() == 2) collecting_ = nullptr;
  open_.pop_back();
  name_.clear();
  tok_ = Tok::Content;
  if (open_.empty()) complete(out);
  return true;
}

void XmlConsole::flush_text() {
  // Decoded just when the whole run of text is in, so that an entity split between two chunks is
  // still recognised. CDATA bypasses this and keeps its '&' as written.
  if (collecting_) append_decoded(text_, *collecting_);
  text_.clear();
}

void XmlConsole::complete(std::string& out) {
  const auto attribute = [&](std::string_view name) -> const std::string* {
    const auto it = attributes_.find(name);
    return it == attributes_.end() ? nullptr : &it->second;
  };
  const std::string* stamp = attribute("timestamp");
  const std::string* level = attribute("level");
  const std::string* thread = attribute("thread");
  std::int64_t ms = 0;
  // Eighteen digits always fit a signed 64-bit number, so the sum below cannot overflow.
  bool stamped = stamp && !stamp->empty() && stamp->size() <= 18;
  for (std::size_t i = 0; stamped && i < stamp->size(); ++i) {
    const char c = (*stamp)[i];
    stamped = c >= '0' && c <= '9';
    ms = ms * 10 + (c - '0');
  }
  if (!stamped || !level || !thread || !has_message_) {
    // A well-formed event that lacks a required part is printed as it came. Nothing is left to
    // replay, as `raw_` ends with its closing tag.
    fail(raw_.size(), out);
    return;
  }
  // With thread "main", level "INFO" and message "Hi" this gives "[12:00:00] [main/INFO]: Hi", the
  // time coming from the clock.
  out += fmt::format("[{}] [{}/{}]: ", clock_(ms), *thread, *level);
  out += message_;
  out += '\n';
  if (!throwable_.empty()) {
    out += throwable_;
    if (throwable_.back() != '\n') out += '\n';
  }
  raw_.clear();
  message_.clear();
  throwable_.clear();
  in_event_ = false;
  skip_eol_ = true;
  seen_cr_ = false;
  line_start_ = true;
  after_event_ = true;
}

// Advances the event by one byte. The byte joins `raw_` first, so `raw_.size() - 1` is its own
// index, and a failure there prints everything before it and reads the byte again as text. After a
// failure or a completed event the state may belong to something new, so the callers return at
// once.
void XmlConsole::event_byte(char c, std::string& out) {
  raw_ += c;
  if (raw_.size() > cap_) return fail(raw_.size() - 1, out);
  const auto malformed = [&] { fail(raw_.size() - 1, out); };
  switch (tok_) {
    case Tok::Content:
      if (c == '<') {
        flush_text();
        tag_start_ = raw_.size() - 1;
        tok_ = Tok::TagOpen;
      } else if (collecting_) {
        text_ += c;
      } else if (open_.size() == 1 && !is_space(c)) {
        return malformed();  // an event holds only elements
      }
      return;
    case Tok::TagOpen:
      if (c == '/') {
        name_.clear();
        tok_ = Tok::CloseName;
      } else if (c == '!') {
        matched_ = 0;
        tok_ = Tok::CdataOpen;
      } else if (is_name_start(c)) {
        name_.assign(1, c);
        tok_ = Tok::StartName;
      } else {
        return malformed();
      }
      return;
    case Tok::StartName:
      if (is_name_char(c)) {
        name_ += c;
        return;
      }
      if (!is_space(c) && c != '>' && c != '/') return malformed();
      if (!start_name_done()) return fail(tag_start_, out);
      if (c == '>') {
        if (!open_element(false)) return malformed();
      } else {
        tok_ = c == '/' ? Tok::SelfClose : Tok::InTag;
      }
      return;
    case Tok::InTag:
    case Tok::AfterAttr:
      if (is_space(c)) {
        tok_ = Tok::InTag;
      } else if (c == '>') {
        if (!open_element(false)) return malformed();
      } else if (c == '/') {
        // A new attribute may start just after white space: in a="1"b="2" the 'b' arrives in
        // AfterAttr and is refused.
        tok_ = Tok::SelfClose;
      } else if (tok_ == Tok::InTag && is_name_start(c)) {
        attr_name_.assign(1, c);
        tok_ = Tok::AttrName;
      } else {
        return malformed();
      }
      return;
    case Tok::AttrName:
      if (is_name_char(c)) {
        attr_name_ += c;
      } else if (is_space(c)) {
        tok_ = Tok::AttrEq;
      } else if (c == '=') {
        tok_ = Tok::AttrQuote;
      } else {
        return malformed();
      }
      return;
    case Tok::AttrEq:
      if (c == '=') {
        tok_ = Tok::AttrQuote;
      } else if (!is_space(c)) {
        return malformed();
      }
      return;
    case Tok::AttrQuote:
      if (c == '"' || c == '\'') {
        quote_ = c;
        attr_value_.clear();
        tok_ = Tok::AttrValue;
      } else if (!is_space(c)) {
        return malformed();
      }
      return;
    case Tok::AttrValue:
      if (c == quote_) {
        // The event's own tag is not on `open_` until its '>', so an empty stack means that this
        // attribute belongs to the event. Attributes of its children are dropped, and a repeated
        // name keeps the last value.
        if (open_.empty()) {
          std::string value;
          append_decoded(attr_value_, value);
          attributes_.insert_or_assign(std::move(attr_name_), std::move(value));
        }
        attr_name_.clear();
        tok_ = Tok::AfterAttr;
      } else if (c == '<') {
        return malformed();  // never inside a value log4j writes: a torn tag
      } else {
        attr_value_ += c;
      }
      return;
    case Tok::SelfClose:
      if (c != '>' || !open_element(true)) return malformed();
      return;
    case Tok::CdataOpen:
      // Anything else behind "<!", such as an XML comment, makes the event malformed.
      if (c != kCdataOpen[matched_]) return malformed();
      if (++matched_ == kCdataOpen.size()) {
        brackets_ = 0;
        tok_ = Tok::Cdata;
      }
      return;
    case Tok::Cdata:
      if (c == ']') {
        // Held back, since these may begin the closing "]]>". In "a]]]>" three are counted: the
        // last two close the section and one is content. Followed by any other byte, all of them
        // are content and are written ahead of it.
        ++brackets_;
        return;
      }
      if (c == '>' && brackets_ >= 2) {
        if (collecting_) collecting_->append(brackets_ - 2, ']');
        brackets_ = 0;
        tok_ = Tok::Content;
        return;
      }
      if (collecting_) {
        collecting_->append(brackets_, ']');
        *collecting_ += c;
      }
      brackets_ = 0;
      return;
    case Tok::CloseName:
      // The name has to follow "</" directly; white space is accepted behind it, as in
      // "</log4j:Event >".
      if (is_name_char(c) && (!name_.empty() || is_name_start(c))) {
        name_ += c;
      } else if (!name_.empty() && is_space(c)) {
        tok_ = Tok::CloseEnd;
      } else if (!name_.empty() && c == '>') {
        if (!close_element(out)) return malformed();
      } else {
        return malformed();
      }
      return;
    case Tok::CloseEnd:
      if (c == '>') {
        if (!close_element(out)) return malformed();
      } else if (!is_space(c)) {
        return malformed();
      }
      return;
  }
}

}  // namespace quarnel::launch
