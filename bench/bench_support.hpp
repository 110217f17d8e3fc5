#pragma once

// What the benchmarks that serve files from memory share.

// The same feature set the packaged httplib library was built with.
#define CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include <httplib.h>

#include <string>

namespace quarnel::bench {

// Bytes that differ by `seed` and do not compress to nothing.
inline std::string pattern(std::size_t n, int seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
  return s;
}

}  // namespace quarnel::bench
