#include "servers_runtime/server_log_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/json.hpp"
#include "util/lossy_utf8.hpp"

namespace quarnel::servers_runtime {
namespace {

// The direct writer must give the generic writer's bytes for every line a console can print.
TEST(ServerLogLine, DirectTextMatchesTheGenericWriter) {
  std::string every_control;
  for (char c = 0; c < 0x20; ++c) every_control += c;
  every_control += '\x7f';
  const std::vector<std::string> lines = {
      "",
      "[12:00:01] [Server thread/INFO]: Done (1.234s)! For help, type \"help\"",
      "C:\\server\\world \\\\ \\n \\u0041",
      every_control,
      "tab\there, cr\r, bell\a, esc\x1b[31mred\x1b[0m",
      "Grüße, 世界, emoji \xF0\x9F\x98\x80, line sep \xE2\x80\xA8, nbsp \xC2\xA0",
      util::lossy_utf8("bad \xff byte, cut \xe2\x82, overlong \xc0\xaf, surrogate \xed\xa0\x80"),
      // Not UTF-8 at all: the generic writer's replacement decides the bytes.
      "raw \xff\xfe, cut \xe2\x82",
      "surrogate \xed\xa0\x80 and overlong \xc0\xaf",
      "\xf4\x90\x80\x80 past U+10FFFF",
  };
  // A reused buffer (a console reader's, from read to read) holds just the new text.
  std::string reused = "left over from a longer line before this one";
  for (const std::string& server_id : {std::string("survival"), std::string("odd \"id\"\\\x01")}) {
    for (const std::string& line : lines) {
      const ServerLogLine event{.server_id = server_id, .line = line};
      const std::string want = util::dump_compact(ipc::to_wire(event));
      EXPECT_EQ(ServerLogLine::wire_text(event), want) << "line: " << line;
      ServerLogLine::write_wire_text(reused, server_id, line);
      EXPECT_EQ(reused, want) << "line: " << line;
    }
  }
}

}  // namespace
}  // namespace quarnel::servers_runtime
