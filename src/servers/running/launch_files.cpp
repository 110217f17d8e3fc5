/*
 * Works out from the files in a server folder how the server can be started. Capped reads turn
 * scripts and jar manifests into text, small parsers take lines, tokens and attributes out of it,
 * and the Forge, Quilt and Class-Path checks at the end combine the two. Nothing is cached or
 * written, so each call sees the folder as it is at that moment. The Forge finder passes over what
 * it cannot read, while the Quilt check reports it as an error.
 */
#include "servers/running/launch_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

#include "util/ascii.hpp"
#include "util/file_read.hpp"
#include "util/lossy_utf8.hpp"
#include "util/memory_zip.hpp"
#include "util/utf8.hpp"

namespace quarnel::servers {

namespace fs = std::filesystem;

namespace {

// Pieces of `text` between runs of Unicode white space.
std::vector<std::string_view> split_white_space(std::string_view text) {
  // The pieces are views into `text`, which has to outlive them.
  std::vector<std::string_view> out;
  std::size_t start = 0, at = 0;
  while (at < text.size()) {
    const std::size_t len = util::utf8_sequence_length(text, at);
    const bool blank = len > 0 && util::is_white_space(util::utf8_code_point(text, at, len));
    // An invalid byte has length 0; it counts as one non-blank byte so that the loop moves on.
    const std::size_t step = len == 0 ? 1 : len;
    if (blank) {
      // Blanks in a row give no empty pieces. For "a  b" the first blank stores "a" and sets start
      // to 2; at the second, at equals start and nothing is stored.
      if (at > start) out.push_back(text.substr(start, at - start));
      start = at + step;
    }
    at += step;
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// Splits at LF and drops a CR before it. "a\n\nb\n" gives "a", "" and "b": empty lines inside are
// kept, because manifest_attribute stops at the first one, while the empty rest after the last LF
// is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(start, nl - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (nl == text.size() && line.empty()) break;
    out.push_back(line);
    start = nl + 1;
  }
  return out;
}

std::string_view trim(std::string_view text) { return util::trim_white_space(text); }

}  // namespace

TextRead read_text_capped(const fs::path& file) {
  std::string bytes;
  if (const auto ec = util::read_file_head(file, bytes, kServerTextCap)) {
    // A path that runs through a plain file is as absent as one that is not there. Other errors,
    // such as a refused permission, stay failures with their message.
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return Absent{};
    return ReadFailed{ec.message()};
  }
  // The cap can cut a character in half; decoding turns the broken bytes into U+FFFD.
  return util::lossy_utf8(bytes);
}

// Absent means that the zip opened but has no such entry. A zip that is missing or cannot be
// opened is ReadFailed, unlike a missing file in read_text_capped.
TextRead read_zip_entry_text(const fs::path& zip, const std::string& entry) {
  auto archive = util::MemoryZip::open_file(zip);
  if (!archive) return ReadFailed{archive.error().message()};
  const auto index = archive->locate(entry);
  if (!index) return Absent{};
  std::string bytes;
  // The callback takes what still fits and returns false once the cap is reached, which ends the
  // stream early.
  auto read = archive->stream_index(*index, util::kNoZipCap, [&](std::string_view piece) {
    bytes.append(piece.substr(0, kServerTextCap - bytes.size()));
    return bytes.size() < kServerTextCap;
  });
  // With a full buffer a failure does not matter, since it can come from the callback's own stop
  // and the text wanted is complete. Below the cap it means that the entry could not be read.
  if (!read && bytes.size() < kServerTextCap) return ReadFailed{read.error().message};
  return util::lossy_utf8(bytes);
}

std::optional<std::string> manifest_attribute(std::string_view manifest, std::string_view name) {
  // Folded lines are joined before names are compared, so a value split in the middle of a word
  // comes back whole.
  std::vector<std::string> logical;
  for (const std::string_view line : lines_of(manifest)) {
    // The first empty line ends the main section; attributes of later sections are not looked at.
    if (line.empty()) break;
    // Just the one space that marks a continuation is dropped, so a second one stays as a
    // separator in the value. A first line with a leading space has nothing to continue and starts
    // a line of its own.
    if (line.front() == ' ' && !logical.empty()) {
      logical.back().append(line.substr(1));
    } else {
      logical.emplace_back(line);
    }
  }
  for (const std::string& line : logical) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (util::ascii_iequals(trim(std::string_view(line).substr(0, colon)), name)) {
      return std::string(trim(std::string_view(line).substr(colon + 1)));
    }
  }
  return std::nullopt;
}

std::optional<std::string> properties_value(std::string_view text, std::string_view key) {
  for (std::string_view line : lines_of(text)) {
    line = trim(line);
    if (line.empty() || line.front() == '#' || line.front() == '!') continue;
    // The first separator of either kind splits the line: "a:b=c" is key "a" with value "b=c".
    const auto sep = line.find_first_of("=:");
    if (sep == std::string_view::npos) continue;
    if (trim(line.substr(0, sep)) == key) return std::string(trim(line.substr(sep + 1)));
  }
  return std::nullopt;
}

