// The XML console read back into plain lines, fed whole and byte by byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "launch/console_xml.hpp"

namespace quarnel::launch {
namespace {

// Replaces local_clock_text so that expected lines do not depend on the time zone: a timestamp of
// "7" comes out as "[7]".
std::string clock_ms(std::int64_t ms) { return std::to_string(ms); }

// The default attributes produce the prefix "[7] [main/INFO]: ". The line ending after the closing
// tag belongs to a decoded event and vanishes with it, while an event kept as text must come out
// with both of its line endings.
std::string event(const std::string& body, const std::string& attributes =
                                               R"(logger="a.B" timestamp="7" level="INFO" thread="main")") {
  return "<log4j:Event " + attributes + ">\r\n" + body + "</log4j:Event>\r\n";
}

// `inner` goes in unescaped, so a case chooses for itself between a CDATA section, entities and
// broken markup.
std::string message(const std::string& inner) {
  return "  <log4j:Message>" + inner + "</log4j:Message>\r\n";
}

// With `by_byte` each feed carries a single character, so tags, entities and CDATA ends are all
// split across calls and the parser has to carry its state from one to the next.
std::string convert(const std::string& input, bool by_byte, std::size_t cap = XmlConsole::kEventCap) {
  XmlConsole console(clock_ms, cap);
  std::string out;
  if (by_byte) {
    for (char c : input) console.feed(std::string_view(&c, 1), out);
  } else {
    console.feed(input, out);
  }
  // Input that ends in "<log4j:Ev" could still grow into an event, so those bytes come out here
  // and not from feed.
  console.finish(out);
  return out;
}

// A CDATA section cannot contain "]]>", so the text "a]]>b" arrives as two: the first ends after
// "a]]" and the second starts with ">b". Among the entities, &#1055; becomes the two bytes D0 9F,
// while &#0; and &bogus; stay as written. An event without a timestamp or message, or with stray
// text or a wrong closing tag, is expected back byte for byte.
TEST(XmlConsole, EventsBecomeLinesAndEverythingElseStaysAsPrinted) {
  const std::string head = "<log4j:Event logger=\"a\" timestamp=\"7\" level=\"INFO\" thread=\"t\">\r\n"
                           "  <log4j:Message>";
  // Stops inside an open CDATA section, so neither the message nor the event is ever closed.
  const std::string torn = head + "<![CDATA[cut";
  struct Case {
    const char* name;
    std::string input, expected;
  } cases[] = {
      {"plain text with angle brackets", "a < b\n<log4j:Eventual>\n<log4j:Ev",
       "a < b\n<log4j:Eventual>\n<log4j:Ev"},
      {"events back to back with text between",
       event(message("<![CDATA[one]]>")) + event(message("<![CDATA[two]]>")) + "between\n" +
           event(message("<![CDATA[three]]>")),
       "[7] [main/INFO]: one\n[7] [main/INFO]: two\nbetween\n[7] [main/INFO]: three\n"},
      {"a split ]]> rejoined, other brackets kept",
       event(message("<![CDATA[a]]]]><![CDATA[>b ]] ]x]]>")), "[7] [main/INFO]: a]]>b ]] ]x\n"},
      {"entities decoded in attributes and text, unknown ones kept",
       event(message("x &amp;&lt;&#x41;&#1055;&bogus; &#0; &"),
             R"(timestamp="7" level="WARN" thread="W &quot;1&quot;")"),
       "[7] [W \"1\"/WARN]: x &<A\xD0\x9F&bogus; &#0; &\n"},
      {"throwable lines after the message",
       event(message("<![CDATA[failed]]>") +
             "  <log4j:Throwable><![CDATA[java.lang.Exception: boom\n\tat x]]></log4j:Throwable>\r\n"),
       "[7] [main/INFO]: failed\njava.lang.Exception: boom\n\tat x\n"},
      {"non-ASCII passes as it is",
       event(message("<![CDATA[\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x9C\x93]]>"),
             "timestamp=\"7\" level=\"INFO\" thread=\"\xD0\x9F\""),
       "[7] [\xD0\x9F/INFO]: \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x9C\x93\n"},
      {"other elements are skipped",
       event("  <log4j:NDC><![CDATA[n]]></log4j:NDC>\r\n  <log4j:LocationInfo class=\"c\"/>\r\n" +
             message("<![CDATA[m]]>") +
             "  <log4j:properties><log4j:data name=\"k\" value=\"v\"/></log4j:properties>\r\n"),
       "[7] [main/INFO]: m\n"},
      {"a torn last event is kept", event(message("<![CDATA[ok]]>")) + torn,
       "[7] [main/INFO]: ok\n" + torn},
      {"a torn event cut short by the next one",
       head + "\r\n" + event(message("<![CDATA[next]]>")),
       head + "\r\n" + "[7] [main/INFO]: next\n"},
      {"a tag torn inside its attributes",
       "<log4j:Event logger=\"a\n" + event(message("<![CDATA[next]]>")),
       "<log4j:Event logger=\"a\n[7] [main/INFO]: next\n"},
      {"text where only elements belong", event("  stray" + message("<![CDATA[m]]>")),
       event("  stray" + message("<![CDATA[m]]>"))},
      {"no timestamp", event(message("<![CDATA[m]]>"), R"(level="INFO" thread="t")"),
       event(message("<![CDATA[m]]>"), R"(level="INFO" thread="t")")},
      {"no message", event(""), event("")},
      {"mismatched closing tag", event("  <log4j:Message>m</log4j:Other>\r\n"),
       event("  <log4j:Message>m</log4j:Other>\r\n")},
      // log4j 2 indents each event by two spaces.
      {"the layout's white space before and between events is dropped",
       "  " + event(message("<![CDATA[one]]>")) + "\r\n \t\r\n  " +
           event(message("<![CDATA[two]]>")) + "text\n\t " + event(message("<![CDATA[three]]>")),
       "[7] [main/INFO]: one\n[7] [main/INFO]: two\ntext\n[7] [main/INFO]: three\n"},
      {"the game's own white space is kept",
       "  text\n  <log4j:Eventual>\nmid  " + event(message("<![CDATA[m]]>")) + "\r\n  after\n" +
           event(message("<![CDATA[m]]>")) + "\r\n  ",
       "  text\n  <log4j:Eventual>\nmid  [7] [main/INFO]: m\n"
       "\r\n  after\n[7] [main/INFO]: m\n\r\n  "},
      {"white space before an event that does not read is kept",
       "  " + event(message("<![CDATA[m]]>"), R"(level="INFO" thread="t")") + "  " + torn,
       "  " + event(message("<![CDATA[m]]>"), R"(level="INFO" thread="t")") + "  " + torn},
  };
  // Both ways of feeding are held to the same expected text: where the input is cut must not
  // change the output.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(convert(c.input, false), c.expected);
    EXPECT_EQ(convert(c.input, true), c.expected);
  }
}

TEST(XmlConsole, AnEventPastTheCapIsCutIntoTextAndTheNextOneStillReads) {
  // The 300 characters of the message alone exceed the cap of 256 used below, while `next` fits
  // under it.
  const std::string big = event(message("<![CDATA[" + std::string(300, 'x') + "]]>"));
  const std::string next = event(message("<![CDATA[next]]>"));
  const std::string out = convert(big + next, true, 256);
  EXPECT_EQ(out, big + "[7] [main/INFO]: next\n");
  // Nothing above the cap is held: past 256 bytes the event so far goes out as it stands.
  XmlConsole console(clock_ms, 256);
  std::string early;
  // Exactly 256 bytes are still within the cap, so nothing is released yet.
  console.feed(big.substr(0, 256), early);
  EXPECT_EQ(early, "");
  // Byte 257 goes over the cap, and everything held comes out at once, in order and unchanged.
  console.feed(big.substr(256, 1), early);
  EXPECT_EQ(early, big.substr(0, 257));
  // Nor white space that might lead to an event.
  XmlConsole blank(clock_ms, 256);
  std::string spaces;
  // The same boundary holds for leading white space: 256 spaces are held back, and one more
  // releases all 257.
  blank.feed(std::string(256, ' '), spaces);
  EXPECT_EQ(spaces, "");
  blank.feed(" ", spaces);
  EXPECT_EQ(spaces, std::string(257, ' '));
}

// TZ belongs to the whole process, so the test puts the earlier value back at its end.
TEST(XmlConsole, TheClockIsTheLocalZone) {
  const char* before = std::getenv("TZ");
  // Copied into a string because setenv may invalidate the pointer getenv returned. An empty
  // optional records that TZ was not set, which differs from being set to an empty value.
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("TZ", "IST-5:30", 1);
  ::tzset();
  // 1700000000 seconds is 22:13:20 UTC. In a POSIX TZ string a negative offset lies east of
  // Greenwich, so "IST-5:30" adds five and a half hours and gives 03:43:20 on the next day.
  EXPECT_EQ(local_clock_text(1700000000000), "03:43:20");
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  // The extra 999 milliseconds are cut off, not rounded up to 22:13:21.
  EXPECT_EQ(local_clock_text(1700000000999), "22:13:20");
  if (saved) {
    ::setenv("TZ", saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace quarnel::launch
