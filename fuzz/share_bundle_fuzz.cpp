// A translation share bundle from a stranger: the zip, its metadata, every entry judged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "l10n/share.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace l = quarnel::l10n;
  auto bundle = l::validate_share_bundle(std::string_view(reinterpret_cast<const char*>(data), size));
  if (bundle && bundle->namespaces.size() > l::kBundleNamespaceLimit) __builtin_trap();
  return 0;
}
