/*
 * Runs parse_server_address over a table of addresses, each with the host and port or the refusal
 * reason expected.
 */
#include "worlds/server_address.hpp"

#include <gtest/gtest.h>

namespace quarnel::worlds {
namespace {

TEST(ServerAddress, HostPortOrTheFirstReason) {
  struct Row {
    std::string address;
    std::string want;  // "host port", or the reason
  };
  // Several rows pin the edges: 260 bytes pass and 261 do not, 65535 is the last port and 65536 is
  // refused, and leading zeros do not count, so 0000080 is 80. The characters U+0085, U+00A0 and
  // U+3000 are written as UTF-8 bytes. The row with a zero byte states its length of 5 because the
  // string would otherwise end at "ho".
  const Row rows[] = {
      {"localhost", "localhost 25565"},
      {"mc.example.org:25566", "mc.example.org 25566"},
      {"10.0.0.2:0", "10.0.0.2 0"},
      {"h:65535", "h 65535"},
      {"h:0000080", "h 80"},
      {"\xD1\x81\xD0\xB5\xD1\x80\xD0\xB2\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84",
       "\xD1\x81\xD0\xB5\xD1\x80\xD0\xB2\xD0\xB5\xD1\x80.\xD1\x80\xD1\x84 25565"},
      {std::string(260, 'a'), std::string(260, 'a') + " 25565"},
      {"", "empty address"},
      {std::string(261, 'a'), "address too long"},
      {std::string(261, ' '), "address too long"},  // length is checked before the characters
      {"my host", "contains whitespace or control characters"},
      {"host\t", "contains whitespace or control characters"},
      {"host\xC2\x85", "contains whitespace or control characters"},
      {"host\xC2\xA0:1", "contains whitespace or control characters"},
      {"host\xE3\x80\x80", "contains whitespace or control characters"},
      {std::string("ho\0st", 5), "contains whitespace or control characters"},
      {":25565", "missing host before ':'"},
      {"host:", "missing port after ':'"},
      {"host:port:extra", "multiple ':' separators (IPv6 not supported)"},
      {"[::1]:25565", "multiple ':' separators (IPv6 not supported)"},
      {"host:port", "port must be a number 0-65535"},
      {"host:65536", "port must be a number 0-65535"},
      {"host:99999999999999999999", "port must be a number 0-65535"},
      {"host:-1", "port must be a number 0-65535"},
      {"h:+25566", "h 25566"},
      {"h:+0", "h 0"},
      {"h:+", "port must be a number 0-65535"},
      {"h:++1", "port must be a number 0-65535"},
      {"h:1+", "port must be a number 0-65535"},
      {"h:+65536", "port must be a number 0-65535"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.address);
    const auto parsed = parse_server_address(row.address);
    if (parsed) {
      // Host and port are joined with a blank, which cannot be part of an accepted host, so the
      // text stays unambiguous.
      EXPECT_EQ(parsed->host + " " + std::to_string(parsed->port), row.want);
      continue;
    }
    const auto* refused = parsed.error().get<error::variants::QuickPlayAddressInvalid>();
    ASSERT_NE(refused, nullptr);
    // The error repeats the whole input, not only the port or the part at fault.
    EXPECT_EQ(refused->address, row.address);
    EXPECT_EQ(refused->reason, row.want);
  }
}

}  // namespace
}  // namespace quarnel::worlds
