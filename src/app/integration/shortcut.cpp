/*
 * Builds a .desktop entry that starts the program with --launch and an instance's uid, and puts it
 * on the user's desktop under a name derived from a label. create_shortcut drives the work: it
 * checks the root and the target, obtains the uid, composes the text in memory, then picks a free
 * name and creates the file. The label takes two routes, escaped in full for the Name key and
 * reduced to a stem for the file name. No state is kept between calls.
 */
#include "app/integration/shortcut.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/app.hpp"
#include "data_root/folders/write_guard.hpp"
#include "instances/instance_file.hpp"
#include "instances/store.hpp"
#include "platform/xdg_dirs.hpp"
#include "util/safe_id.hpp"
#include "util/utf8.hpp"
#include "util/uuid.hpp"
#include "worlds/server_address.hpp"

namespace quarnel::app {
namespace {

namespace fs = std::filesystem;

// Length of a UTF-8 sequence told from its lead byte: 0xD0 gives 2, 0xE3 gives 3, 0xF0 gives 4. A
// stray continuation byte counts as 1, so loops that step by this value always move on. Callers
// must cap the result at the bytes left, because a cut-off sequence promises more than the text
// holds.
std::size_t char_len(unsigned char b) {
  return b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
}

std::string_view trim_if(std::string_view s, bool (*pred)(char)) {
  while (!s.empty() && pred(s.front())) s.remove_prefix(1);
  while (!s.empty() && pred(s.back())) s.remove_suffix(1);
  return s;
}

bool is_dash(char c) { return c == '-'; }

Error io(std::string path, std::string details) {
  return Error(error::variants::Io{.path = std::move(path), .details = std::move(details)});
}

}  // namespace

std::string default_shortcut_label(std::string_view instance_name, const ShortcutTarget& target) {
  std::string label(instance_name);
  if (auto* w = std::get_if<ShortcutTarget::World>(&target.value)) label += " - " + w->folder;
  if (auto* s = std::get_if<ShortcutTarget::Server>(&target.value)) label += " - " + s->address;
  return shortcut_label_stem(label);
}

std::string shortcut_label_stem(std::string_view label) {
  std::string out;
  for (std::size_t i = 0; i < label.size();) {
    const auto b = static_cast<unsigned char>(label[i]);
    std::size_t n = std::min(char_len(b), label.size() - i);
    // U+0080 to U+009F are control characters, encoded as C2 80 to C2 9F. The n == 2 test also
    // keeps the read of the next byte inside the label. The whole pair becomes one dash:
    // "x\xC2\x85y" gives "x-y".
    const bool c1 = b == 0xC2 && n == 2 && static_cast<unsigned char>(label[i + 1]) <= 0x9F;
    const bool reserved = b != 0 && std::strchr("\\/:*?\"<>|", label[i]) != nullptr;
    if (b < 0x20 || b == 0x7F || c1 || reserved) {
      out += '-';
    } else {
      out.append(label.substr(i, n));
    }
    i += n;
  }
  // Each pass drops one dash and searches again, so "---" shrinks to "-", which the trimming below
  // empties.
  for (std::size_t at; (at = out.find("--")) != std::string::npos;) out.erase(at, 1);
  // White space is trimmed on both sides of the dash trim because either can hide the other: "
  // --My  Pack--  " is "-My  Pack-" after this line and "My  Pack" after the next.
  std::string_view s = util::trim_white_space(out);
  s = trim_if(s, is_dash);
  s = util::trim_white_space(s);
  std::size_t chars = 0, cut = 0;
  // The limit counts characters, not bytes, and cuts between sequences: 90 two-byte letters keep
  // 80 of them, or 160 bytes.
  while (cut < s.size() && chars < kMaxShortcutStemChars) {
    cut += std::min(char_len(static_cast<unsigned char>(s[cut])), s.size() - cut);
    ++chars;
  }
  // The cut can expose a space at the end, hence one more trim; the reserved-name test comes last
  // so that it sees the final stem.
  std::string stem(util::trim_white_space(s.substr(0, cut)));
  return stem.empty() || util::is_windows_reserved_name(stem) ? "Quarnel" : stem;
}

fs::path unique_shortcut_path(const fs::path& folder, std::string_view stem) {
  // symlink_status doesn't follow links, so a dangling link still counts as taken. A path that
  // can't be examined counts as free, which leaves it to the create call to report the reason.
  auto taken = [](const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
  };
  fs::path first = folder / fmt::format("{}.desktop", stem);
  if (!taken(first)) return first;
  for (int n = 2; n <= 999; ++n) {
    fs::path p = folder / fmt::format("{} ({}).desktop", stem, n);
    if (!taken(p)) return p;
  }
  return folder / fmt::format("{} ({}).desktop", stem, util::random_uuid_v4());
}

std::string desktop_exec_value(const std::vector<std::string>& argv) {
  std::string line;
  for (const auto& arg : argv) {
    if (!line.empty()) line += ' ';
    const bool plain =
        !arg.empty() && arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`%=") == std::string::npos;
    if (plain) {
      line += arg;
      continue;
    }
    line += '"';
    for (char c : arg) {
      // First of two escaping layers: a quote becomes \" here, and desktop_string_value then
      // doubles the backslash, so the file holds \\".
      if (c == '"' || c == '`' || c == '$' || c == '\\') line += '\\';
      if (c == '%') line += '%';  // a literal percent sign is doubled in Exec
      line += c;
    }
    line += '"';
  }
  return desktop_string_value(line);
}

