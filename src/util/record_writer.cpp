/*
 * Turns a JSON tree into the indented text of a record file, and puts bytes in place of a file by
 * way of a temporary sibling. The text half is one recursive walk that appends to a shared string
 * and stops at the first thing it cannot write. The file half opens, writes and syncs the sibling,
 * renames it, then syncs the folder; the order is what makes a crash harmless to the old content.
 * replace_file and replace_file_via run it in one go, while StagedReplace waits before the rename
 * until commit. A failed write or rename removes the sibling itself, so callers only pass the
 * error on.
 */
#include "util/record_writer.hpp"
#include "util/replace_file_via.hpp"
#include "util/write_all.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace quarnel::util {

namespace {

// Must run right after the failing call, since a later call may overwrite errno.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// Length of the UTF-8 sequence at `at`, or 0 when it is malformed (overlong forms, surrogates
// and values past U+10FFFF included).
std::size_t utf8_length(std::string_view s, std::size_t at) {
  // Where char is signed, a byte such as 0xC3 would be negative without the cast and every range
  // test below would misjudge it.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(at);
  if (b0 < 0x80) return 1;
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // 0xC0 and 0xC1 could only start overlong forms, so they end in the refusal below, as do stray
  // continuation bytes and 0xF5 upwards.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    // Narrowing the second byte is enough: after 0xE0 anything below 0xA0 is overlong, and after
    // 0xED anything above 0x9F is a surrogate, as in ED A0 80.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    // After 0xF0 a second byte below 0x90 is overlong; after 0xF4 one above 0x8F passes U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Comes before any further byte is read, so a sequence cut short by the end of the string counts
  // as malformed.
  if (at + n > s.size()) return 0;
  if (byte(at + 1) < lo || byte(at + 1) > hi) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return n;
}

bool write_string(std::string& out, std::string_view s, std::string& failure) {
  const std::size_t bad = append_json_string(out, s);
  if (bad == std::string_view::npos) return true;
  // The offset counts from 0 within this one string, not within the text written so far.
  failure = "a string is not valid UTF-8 (byte " + std::to_string(bad) + ")";
  return false;
}

void indent(std::string& out, std::size_t level) { out.append(level * 2, ' '); }

// Appends `v` without indenting its first line, which the caller has already begun. `level` is the
// depth of that line: children go to level + 1, the closing bracket back to `level`. On false,
// `out` keeps a partial text and `failure` has the reason. The call depth follows the nesting of
// the tree.
bool write_value(std::string& out, const OrderedJson& v, std::size_t level, std::string& failure) {
  switch (v.type()) {
    case OrderedJson::value_t::null:
      out += "null";
      return true;
    case OrderedJson::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return true;
    case OrderedJson::value_t::number_integer:
      out += std::to_string(v.get<std::int64_t>());
      return true;
    case OrderedJson::value_t::number_unsigned:
      out += std::to_string(v.get<std::uint64_t>());
      return true;
    case OrderedJson::value_t::number_float:
      // Whole doubles keep their ".0" here, so 4096.0 reads back as a float and not as an integer.
      out += record_number(v.get<double>());
      return true;
    case OrderedJson::value_t::string:
      return write_string(out, v.get_ref<const std::string&>(), failure);
    case OrderedJson::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return true;
      }
      out += "[\n";
      bool first = true;
      for (const auto& element : v) {
        // The separator goes before each element but the first, because the reader refuses a
        // trailing comma.
        if (!first) out += ",\n";
        first = false;
        indent(out, level + 1);
        if (!write_value(out, element, level + 1, failure)) return false;
      }
      out += '\n';
      indent(out, level);
      out += ']';
      return true;
    }
    case OrderedJson::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return true;
      }
      out += "{\n";
      bool first = true;
      for (const auto& [key, member] : v.items()) {
        if (!first) out += ",\n";
        first = false;
        indent(out, level + 1);
        // Keys pass the same UTF-8 check as values, so one bad key fails the whole text.
        if (!write_string(out, key, failure)) return false;
        out += ": ";
        if (!write_value(out, member, level + 1, failure)) return false;
      }
      out += '\n';
      indent(out, level);
      out += '}';
      return true;
    }
    case OrderedJson::value_t::binary:
    case OrderedJson::value_t::discarded:
      break;
  }
  failure = "a value has no JSON text form";
  return false;
}

