// Sigstore documents: the first byte picks a trusted root or a bundle (its certificate, SCTs, log
// entry, checkpoint and proof), which is verified against the public root.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "update/sigstore/verifier.hpp"
#include "update/verify.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarnel::update;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    (void)sigstore::read_trusted_root(text);
    return 0;
  }
  static const auto root = sigstore::read_trusted_root(embedded_trusted_root());
  auto bundle = sigstore::read_bundle(text);
  if (!bundle || !root) return 0;
  (void)sigstore::verify(std::string(32, '\x5a'), *bundle,
                         sigstore::Policy{.identity = release_identity("0.29.0"),
                                          .issuer = "https://token.actions.githubusercontent.com",
                                          .future_tolerance_s = 60},
                         *root, 1'760'000'000);
  return 0;
}