namespace {

// Shared by both listings; `dirs` selects folders, otherwise names ending in ".jar".
std::variant<std::vector<std::string>, ReadFailed> list_entries(const fs::path& dir, bool dirs) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // A missing folder is an empty list, but a path that turns out to be a file is a failure.
  if (ec == std::errc::no_such_file_or_directory) return out;
  if (ec) return ReadFailed{ec.message()};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return ReadFailed{ec.message()};
    const std::string name = it->path().filename().string();
    if (!util::valid_utf8(name)) continue;
    std::error_code type_ec;
    // Looks at the entry itself, not at a link's target, so links to folders or jars can be
    // skipped.
    const auto status = it->symlink_status(type_ec);
    if (type_ec || fs::is_symlink(status)) continue;
    if (dirs) {
      if (fs::is_directory(status)) out.push_back(name);
    } else if (!fs::is_directory(status) && util::ascii_lower(name).ends_with(".jar")) {
      out.push_back(name);
    }
  }
  // A failed increment makes the iterator equal to the end one, so the loop ends without reaching
  // its inner check; the error has to be caught here.
  if (ec) return ReadFailed{ec.message()};
  // The file system promises no order, and callers need the same answer each time.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::variant<std::vector<std::string>, ReadFailed> list_subdirs(const fs::path& dir) {
  return list_entries(dir, true);
}
std::variant<std::vector<std::string>, ReadFailed> list_jar_files(const fs::path& dir) {
  return list_entries(dir, false);
}

bool is_script_comment(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t len = util::utf8_sequence_length(line, at);
    if (len == 0 || !util::is_white_space(util::utf8_code_point(line, at, len))) break;
    at += len;
  }
  const std::string text = util::ascii_lower(line.substr(at));
  if (text.empty()) return false;
  // The space after "rem" keeps words such as "remark" from counting; a bare "rem" is matched
  // whole.
  return text.starts_with('#') || text.starts_with("::") || text == "rem" || text == "@rem" ||
         text.starts_with("rem ") || text.starts_with("@rem ");
}

std::optional<std::string> args_file_version(std::string_view token,
                                             std::string_view library_folder) {
  while (!token.empty() && (token.front() == '"' || token.front() == '\'')) token.remove_prefix(1);
  while (!token.empty() && (token.back() == '"' || token.back() == '\'')) token.remove_suffix(1);
  if (!token.starts_with('@')) return std::nullopt;
  std::string rest(token.substr(1));
  std::replace(rest.begin(), rest.end(), '\\', '/');
  // The closing slash stops a folder whose name merely begins like the library folder from
  // matching.
  const std::string prefix = std::string(library_folder) + "/";
  if (!rest.starts_with(prefix)) return std::nullopt;
  const std::string_view tail = std::string_view(rest).substr(prefix.size());
  const auto slash = tail.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view version = tail.substr(0, slash);
  // Holds all that follows the first slash, so a deeper path such as "47.1/x/unix_args.txt" fails
  // the name test.
  const std::string_view file = tail.substr(slash + 1);
  if (file != "win_args.txt" && file != "unix_args.txt") return std::nullopt;
  // The caller joins the version into a path, where "." or ".." would name a different folder.
  if (version.empty() || version == "." || version == "..") return std::nullopt;
  return std::string(version);
}

bool is_forge_server_jar(const fs::path& jar) {
  const auto manifest = read_zip_entry_text(jar, "META-INF/MANIFEST.MF");
  const auto* text = std::get_if<std::string>(&manifest);
  // A jar that cannot be read and one without a manifest both count as no Forge server.
  if (!text) return false;
  const auto main = manifest_attribute(*text, "Main-Class");
  return main && (*main == "cpw.mods.fml.relauncher.ServerLaunchWrapper" ||
                  *main == "net.minecraftforge.fml.relauncher.ServerLaunchWrapper" ||
                  *main == "net.minecraftforge.server.ServerMain");
}