std::string desktop_string_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case ' ':
        // Readers drop the blanks that start a value; an escaped one is kept.
        out += out.empty() ? "\\s" : " ";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) break;  // no other controls
        out += c;
    }
  }
  return out;
}

std::string desktop_entry_text(const fs::path& executable,
                               const std::vector<std::string>& arguments, std::string_view label,
                               const std::optional<fs::path>& icon) {
  std::vector<std::string> argv{executable.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + desktop_string_value(label) + "\n";
  text += "Exec=" + desktop_exec_value(argv) + "\n";
  text += "Path=" + desktop_string_value(executable.parent_path().string()) + "\n";
  if (icon) text += "Icon=" + desktop_string_value(icon->string()) + "\n";
  text += "Terminal=false\n";
  return text;
}

Result<void> write_shortcut_file(const fs::path& path, std::string_view text) {
  // O_EXCL makes the call fail if anything has the name, a link included, so the test and the
  // creation are one step. The execute bits are set because some desktops won't start an entry
  // without them.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
  if (fd < 0)
    return error::fail(io(path.string(), fmt::format("write shortcut: {}", std::strerror(errno))));
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Copied before close, which may change errno.
      const std::string why = std::strerror(errno);
      ::close(fd);
      return error::fail(io(path.string(), "write shortcut: " + why));
    }
    // write may take fewer bytes than offered, so the loop goes on with the remainder.
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    return error::fail(io(path.string(), fmt::format("write shortcut: {}", std::strerror(errno))));
  }
  return {};
}

std::optional<fs::path> desktop_dir() {
  if (auto dir = platform::xdg_user_dir("DESKTOP")) return dir;
  if (auto home = platform::home_dir()) return *home / "Desktop";
  return std::nullopt;
}

Result<std::string> create_shortcut(core::App& app, const ShortcutTarget& target, std::string_view label,
                                    const Result<fs::path>& desktop,
                                    const Result<fs::path>& executable) {
  // The root may be a throw-away recovery folder or one being moved away: the uid written
  // below would be lost with it.
  const auto& root = app.data_root();
  if (auto usable = data_root::reject_if_root_unusable(root); !usable) {
    return error::fail(std::move(usable.error()));
  }
  std::vector<std::string> quick;
  const std::string* instance_id = nullptr;
  std::visit([&](const auto& t) { instance_id = &t.instance_id; }, target.value);
  if (auto* w = std::get_if<ShortcutTarget::World>(&target.value)) {
    if (auto problem = util::validate_segment(w->folder)) {
      return error::fail(
          error::variants::WorldPathInvalid{.name = w->folder, .reason = std::string(*problem)});
    }
    quick = {"--world", w->folder};
  }
  if (auto* s = std::get_if<ShortcutTarget::Server>(&target.value)) {
    // The parse serves as a check; the address goes into the entry as it was given.
    if (auto parsed = worlds::parse_server_address(s->address); !parsed) {
      return error::fail(std::move(parsed.error()));
    }
    quick = {"--server", s->address};
  }
  auto dir = root.instance_dir(*instance_id);
  if (!dir) return error::fail(std::move(dir.error()));
  // Comes after the target checks because it may write a uid into instance.json; a refused target
  // leaves that file as it was.
  auto uid = instances::ensure_instance_uid(*dir / "instance.json");
  if (!uid) return error::fail(std::move(uid.error()));

  // Failures handed in by the caller are looked at this late so that a bad target is reported
  // first.
  if (!executable) return error::fail(executable.error());
  if (!desktop) return error::fail(desktop.error());
  std::error_code ec;
  fs::create_directories(*desktop, ec);
  if (ec) return error::fail(io(desktop->string(), ec.message()));
  std::optional<fs::path> icon;
  if (fs::is_regular_file(*dir / "icon.png", ec)) icon = *dir / "icon.png";

  std::vector<std::string> arguments{"--launch", *uid};
  arguments.insert(arguments.end(), quick.begin(), quick.end());
  const std::string text = desktop_entry_text(*executable, arguments, label, icon);
  const std::string stem = shortcut_label_stem(label);
  // A name taken between the test and the creation is not overwritten: the next one is tried.
  for (int attempt = 0;; ++attempt) {
    const fs::path path = unique_shortcut_path(*desktop, stem);
    auto written = write_shortcut_file(path, text);
    if (written) return path.string();
    const bool exists_now = fs::symlink_status(path, ec).type() != fs::file_type::not_found;
    // Tries at most four times (attempts 0 to 3), and stops at once if nothing has the name, since
    // a different name wouldn't help then.
    if (attempt >= 3 || !exists_now) {
      return error::fail(std::move(written.error()));
    }
  }
}

}  // namespace quarnel::app
