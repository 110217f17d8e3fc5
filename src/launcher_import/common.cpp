#include "launcher_import/common.hpp"

#include <cstdint>

#include "util/file_read.hpp"
#include "util/record_reader.hpp"
#include "util/utf8.hpp"

namespace quarnel::launcher_import {

std::string lossy_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t len = util::utf8_sequence_length(bytes, at);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
    } else {
      out.append(bytes.substr(at, len));
      at += len;
    }
  }
  return out;
}

std::string os_error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

std::string last_component_text(const fs::path& path) {
  return lossy_text(path.filename().native());
}

std::optional<std::string> last_component_utf8(const fs::path& path) {
  const std::string name = path.filename().native();
  if (!util::valid_utf8(name)) return std::nullopt;
  return name;
}

bool is_file_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_folder_at(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::optional<std::string> read_utf8_file(const fs::path& file, std::string* failure) {
  std::string text;
  if (const std::error_code ec = util::read_file_bytes(file, text, kImportTextCap)) {
    if (failure) {
      *failure = ec.category() == util::file_read_category() ? util::file_read_text(ec, kImportTextCap)
                                                              : os_error_text(ec);
    }
    return std::nullopt;
  }
  if (!util::valid_utf8(text)) {
    if (failure) *failure = "stream did not contain valid UTF-8";
    return std::nullopt;
  }
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::vector<fs::directory_entry>> list_folder(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<fs::directory_entry> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    out.push_back(*it);
  }
  return out;
}

Error unreadable(std::string_view launcher, std::string details) {
  return error::variants::ImportInstanceUnreadable{.rorodozu = std::string(launcher),
                                                   .details = std::move(details)};
}

}  // namespace quarnel::launcher_import

namespace quarnel::launcher_import {

namespace {
const util::Json* member(const util::Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}
}  // namespace

std::string JsonFields::wrong_type(const util::Json& node, std::string_view expected) const {
  return doc_.describe_failure(
      "invalid type: " + std::string(node.type_name()) + ", expected " + std::string(expected),
      &node, false);
}

std::string JsonFields::missing(const util::Json& object, const char* key) const {
  return doc_.describe_failure("missing field `" + std::string(key) + "`", &object, true);
}

JsonFields::Str JsonFields::string(const util::Json& object, const char* key, bool null_ok) const {
  const util::Json* m = member(object, key);
  if (!m || (m->is_null() && null_ok)) return std::optional<std::string>{};
  if (!m->is_string()) return tl::unexpected(wrong_type(*m, "a string"));
  return std::optional<std::string>(m->get<std::string>());
}

JsonFields::Obj JsonFields::object(const util::Json& object, const char* key, bool null_ok) const {
  const util::Json* m = member(object, key);
  if (!m || (m->is_null() && null_ok)) return static_cast<const util::Json*>(nullptr);
  if (!m->is_object()) return tl::unexpected(wrong_type(*m, "an object"));
  return m;
}

JsonFields::Obj JsonFields::array(const util::Json& object, const char* key, bool null_ok) const {
  const util::Json* m = member(object, key);
  if (!m || (m->is_null() && null_ok)) return static_cast<const util::Json*>(nullptr);
  if (!m->is_array()) return tl::unexpected(wrong_type(*m, "a sequence"));
  return m;
}

JsonFields::Int JsonFields::integer(const util::Json& object, const char* key) const {
  const util::Json* m = member(object, key);
  if (!m || m->is_null()) return std::optional<std::int64_t>{};
  if (m->is_number_integer()) {
    if (m->is_number_unsigned() &&
        m->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return tl::unexpected(wrong_type(*m, "i64"));
    }
    return std::optional<std::int64_t>(m->get<std::int64_t>());
  }
  return tl::unexpected(wrong_type(*m, "i64"));
}

JsonFields::Num JsonFields::number(const util::Json& object, const char* key) const {
  const util::Json* m = member(object, key);
  if (!m || m->is_null()) return std::optional<double>{};
  if (!m->is_number()) return tl::unexpected(wrong_type(*m, "f64"));
  return std::optional<double>(m->get<double>());
}

tl::expected<util::RecordDocument, std::string> parse_strict(std::string_view text) {
  return util::parse_record_text(text);
}

}  // namespace quarnel::launcher_import
