#pragma once

#include <string>
#include <string_view>

// The few digests and random values the account code needs, on OpenSSL.
namespace quarnel::accounts {

// Bytes from the operating system's secure random source. Throws std::runtime_error when the
// source fails, which leaves nothing sensible to go on with.
std::string random_bytes(std::size_t count);
std::string sha256(std::string_view bytes);
std::string md5(std::string_view bytes);

}  // namespace quarnel::accounts