ForgeLaunch detect_server_kind(const fs::path& server_dir, bool neoforge) {
  const std::string library_folder =
      neoforge ? "libraries/net/neoforged/neoforge" : "libraries/net/minecraftforge/forge";
  // A set, so a version that both scripts name is one candidate and not an ambiguity.
  std::set<std::string> named;
  for (const char* script : {"run.bat", "run.sh"}) {
    const auto read = read_text_capped(server_dir / script);
    const auto* text = std::get_if<std::string>(&read);
    if (!text) continue;
    for (const std::string_view line : lines_of(*text)) {
      if (is_script_comment(line)) continue;
      for (const std::string_view token : split_white_space(line)) {
        if (auto version = args_file_version(token, library_folder)) named.insert(*version);
      }
    }
  }
  std::vector<std::variant<ForgeLaunch::ArgsFile, ForgeLaunch::Jar>> candidates;
  const auto add_args_file = [&](const std::string& version) {
    // A script may name win_args.txt, but the candidate is the unix_args.txt beside it, and that
    // file has to exist.
    const std::string rel = library_folder + "/" + version + "/unix_args.txt";
    std::error_code ec;
    const auto status = fs::status(server_dir / rel, ec);
    if (!ec && fs::exists(status) && !fs::is_directory(status)) {
      candidates.emplace_back(ForgeLaunch::ArgsFile{rel, version});
    }
  };
  for (const auto& version : named) add_args_file(version);
  // Scanning is the fallback: one usable version named by a script is enough to leave other
  // installed versions out.
  if (candidates.empty()) {
    const auto listed = list_subdirs(server_dir / library_folder);
    if (const auto* names = std::get_if<std::vector<std::string>>(&listed)) {
      for (const auto& version : *names) add_args_file(version);
    }
    // Jars join the same list as args files, so one of each is ambiguous.
    if (!neoforge) {
      const auto jars = list_jar_files(server_dir);
      if (const auto* names = std::get_if<std::vector<std::string>>(&jars)) {
        for (const auto& jar : *names) {
          if (is_forge_server_jar(server_dir / jar)) candidates.emplace_back(ForgeLaunch::Jar{jar});
        }
      }
    }
  }
  if (candidates.empty()) return {ForgeLaunch::NotFound{}};
  if (candidates.size() == 1) {
    // The candidate variant has two of the four alternatives of ForgeLaunch, so the one it holds
    // is wrapped anew.
    return std::visit([](const auto& c) { return ForgeLaunch{c}; }, candidates.front());
  }
  // Labels name the version folder without the file, or the jar, and the set puts them in byte
  // order.
  std::set<std::string> labels;
  for (const auto& candidate : candidates) {
    if (const auto* args = std::get_if<ForgeLaunch::ArgsFile>(&candidate)) {
      labels.insert(args->args_file.substr(0, args->args_file.rfind('/')));
    } else {
      labels.insert(std::get<ForgeLaunch::Jar>(candidate).file_name);
    }
  }
  return {ForgeLaunch::Ambiguous{{labels.begin(), labels.end()}}};
}

Result<bool> metadata_or_io_error(const fs::path& path) {
  struct stat st {};
  // lstat does not follow links, so a link to a jar is not a regular file here. errno is read
  // before another call can change it.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    return error::fail(error::io_failure(path.string(), std::strerror(errno)));
  }
  return S_ISREG(st.st_mode);
}

Result<std::string> quilt_launch_jar(const fs::path& runtime) {
  auto launcher = metadata_or_io_error(runtime / "quilt-server-launch.jar");
  if (!launcher) return error::fail(std::move(launcher.error()));
  // The name decides here; the jar is not opened.
  if (*launcher) return std::string("quilt-server-launch.jar");
  const fs::path server_jar = runtime / "server.jar";
  auto plain = metadata_or_io_error(server_jar);
  if (!plain) return error::fail(std::move(plain.error()));
  if (*plain) {
    const auto manifest = read_zip_entry_text(server_jar, "META-INF/MANIFEST.MF");
    // An unreadable server.jar is its own error. One without a manifest, or with another
    // Main-Class, falls through to the "no Quilt launcher" failure.
    if (std::holds_alternative<ReadFailed>(manifest)) {
      return error::fail(error::io_failure(server_jar.string(), "the jar could not be read"));
    }
    if (const auto* text = std::get_if<std::string>(&manifest)) {
      if (manifest_attribute(*text, "Main-Class") == kQuiltLauncherClass) {
        return std::string("server.jar");
      }
    }
  }
  return error::fail(error::variants::ServerSpawnFailed{
      .details = "no Quilt launcher found: quilt-server-launch.jar is missing and server.jar is "
                 "not a Quilt launcher"});
}

std::vector<std::string> missing_class_path_entries(const fs::path& dir, const std::string& jar) {
  const auto manifest = read_zip_entry_text(dir / jar, "META-INF/MANIFEST.MF");
  if (std::holds_alternative<ReadFailed>(manifest)) return {jar};
  const auto* text = std::get_if<std::string>(&manifest);
  // Without a manifest the jar names no other files, so nothing is missing.
  if (!text) return {};
  const auto class_path = manifest_attribute(*text, "Class-Path");
  if (!class_path) return {};
  std::vector<std::string> missing;
  for (const std::string_view entry : split_white_space(*class_path)) {
    std::error_code ec;
    // A link counts as present even when its target is gone, and an entry that cannot be looked at
    // counts as missing.
    if (!fs::exists(fs::symlink_status(dir / std::string(entry), ec))) missing.emplace_back(entry);
  }
  return missing;
}

}  // namespace quarnel::servers
