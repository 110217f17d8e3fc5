#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The game's console when its log configuration sends it through log4j's XML layout: each event
// turned back into the lines the game's own file log holds, so every reader of the launch log
// (the log viewer, the crash diagnosis, presence) sees plain lines. Whatever is not an event
// passes through as it was printed; an event that is torn, malformed or larger than the cap is
// kept as the text it was. The white space the layout puts between events (its indentation) is
// dropped, so each line begins as the game's own file log has it.
namespace quarnel::launch {

// "HH:MM:SS" of a Unix time in milliseconds, in the local time zone (TZ honoured).
std::string local_clock_text(std::int64_t unix_ms);

class XmlConsole {
 public:
  static constexpr std::size_t kEventCap = std::size_t{1} << 20;
  using ClockText = std::function<std::string(std::int64_t unix_ms)>;

  explicit XmlConsole(ClockText clock = local_clock_text, std::size_t cap = kEventCap);

  // The next bytes of the console, in any pieces; what is ready is appended to `out`.
  void feed(std::string_view bytes, std::string& out);
  // The console has ended: what is still held goes out as it was printed.
  void finish(std::string& out);

 private:
  enum class Tok {
    Content, TagOpen, StartName, InTag, AttrName, AttrEq, AttrQuote, AttrValue, AfterAttr,
    SelfClose, CdataOpen, Cdata, CloseName, CloseEnd
  };

  void byte(char c, std::string& out);
  void text_byte(char c, std::string& out);
  void start_event(char c, std::string& out);
  void event_byte(char c, std::string& out);
  // The event so far is no event: its bytes before `keep_from` go out as text, the rest is read
  // again from outside an event.
  void fail(std::size_t keep_from, std::string& out);
  // Text outside events; the white space that may lead to an event is held back.
  void text(std::string_view run, std::string& out);
  bool start_name_done();
  bool open_element(bool self_closing);
  bool close_element(std::string& out);
  void complete(std::string& out);
  void flush_text();

  ClockText clock_;
  std::size_t cap_;
  bool in_event_ = false;
  std::string pending_;      // a beginning of an event's opening tag, outside events
  std::string blank_;        // white space held before it, at a line's start or after an event
  bool line_start_ = true;
  bool after_event_ = false;  // nothing but white space since an event
  bool skip_eol_ = false;    // the line ending that closes an event's text
  bool seen_cr_ = false;
  // The event being read.
  std::string raw_;
  Tok tok_ = Tok::Content;
  std::vector<std::string> open_;  // the elements open, the event first
  std::size_t tag_start_ = 0;
  std::string name_, attr_name_, attr_value_;
  char quote_ = '"';
  std::size_t matched_ = 0;  // of "[CDATA["
  std::size_t brackets_ = 0;  // ']' held back inside a CDATA section
  std::map<std::string, std::string, std::less<>> attributes_;
  std::string message_, throwable_, text_;
  std::string* collecting_ = nullptr;
  bool has_message_ = false;
};

// The console is decoded in a process of its own, this program started with only this argument
// (main runs nothing else then), so the game's output never waits on the launcher and no line is
// lost when the launcher ends.
inline constexpr std::string_view kConsoleMode = "--xml-console";

// The command line of that process: this program, or the one set_console_program named (a test
// binary has no console mode).
std::vector<std::string> console_command();
void set_console_program(std::filesystem::path program);

// The console mode: reads `input` until every writer has closed it and writes it, turned into
// plain lines, to `output`. Its exit code.
int run_console(int input, int output);

}  // namespace quarnel::launch
