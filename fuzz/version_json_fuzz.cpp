// The version JSON reader, and a child merged over its parent as a loader profile is. The input
// is the child's text, a NUL byte and the parent's text. A record that reads must serialise to
// text that reads as the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "versions/acquire.hpp"
#include "versions/version_json.hpp"

namespace {

using namespace quarnel::versions;

void check_round_trip(const VersionDetails& details) {
  auto again = parse_version_details(serialize_version_details(details));
  if (!again || !(*again == details)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\0');
  auto child = parse_version_details(input.substr(0, cut));
  if (child) check_round_trip(*child);
  if (cut == std::string_view::npos) return 0;
  auto parent = parse_version_details(input.substr(cut + 1));
  if (!child || !parent) return 0;
  check_round_trip(*parent);
  check_round_trip(merge_version_details(*child, *parent));
  return 0;
}