// Shared by open_sibling and is_record_temp_name, which have to agree or leftover siblings would
// go unrecognised.
constexpr std::string_view kTempInfix = ".quarnel-tmp.";

}  // namespace

std::size_t json_string_size(std::string_view s) {
  std::size_t size = 2;
  // Starts from the two quotation marks. Nothing is validated, and each byte of a multi-byte
  // character counts as one.
  for (const char c : s) size += json_string_byte_size(static_cast<unsigned char>(c));
  return size;
}

// Copies runs of unescaped bytes in one append, flushing the run when an escape is due. For a,
// newline, b: the newline at 1 flushes "a" and adds the escape, `plain` becomes 2, and the final
// append adds "b".
std::size_t append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t plain = 0;  // start of the run of bytes that go out as they are
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t n = utf8_length(s, i);
      // The pending run is not flushed here, so `out` may end well before the bad byte.
      if (n == 0) return i;
      i += n;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(s.substr(plain, i - plain));
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        // `c` is below 0x20 here, so the first digit is 0 or 1: 0x1F ends in "1f".
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    plain = ++i;
  }
  // After an escape at the very end `plain` equals the size, and substr gives an empty view.
  out.append(s.substr(plain));
  out += '"';
  return std::string_view::npos;
}

std::error_code sync_folder(const std::filesystem::path& folder) {
  // The parent path of a bare file name is empty and stands for the current folder.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  std::error_code ec;
  // The error is taken before close, which could change errno.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) ec = last_error();
  ::close(fd);
  return ec;
}

// Loops because write may take only part of the bytes. On false, errno is still that of the failed
// write, which write_sibling reads.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}


