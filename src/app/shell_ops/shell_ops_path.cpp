/*
 * Answers the page's questions about paths: where its numbered directories lie, and how a path is
 * joined, normalized or split. Directories come from the XDG settings and the environment through
 * base_directory, where nullopt becomes the refusal "unknown path". The other forms work on the
 * text of the path and do not check that it exists; of these only "resolve" asks the system for
 * something, the current directory.
 */
#include <cstdlib>
#include <filesystem>

#include "app/shell_ops/shell_ops.hpp"
#include "app/shell_ops/shell_ops_args.hpp"
#include "data_root/data_root.hpp"
#include "platform/current_exe.hpp"
#include "platform/xdg_dirs.hpp"

// The path area: the page's named directories and the lexical path forms.
namespace quarnel::app {

using namespace shell_args;
namespace fs = std::filesystem;

namespace {

// Passes a missing base through, so a directory that cannot be found is not turned into a relative
// path.
std::optional<fs::path> with_identifier(std::optional<fs::path> base) {
  if (!base) return base;
  return *base / data_root::kIdentifier;
}

// The page's directory numbers, in the order its path module numbers them.
std::optional<fs::path> base_directory(std::uint64_t directory) {
  // The second argument is the place below the home directory used when the variable gives no
  // usable absolute path.
  auto data = [] { return platform::xdg_base_dir("XDG_DATA_HOME", ".local/share"); };
  auto config = [] { return platform::xdg_base_dir("XDG_CONFIG_HOME", ".config"); };
  auto cache = [] { return platform::xdg_base_dir("XDG_CACHE_HOME", ".cache"); };
  switch (directory) {
    case 1:
      return platform::xdg_user_dir("MUSIC");
    case 2:
      return cache();
    case 3:
      return config();
    case 4:
    case 5:
      return data();
    case 6:
      return platform::xdg_user_dir("DOCUMENTS");
    case 7:
      return platform::xdg_user_dir("DOWNLOAD");
    case 8:
      return platform::xdg_user_dir("PICTURES");
    case 9:
      return platform::xdg_user_dir("PUBLICSHARE");
    case 10:
      return platform::xdg_user_dir("VIDEOS");
    case 11: {
      std::error_code ec;
      const fs::path exe = platform::current_exe(ec);
      if (ec) return std::nullopt;
      return exe.parent_path();
    }
    case 12: {
      const char* tmp = std::getenv("TMPDIR");
      // A relative TMPDIR is ignored, as the answer must not depend on the current directory.
      return fs::path(tmp && *tmp == '/' ? tmp : "/tmp");
    }
    case 13:
      return with_identifier(config());
    case 14:
    case 15:
      return with_identifier(data());
    case 16:
      return with_identifier(cache());
    case 17: {
      auto dir = with_identifier(data());
      if (dir) *dir /= "logs";
      return dir;
    }
    case 18:
      // Unlike the other user directories here, the desktop has a fallback below the home
      // directory.
      if (auto desktop = platform::xdg_user_dir("DESKTOP")) return desktop;
      if (auto home = platform::home_dir()) return *home / "Desktop";
      return std::nullopt;
    case 19:
      return platform::xdg_base_dir("XDG_BIN_HOME", ".local/bin");
    case 20: {
      auto dir = data();
      if (dir) *dir /= "fonts";
      return dir;
    }
    case 21:
      return platform::home_dir();
    case 22: {
      const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      // Nothing stands in for a missing or relative runtime directory; the page gets a refusal.
      if (!runtime || *runtime != '/') return std::nullopt;
      return fs::path(runtime);
    }
    case 23:
      return platform::xdg_user_dir("TEMPLATES");
    default:
      return std::nullopt;
  }
}

// One entry that is not text fails the whole list, so no part is silently left out of a join.
std::optional<std::vector<std::string>> text_list(const util::Json& args, const char* name) {
  const auto it = args.find(name);
  if (it == args.end() || !it->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& v : *it) {
    if (!v.is_string()) return std::nullopt;
    out.push_back(v.get<std::string>());
  }
  return out;
}

}  // namespace

// Resolves "." and ".." by text alone, without following links. "/x/y/z/.." first becomes "/x/y/"
// and then loses the separator, as the input had none at its end; "x/y/" keeps it. Empty input
// gives ".".
std::string normalize_path(std::string_view text) {
  if (text.empty()) return ".";
  std::string out = fs::path(text).lexically_normal().string();
  if (out.empty()) return ".";
  // Only a path written with a trailing separator keeps one.
  if (out.size() > 1 && out.back() == '/' && text.back() != '/') out.pop_back();
  return out;
}

std::optional<PluginAnswer> ShellOps::path_op(std::string_view op, const util::Json& args) {
  const std::string path = text_arg(args, "path");
  if (op == "resolve_directory") {
    const auto directory = args.contains("directory") ? count_of(args["directory"]) : std::nullopt;
    if (!directory) return PluginAnswer::fail("invalid directory");
    auto base = base_directory(*directory);
    if (!base) return PluginAnswer::fail("unknown path");
    if (!path.empty()) *base /= path;
    return PluginAnswer{true, base->string()};
  }
  if (op == "resolve" || op == "join") {
    const auto parts = text_list(args, "paths");
    if (!parts) return PluginAnswer::fail("invalid paths");
    fs::path joined;
    // "resolve" starts from the current directory and so gives an absolute path; "join" starts
    // empty and keeps relative parts relative.
    if (op == "resolve") {
      std::error_code ec;
      joined = fs::current_path(ec);
      if (ec) return PluginAnswer::fail(ec.message());
    }
    // An absolute part replaces what came before it: "a" and "/abs" give "/abs".
    for (const auto& part : *parts) joined /= part;
    return PluginAnswer{true, normalize_path(joined.string())};
  }
  if (op == "normalize") return PluginAnswer{true, normalize_path(path)};
  if (op == "is_absolute") return PluginAnswer{true, fs::path(path).is_absolute()};
  if (op == "dirname") {
    fs::path parent = fs::path(path).parent_path();
    // The root is its own parent and is refused. A plain name such as "a" has an empty parent,
    // which is answered as empty text.
    if (path.empty() || parent == path)
      return PluginAnswer::fail("Couldn't get the parent directory");
    return PluginAnswer{true, parent.empty() ? std::string() : parent.string()};
  }
  // "a/b/" names "b", as "a/b" does.
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const fs::path name = fs::path(trimmed).filename();
  if (op == "extname") {
    const std::string ext = name.extension().string();
    // Below two characters there is no extension or just the dot, as in "file.".
    if (ext.size() < 2) return PluginAnswer::fail("Couldn't get the extension of the file");
    return PluginAnswer{true, ext.substr(1)};
  }
  if (op == "basename") {
    std::string base = name.string();
    if (base.empty() || base == "." || base == "..") {
      return PluginAnswer::fail("Couldn't get the basename");
    }
    std::string ext = text_arg(args, "ext");
    // The page may give the ending as "png" or ".png".
    if (!ext.empty() && ext.front() != '.') ext.insert(ext.begin(), '.');
    // The name must be longer than the ending, so ".png" without ".png" stays ".png" and does not
    // become empty.
    if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext)) {
      base.resize(base.size() - ext.size());
    }
    return PluginAnswer{true, base};
  }
  return std::nullopt;
}

}  // namespace quarnel::app
