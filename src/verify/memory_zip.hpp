#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error/error.hpp"

// A ZIP archive read from bytes held in memory (an installer jar); the bytes must outlive it.
namespace quarnel::verify {

class MemoryZip {
 public:
  static tl::expected<MemoryZip, std::string> open(std::string_view bytes);
  MemoryZip(MemoryZip&&) noexcept;
  MemoryZip& operator=(MemoryZip&&) noexcept;
  ~MemoryZip();

  std::uint64_t count() const;
  // The stored name of entry `index`, or the archive's message.
  tl::expected<std::string, std::string> name_at(std::uint64_t index) const;

  // The whole entry named exactly `name` (case and separators as stored): its bytes, none when
  // it cannot be found or opened, or the read failure's message.
  tl::expected<std::optional<std::string>, std::string> read(const std::string& name) const;
  tl::expected<std::string, std::string> read_at(std::uint64_t index) const;

 private:
  struct Impl;
  explicit MemoryZip(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace quarnel::verify
