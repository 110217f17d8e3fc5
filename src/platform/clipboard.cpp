#include "platform/clipboard.hpp"

#include <mutex>

namespace quarnel::platform {

namespace {

constexpr const char* kNone = "no clipboard is available without the window";

class NoClipboard final : public Clipboard {
 public:
  tl::expected<std::string, std::string> read_text() override { return tl::unexpected(kNone); }
  tl::expected<void, std::string> write_text(const std::string&) override {
    return tl::unexpected(kNone);
  }
  tl::expected<void, std::string> write_image(std::uint32_t, std::uint32_t,
                                              std::vector<std::uint8_t>) override {
    return tl::unexpected(kNone);
  }
};

std::mutex& lock() {
  static std::mutex m;
  return m;
}

std::shared_ptr<Clipboard>& clipboard_slot() {
  static std::shared_ptr<Clipboard> c = std::make_shared<NoClipboard>();
  return c;
}

}  // namespace

std::shared_ptr<Clipboard> current_clipboard() {
  std::lock_guard guard(lock());
  // The caller gets its own shared_ptr, so its clipboard stays alive even if set_clipboard
  // replaces it meanwhile.
  return clipboard_slot();
}

std::shared_ptr<Clipboard> set_clipboard(std::shared_ptr<Clipboard> clipboard) {
  std::lock_guard guard(lock());
  auto previous = clipboard_slot();
  clipboard_slot() = std::move(clipboard);
  return previous;
}

}  // namespace quarnel::platform