std::string record_number(double value) {
  if (!std::isfinite(value)) return "null";
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back to the same value.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;  // 64 bytes hold every double
  const std::string_view sci(buf, static_cast<std::size_t>(end - buf));

  // sci is "-d.ddde+XX": collect the significant digits and the decimal exponent.
  std::string out;
  std::size_t i = 0;
  if (sci[i] == '-') {
    out += '-';
    ++i;
  }
  std::string digits;
  for (; i < sci.size() && sci[i] != 'e'; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  // Skips the 'e'; atoi accepts the sign, so "+02" gives 2.
  const int exponent = std::atoi(std::string(sci.substr(i + 1)).c_str());
  const int length = static_cast<int>(digits.size());
  // For 123.456 the digits are "123456" and the exponent 2, so `point` is 3 and the text is split
  // after "123".
  const int point = exponent + 1;  // digits before the decimal point
  // Whole numbers with up to 16 digits: 1e15 has one digit and `point` 16, so 15 zeros follow.
  if (point >= length && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    // Up to four zeros after the point: 1e-5 has `point` -4 and gives 0.00001, while 1e-6 has -5
    // and takes the exponent form.
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

tl::expected<std::string, std::string> record_text(const OrderedJson& value) {
  std::string out;
  std::string failure;
  if (!write_value(out, value, 0, failure)) return tl::unexpected(failure);
  return out;
}

namespace {

// Writes the bytes to the open sibling and forces them to disk; the sibling is gone on failure.
std::error_code write_sibling(int fd, const std::filesystem::path& temp, std::string_view bytes) {
  std::error_code ec;
  // The fsync is skipped after a failed write, so errno belongs to the step that failed.
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) ec = last_error();
  // Closes in either case, so the descriptor is used up here; a close error counts only if nothing
  // failed earlier.
  if (::close(fd) != 0 && !ec) ec = last_error();
  if (ec) ::unlink(temp.c_str());
  return ec;
}

// Renames the written sibling over `file` and forces the folder's entry to disk.
std::error_code rename_sibling(const std::filesystem::path& temp, const std::filesystem::path& file) {
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    // Saved before the unlink, which may set errno itself.
    const std::error_code ec = last_error();
    ::unlink(temp.c_str());
    return ec;
  }
  return sync_folder(file.parent_path());
}

std::error_code finish_replace(int fd, const std::filesystem::path& temp,
                               const std::filesystem::path& file, std::string_view bytes) {
  // The bytes reach the disk before the rename; otherwise a crash could leave the new name on
  // incomplete content.
  if (const auto ec = write_sibling(fd, temp, bytes)) return ec;
  return rename_sibling(temp, file);
}

// A fresh sibling `<file>.quarnel-tmp.<pid>.<n>`, open for writing.
tl::expected<int, std::error_code> open_sibling(const std::filesystem::path& file, std::filesystem::path& temp) {
  // Process-wide, so that two writers of one file, on any threads, never share a sibling.
  static std::atomic<std::uint64_t> counter{0};
  const std::string prefix =
      file.string() + std::string(kTempInfix) + std::to_string(::getpid()) + ".";
  // A sibling left by a crashed run of a process with the same id is never written through
  // (it may not even be a file); the next number is taken instead.
  for (int attempt = 0;; ++attempt) {
    temp = prefix + std::to_string(counter.fetch_add(1));
    // O_EXCL makes open fail on an existing name, even a symbolic link, instead of following or
    // truncating it.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    // Only a taken name is worth another number, and after 101 tries that error is returned too.
    if (errno != EEXIST || attempt == 100) return tl::unexpected(last_error());
  }
}

}  // namespace

std::error_code replace_file(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::path temp;
  const auto fd = open_sibling(file, temp);
  if (!fd) return fd.error();
  return finish_replace(*fd, temp, file, bytes);
}

StagedReplace::StagedReplace(const std::filesystem::path& file, std::string_view bytes) : file_(file) {
  const auto fd = open_sibling(file, temp_);
  if (!fd) ec_ = fd.error();
  else ec_ = write_sibling(*fd, temp_, bytes);
  // An empty `temp_` means there is nothing to remove. After a failed open the name may belong to
  // someone else, so the destructor must not unlink it.
  if (ec_) temp_.clear();
}

// exchange, unlike a plain move, guarantees an empty source path, so just one of the two objects
// owns the sibling.
StagedReplace::StagedReplace(StagedReplace&& other) noexcept
    : file_(std::move(other.file_)), temp_(std::exchange(other.temp_, {})), ec_(other.ec_) {}

StagedReplace& StagedReplace::operator=(StagedReplace&& other) noexcept {
  if (this != &other) {
    // A sibling still pending here would lose its owner in the assignment, so it goes first.
    if (!temp_.empty()) ::unlink(temp_.c_str());
    file_ = std::move(other.file_);
    temp_ = std::exchange(other.temp_, {});
    ec_ = other.ec_;
  }
  return *this;
}

StagedReplace::~StagedReplace() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

std::error_code StagedReplace::commit() {
  if (ec_) return ec_;
  if (temp_.empty()) return std::make_error_code(std::errc::invalid_argument);  // committed already
  // Ownership passes to rename_sibling, which removes the sibling if the rename fails; the
  // destructor then has nothing left to do.
  return rename_sibling(std::exchange(temp_, {}), file_);
}

std::error_code replace_file_via(const std::filesystem::path& file,
                                 const std::filesystem::path& temp, std::string_view bytes) {
  // The caller picks the sibling's name. If it exists already, the call fails and leaves that file
  // alone.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return last_error();
  return finish_replace(fd, temp, file, bytes);
}

bool is_record_temp_name(std::string_view name, std::string_view target_name) {
  if (!name.starts_with(target_name)) return false;
  name.remove_prefix(target_name.size());
  if (!name.starts_with(kTempInfix)) return false;
  name.remove_prefix(kTempInfix.size());
  const std::size_t dot = name.find('.');
  // Both numbers need a digit: "4242." and ".3" are refused, "4242.0" goes on to the digit check.
  if (dot == 0 || dot == std::string_view::npos || dot + 1 == name.size()) return false;
  const auto digits = [](std::string_view s) {
    return s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return digits(name.substr(0, dot)) && digits(name.substr(dot + 1));
}

bool is_record_temp_name(std::string_view name) {
  // The last infix is the one that counts, since a target's own name may contain it; at 0 there
  // would be no target name.
  const std::size_t at = name.rfind(kTempInfix);
  return at != 0 && at != std::string_view::npos && is_record_temp_name(name, name.substr(0, at));
}

}  // namespace quarnel::util
