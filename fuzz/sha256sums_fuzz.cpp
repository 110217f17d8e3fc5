// A SHA256SUMS list; its first line is the file name looked for.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/verify.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel::update;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto end = text.find('\n');
  const std::string_view name = text.substr(0, end);
  const std::string_view list = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  (void)sums_entry_for(list, name);
  (void)verify_installer_sha256("artefact", name, list);
  return 0;
}
