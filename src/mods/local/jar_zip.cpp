#include "mods/local/jar_zip.hpp"

#include <zip.h>


namespace quarnel::mods::local {

struct JarZip::Impl {
  zip_t* archive = nullptr;
  std::uint64_t inflated = 0;
  ~Impl() {
    if (archive) zip_discard(archive);
  }

  std::optional<zip_uint64_t> plain_index(std::string_view name) const {
    const zip_int64_t index = zip_name_locate(archive, std::string(name).c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return std::nullopt;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0) return std::nullopt;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      return std::nullopt;
    return static_cast<zip_uint64_t>(index);
  }
};

JarZip::JarZip(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
JarZip::JarZip(JarZip&&) noexcept = default;
JarZip& JarZip::operator=(JarZip&&) noexcept = default;
JarZip::~JarZip() = default;

tl::expected<JarZip, std::string> JarZip::open(std::string_view bytes) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (!source) {
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return tl::unexpected(std::move(text));
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &err);
  if (!archive) {
    zip_source_free(source);
    std::string text = zip_error_strerror(&err);
    zip_error_fini(&err);
    return tl::unexpected(std::move(text));
  }
  zip_error_fini(&err);
  auto impl = std::make_unique<Impl>();
  impl->archive = archive;
  return JarZip(std::move(impl));
}

bool JarZip::has(std::string_view name) const { return impl_->plain_index(name).has_value(); }

std::optional<std::string> JarZip::read(std::string_view name, std::uint64_t cap) {
  const auto index = impl_->plain_index(name);
  if (!index) return std::nullopt;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(impl_->archive, *index, 0, &st) != 0) return std::nullopt;
  const std::uint64_t left = kJarTotalCap - std::min(impl_->inflated, kJarTotalCap);
  const std::uint64_t limit = std::min(cap, left);
  if ((st.valid & ZIP_STAT_SIZE) && st.size > limit) return std::nullopt;
  zip_file_t* file = zip_fopen_index(impl_->archive, *index, 0);
  if (!file) return std::nullopt;
  std::string content;
  char chunk[64 * 1024];
  zip_int64_t n = 0;
  bool over = false;
  // The declared size may lie: the cap holds for what really comes out.
  while ((n = zip_fread(file, chunk, sizeof chunk)) > 0) {
    if (content.size() + static_cast<std::size_t>(n) > limit) {
      over = true;
      break;
    }
    content.append(chunk, static_cast<std::size_t>(n));
  }
  zip_fclose(file);
  impl_->inflated += content.size();
  if (n < 0 || over) return std::nullopt;
  return content;
}

std::vector<JarZip::Entry> JarZip::entries() const {
  std::vector<Entry> out;
  const zip_int64_t n = zip_get_num_entries(impl_->archive, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(impl_->archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) != 0 ||
        !(st.valid & ZIP_STAT_NAME))
      continue;
    out.push_back({st.name, (st.valid & ZIP_STAT_ENCRYPTION_METHOD) &&
                                st.encryption_method != ZIP_EM_NONE});
  }
  return out;
}

}  // namespace quarnel::mods::local
