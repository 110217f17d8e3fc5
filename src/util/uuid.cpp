#include "util/uuid.hpp"

#include <sys/random.h>

#include <random>
#include <span>

#include "util/hex.hpp"

namespace quarnel::util {

std::string uuid_text(std::string_view b) {
  const std::string hex = to_hex(std::span(reinterpret_cast<const unsigned char*>(b.data()), b.size()));
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

std::string random_uuid_v4() {
  unsigned char b[16];
  // The kernel's source, so making an id does not start OpenSSL (its configuration costs start-up
  // milliseconds); an id needs no more than the random device when that fails. Never throw here.
  if (::getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) {
    std::random_device rd;
    for (auto& x : b) x = static_cast<unsigned char>(rd());
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  return uuid_text(std::string_view(reinterpret_cast<const char*>(b), sizeof b));
}

}  // namespace quarnel::util
