#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <tl/expected.hpp>

// The system clipboard. A failure is the service's message in words.
namespace quarnel::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual tl::expected<std::string, std::string> read_text() = 0;
  virtual tl::expected<void, std::string> write_text(const std::string& text) = 0;
  // 8-bit RGBA rows.
  virtual tl::expected<void, std::string> write_image(std::uint32_t width, std::uint32_t height,
                                                      std::vector<std::uint8_t> rgba) = 0;
};

// The clipboard the commands use. Without a window there is none, and every call answers so.
std::shared_ptr<Clipboard> current_clipboard();
// Replaces it (the window puts its own in, tests a fake) and returns the previous one.
std::shared_ptr<Clipboard> set_clipboard(std::shared_ptr<Clipboard> clipboard);

}  // namespace quarnel::platform
