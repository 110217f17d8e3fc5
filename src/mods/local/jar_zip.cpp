/*
 * Serves the entries of a jar held in memory by name, hiding encrypted ones. Opening fixes the
 * limit on all that is inflated, and each read adds its own cap. has and read share one lookup,
 * yet has can be true where read gives none, for instance for an entry over its cap.
 */
#include "mods/local/jar_zip.hpp"

namespace quarnel::mods::local {

struct JarZip::Impl {
  util::MemoryZip zip;

  // Encrypted entries count as absent.
  std::optional<std::uint64_t> plain_index(std::string_view name) const {
    const auto index = zip.locate(name);
    if (!index || zip.encrypted_at(*index)) return std::nullopt;
    return index;
  }
};

// The moves and the destructor are also defined here, where Impl is complete, because unique_ptr
// needs the whole type to delete it.
JarZip::JarZip(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
JarZip::JarZip(JarZip&&) noexcept = default;
JarZip& JarZip::operator=(JarZip&&) noexcept = default;
JarZip::~JarZip() = default;

tl::expected<JarZip, std::string> JarZip::open(std::string_view bytes) {
  auto zip = util::MemoryZip::open(bytes, kJarTotalCap);
  if (!zip) return tl::unexpected(std::move(zip.error()));
  return JarZip(std::make_unique<Impl>(Impl{std::move(*zip)}));
}

bool JarZip::has(std::string_view name) const { return impl_->plain_index(name).has_value(); }

std::optional<std::string> JarZip::read(std::string_view name, std::uint64_t cap) {
  const auto index = impl_->plain_index(name);
  if (!index) return std::nullopt;
  auto bytes = impl_->zip.read_index(*index, cap);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::vector<JarZip::Entry> JarZip::entries() const { return impl_->zip.entries(); }

}  // namespace quarnel::mods::local
