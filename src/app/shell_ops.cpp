/*
 * Answers the page's calls to the window shell by splitting a key such as "window|title" into area
 * and operation and passing the JSON arguments to that area's handler. A handler returns a value,
 * a failure text, or nothing when it does not know the operation. Images, menu items and tray
 * icons live in one table, resources_, and the page holds only their numeric ids; menus and trays
 * refer to other entries by id too, so each use looks the id up again. Menus and trays are copied
 * out of the table when shown, and a click comes back through clicked as an event on the page's
 * channel.
 */
#include "app/shell_ops.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/tray.hpp"
#include "data_root/data_root.hpp"
#include "platform/current_exe.hpp"
#include "platform/xdg_dirs.hpp"
#include "quarnel/build_config.hpp"

namespace quarnel::app {

namespace fs = std::filesystem;

namespace {

// Larger files are not images a page has any use for.
constexpr std::uintmax_t kMaxImageFile = 64ull << 20;
// The shown menu itself is depth 0, so items down to depth 16 are copied and those at 16 come
// without children.
constexpr int kMaxMenuDepth = 16;

// A missing member and one of another type both give the empty text, so callers that must tell
// them apart check the arguments first.
std::string text_arg(const util::Json& args, const char* name) {
  const auto it = args.find(name);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Gives 0 for a missing or non-numeric member, so a point without coordinates means the origin.
double number_arg(const util::Json& args, const char* name) {
  const auto it = args.find(name);
  return it != args.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Keeps "not given" apart from false, so a setter can leave the old value and a new item can take
// its default.
std::optional<bool> bool_arg(const util::Json& args, const char* name) {
  const auto it = args.find(name);
  if (it == args.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// A whole number that is not negative, however the JSON holds it.
std::optional<std::uint64_t> count_of(const util::Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  // Values put together in code may be held as signed even when positive; 5 is taken in either
  // form, while -1 and the fraction type's 5.0 are not.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

// Also reads widths, heights and positions, which share the 32-bit range. 4294967296 is refused
// here; a plain cast would turn it into 0 and name another resource.
std::optional<std::uint32_t> rid_arg(const util::Json& args, const char* name = "rid") {
  const auto it = args.find(name);
  const auto value = it == args.end() ? std::nullopt : count_of(*it);
  if (!value || *value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

util::Json position(std::int32_t x, std::int32_t y) { return {{"x", x}, {"y", y}}; }
util::Json size(std::int32_t w, std::int32_t h) { return {{"width", w}, {"height", h}}; }

// Gives the whole area and the part left for windows separately, each as a position and a size. A
// monitor without a name gets a null, so the member is there either way.
util::Json monitor_json(const MonitorInfo& m) {
  util::Json out;
  out["name"] = m.name ? util::Json(*m.name) : util::Json(nullptr);
  out["size"] = size(m.area.width, m.area.height);
  out["position"] = position(m.area.x, m.area.y);
  out["workArea"] = {{"position", position(m.work_area.x, m.work_area.y)},
                     {"size", size(m.work_area.width, m.work_area.height)}};
  out["scaleFactor"] = m.scale;
  return out;
}

// Takes the first monitor the test accepts; with none, the answer is a JSON null and not a
// failure.
util::Json monitor_or_null(const std::vector<MonitorInfo>& all, auto&& pick) {
  const auto it = std::find_if(all.begin(), all.end(), pick);
  return it == all.end() ? util::Json(nullptr) : monitor_json(*it);
}

// Bytes as the page sends them: an array of numbers, or a typed array that became an object
// with its indexes as keys on the way.
std::optional<std::vector<std::uint8_t>> bytes_arg(const util::Json& value) {
  std::vector<std::uint8_t> out;
  // Appends one byte, or returns false for anything but a whole number from 0 to 255, so 256 fails
  // the whole argument and is not cut to 0.
  auto take = [&out](const util::Json& v) {
    const auto byte = count_of(v);
    if (!byte || *byte > 255) return false;
    out.push_back(static_cast<std::uint8_t>(*byte));
    return true;
  };
  if (value.is_array()) {
    out.reserve(value.size());
    for (const auto& v : value)
      if (!take(v)) return std::nullopt;
    return out;
  }
  if (value.is_object()) {
    out.reserve(value.size());
    // Walks the indexes in number order and not in the object's key order, where "10" would come
    // before "2". {"0": 7, "2": 9} has two members but no "1", so it is refused.
    for (std::size_t i = 0; i < value.size(); ++i) {
      const auto it = value.find(std::to_string(i));
      if (it == value.end() || !take(*it)) return std::nullopt;
    }
    return out;
  }
  return std::nullopt;
}

// An empty name needs its own check because all_of accepts an empty range. The cast to unsigned
// char is needed since isalnum is undefined for negative values, which bytes outside ASCII can be.
bool valid_event_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' ||
           c == '_';
  });
}

// Passes a missing base through, so a folder that cannot be found stays missing and never becomes
// a relative path made of the identifier alone.
std::optional<fs::path> with_identifier(std::optional<fs::path> base) {
  if (!base) return base;
  return *base / data_root::kIdentifier;
}

// The page's directory numbers, in the order its path module numbers them.
std::optional<fs::path> base_directory(std::uint64_t directory) {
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
    // The folder that holds the running executable, not the working directory.
    case 11: {
      std::error_code ec;
      const fs::path exe = platform::current_exe(ec);
      if (ec) return std::nullopt;
      return exe.parent_path();
    }
    case 12: {
      // A relative TMPDIR would depend on the working directory, so only an absolute one is taken;
      // otherwise the answer is /tmp.
      const char* tmp = std::getenv("TMPDIR");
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
      // The one user folder with a second choice: without a configured desktop folder it becomes
      // "Desktop" in the home folder.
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
      // Has no fallback: unset or relative gives no folder, which the page sees as "unknown path".
      const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      if (!runtime || *runtime != '/') return std::nullopt;
      return fs::path(runtime);
    }
    case 23:
      return platform::xdg_user_dir("TEMPLATES");
    default:
      return std::nullopt;
  }
}

// One entry that is not text refuses the whole list, since leaving it out would quietly give a
// different path.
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

// The kind can come straight from the page, so new_item checks it here before it stores an item.
bool menu_kind(std::string_view kind) {
  for (std::string_view k : {"Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined"})
    if (k == kind) return true;
  return false;
}

// Only these two kinds have children; the operations that add, remove, list or pop up ask this
// first.
bool container(std::string_view kind) { return kind == "Menu" || kind == "Submenu"; }

// The kind an item given by its options has, as the page's menu module infers it.
std::string inferred_kind(const util::Json& options) {
  // The order decides when several members are present: {"items": [...], "icon": 3} is a Submenu
  // because "items" is asked before "icon". With none of them it is a plain MenuItem.
  if (options.contains("item")) return "Predefined";
  if (options.contains("items")) return "Submenu";
  if (options.contains("checked")) return "Check";
  if (options.contains("icon")) return "Icon";
  return "MenuItem";
}

}  // namespace

// Accepts the settings nested under "options" or written directly among the arguments. The result
// refers into args, so it must not outlive them.
const util::Json& plugin_options(const util::Json& args) {
  const auto it = args.find("options");
  return it != args.end() && it->is_object() ? *it : args;
}

// Works on the text alone and does not look at the disk, so links are not followed. An empty input
// or result becomes ".". For "a/b/.." the normal form is "a/", and the separator is dropped
// because the input did not end in one, giving "a"; "a/b/" keeps its own. The size check leaves
// the root "/" whole.
std::string normalize_path(std::string_view text) {
  if (text.empty()) return ".";
  std::string out = fs::path(text).lexically_normal().string();
  if (out.empty()) return ".";
  // Only a path written with a trailing separator keeps one.
  if (out.size() > 1 && out.back() == '/' && text.back() != '/') out.pop_back();
  return out;
}

// Expects the key without its "plugin:" part: "window|title" gives area "window" and operation
// "title". Without a bar the whole key is the area and the operation is empty. An empty result
// means the operation is not handled here; a failure means it was recognised but could not be
// done.
std::optional<PluginAnswer> ShellOps::call(std::string_view key, const util::Json& args) {
  const std::size_t bar = key.find('|');
  const std::string_view area = key.substr(0, bar);
  const std::string_view op = bar == std::string_view::npos ? "" : key.substr(bar + 1);
  if (area == "window") return window_op(op, args);
  if (area == "path") return path_op(op, args);
  if (area == "image") return image_op(op, args);
  if (area == "menu") return menu_op(op, args);
  if (area == "event") return event_op(op, args);
  if (area == "app") return app_op(op, args);
  if (area == "webview") return webview_op(op, args);
  if (area == "tray") return tray_op(op, args);
  if (area == "resources" && op == "close") {
    const auto rid = rid_arg(args);
    const auto it = rid ? resources_.find(*rid) : resources_.end();
    if (it == resources_.end()) return PluginAnswer::fail("resource not found");
    // A closed tray icon leaves the screen too.
    if (const auto* tray = std::get_if<TrayIcon>(&it->second)) shell_.remove_tray(tray->id);
    // Only this entry goes. Menus that list the id keep it, and resolve and the listing operations
    // pass over ids the table no longer has.
    resources_.erase(it);
    return PluginAnswer{};
  }
  return std::nullopt;
}

// Null for an unknown id and for one that names a menu item or tray. The pointer leads into the
// table, so use it before the table changes.
const RgbaImage* ShellOps::image(std::uint32_t rid) const {
  const auto it = resources_.find(rid);
  return it == resources_.end() ? nullptr : std::get_if<RgbaImage>(&it->second);
}

// Answers questions about the window and changes nothing; operations that act on it, such as
// "minimize", match no branch and give an empty result.
std::optional<PluginAnswer> ShellOps::window_op(std::string_view op, const util::Json& args) {
  // There is one window; an operation addressed to another finds none.
  if (const auto label = args.find("label");
      label != args.end() && label->is_string() && label->get<std::string>() != "main") {
    return PluginAnswer::fail("window not found");
  }
  if (op == "get_all_windows") return PluginAnswer{true, util::Json::array({"main"})};
  if (op == "activity_name") return PluginAnswer::fail("activity_name is only known on Android");
  if (op == "scene_identifier") return PluginAnswer::fail("scene_identifier is only known on iOS");
  if (op == "cursor_position") {
    const auto [x, y] = shell_.cursor_position();
    return PluginAnswer{true, position(x, y)};
  }
  // One list of monitors serves the whole family. The suffix test also lets unknown names in, such
  // as "second_monitor", which is why the block ends with its own empty result.
  if (op.ends_with("monitors") || op.ends_with("monitor") || op == "monitor_from_point") {
    const auto all = shell_.monitors();
    if (op == "available_monitors") {
      util::Json list = util::Json::array();
      for (const auto& m : all) list.push_back(monitor_json(m));
      return PluginAnswer{true, list};
    }
    if (op == "primary_monitor") {
      return PluginAnswer{true, monitor_or_null(all, [](const auto& m) { return m.primary; })};
    }
    if (op == "monitor_from_point") {
      const double x = number_arg(args, "x"), y = number_arg(args, "y");
      return PluginAnswer{true, monitor_or_null(all, [&](const MonitorInfo& m) {
                            // Fractions are cut off toward zero before the test, so x 99.7 is
                            // looked up as 99.
                            return m.area.contains(static_cast<std::int32_t>(x),
                                                   static_cast<std::int32_t>(y));
                          })};
    }
    if (op == "current_monitor") {
      // The monitor under the window's centre; the primary one when it is off every screen.
      const Rect w = shell_.window_state().outer;
      util::Json found = monitor_or_null(all, [&](const MonitorInfo& m) {
        // An outer frame at x 100 with width 800 is looked up at 500, so a window across two
        // screens belongs to the one under its middle.
        return m.area.contains(w.x + w.width / 2, w.y + w.height / 2);
      });
      if (found.is_null()) found = monitor_or_null(all, [](const auto& m) { return m.primary; });
      return PluginAnswer{true, found};
    }
    return std::nullopt;
  }
  // Taken once, and every branch below reads from this one copy.
  const WindowState s = shell_.window_state();
  util::Json value;
  if (op == "inner_position")
    value = position(s.inner.x, s.inner.y);
  else if (op == "outer_position")
    value = position(s.outer.x, s.outer.y);
  else if (op == "inner_size")
    value = size(s.inner.width, s.inner.height);
  else if (op == "outer_size")
    value = size(s.outer.width, s.outer.height);
  else if (op == "scale_factor")
    value = s.scale;
  else if (op == "title")
    value = s.title;
  else if (op == "theme")
    value = s.theme ? util::Json(*s.theme) : util::Json(nullptr);
  else if (op == "is_maximized")
    value = s.maximized;
  else if (op == "is_minimized")
    value = s.minimized;
  else if (op == "is_visible")
    value = s.visible;
  else if (op == "is_focused")
    value = s.focused;
  else if (op == "is_fullscreen")
    value = s.fullscreen;
  else if (op == "is_decorated")
    value = s.decorated;
  else if (op == "is_resizable")
    value = s.resizable;
  else if (op == "is_maximizable")
    value = s.maximizable;
  else if (op == "is_always_on_top")
    value = s.always_on_top;
  // The window can always be closed, minimised and used.
  else if (op == "is_closable" || op == "is_minimizable" || op == "is_enabled")
    value = true;
  else
    return std::nullopt;
  return PluginAnswer{true, value};
}

// Apart from "resolve_directory" and "resolve", which ask the system for folders, these operations
// only work on the path's text, and the path need not exist. A missing "path" is read as empty.
std::optional<PluginAnswer> ShellOps::path_op(std::string_view op, const util::Json& args) {
  const std::string path = text_arg(args, "path");
  if (op == "resolve_directory") {
    const auto directory = args.contains("directory") ? count_of(args["directory"]) : std::nullopt;
    if (!directory) return PluginAnswer::fail("invalid directory");
    auto base = base_directory(*directory);
    // A number outside the table and a folder the system cannot name end in the same failure.
    if (!base) return PluginAnswer::fail("unknown path");
    if (!path.empty()) *base /= path;
    return PluginAnswer{true, base->string()};
  }
  if (op == "resolve" || op == "join") {
    const auto parts = text_list(args, "paths");
    if (!parts) return PluginAnswer::fail("invalid paths");
    fs::path joined;
    // The only difference between the two operations: "resolve" starts from the working directory
    // and so gives an absolute path, while "join" starts from nothing and may stay relative.
    if (op == "resolve") {
      std::error_code ec;
      joined = fs::current_path(ec);
      if (ec) return PluginAnswer::fail(ec.message());
    }
    // The /= operator starts over at an absolute part: "a", "/b", "c" gives "/b/c". No parts at
    // all for "join" gives ".".
    for (const auto& part : *parts) joined /= part;
    return PluginAnswer{true, normalize_path(joined.string())};
  }
  if (op == "normalize") return PluginAnswer{true, normalize_path(path)};
  if (op == "is_absolute") return PluginAnswer{true, fs::path(path).is_absolute()};
  if (op == "dirname") {
    fs::path parent = fs::path(path).parent_path();
    // The root is its own parent, so "/" fails just as an empty path does. A bare name such as "a"
    // has an empty parent and is answered with an empty text.
    if (path.empty() || parent == path)
      return PluginAnswer::fail("Couldn't get the parent directory");
    return PluginAnswer{true, parent.empty() ? std::string() : parent.string()};
  }
  // "a/b/" names "b", as "a/b" does.
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  const fs::path name = fs::path(trimmed).filename();
  if (op == "extname") {
    // The last extension only, without its dot: "pack.tar.gz" gives "gz". A name like ".hidden"
    // has no extension, and "name." has only the dot, so both fail the length check.
    const std::string ext = name.extension().string();
    if (ext.size() < 2) return PluginAnswer::fail("Couldn't get the extension of the file");
    return PluginAnswer{true, ext.substr(1)};
  }
  if (op == "basename") {
    std::string base = name.string();
    // "/" has no last name, and "." and ".." name no entry of their own.
    if (base.empty() || base == "." || base == "..") {
      return PluginAnswer::fail("Couldn't get the basename");
    }
    std::string ext = text_arg(args, "ext");
    // "txt" and ".txt" mean the same ending. With either, "notes.txt" becomes "notes".
    if (!ext.empty() && ext.front() != '.') ext.insert(ext.begin(), '.');
    // The name must be longer than the ending, so ".txt" is not cut down to an empty name.
    if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext)) {
      base.resize(base.size() - ext.size());
    }
    return PluginAnswer{true, base};
  }
  return std::nullopt;
}

// Images come in as raw pixels, encoded bytes or a file; each way ends in add, and the answer is
// the new id. "rgba" and "size" read a stored image back.
std::optional<PluginAnswer> ShellOps::image_op(std::string_view op, const util::Json& args) {
  // Shared by the two encoded sources, so bytes and files fail with the same text when the shell
  // cannot decode them.
  auto decoded = [this](const std::vector<std::uint8_t>& bytes) {
    auto image = shell_.decode_image(bytes);
    if (!image) return PluginAnswer::fail("the image could not be read");
    return PluginAnswer{true, add(std::move(*image))};
  };
  if (op == "new") {
    const auto rgba = args.contains("rgba") ? bytes_arg(args["rgba"]) : std::nullopt;
    const auto width = rid_arg(args, "width"), height = rid_arg(args, "height");
    if (!rgba || !width || !height) return PluginAnswer::fail("invalid image");
    // Four bytes for each pixel: a 2 x 3 image needs exactly 24, and 18 bytes, three for each
    // pixel, are refused.
    if (rgba->size() != std::uint64_t{*width} * *height * 4) {
      return PluginAnswer::fail(
          fmt::format("{} bytes are no {} x {} RGBA image", rgba->size(), *width, *height));
    }
    return PluginAnswer{true, add(RgbaImage{*width, *height, *rgba})};
  }
  if (op == "from_bytes") {
    const auto bytes = args.contains("bytes") ? bytes_arg(args["bytes"]) : std::nullopt;
    if (!bytes) return PluginAnswer::fail("invalid bytes");
    return decoded(*bytes);
  }
  if (op == "from_path") {
    const fs::path path = text_arg(args, "path");
    std::error_code ec;
    const auto length = fs::file_size(path, ec);
    if (ec)
      return PluginAnswer::fail(fmt::format("cannot read {}: {}", path.string(), ec.message()));
    // Asked before the file is read, so a huge one is refused without being loaded. The limit is
    // 67108864 bytes, and a file of exactly that size still passes.
    if (length > kMaxImageFile) {
      return PluginAnswer::fail(fmt::format("cannot read {}: too large", path.string()));
    }
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    // A file that has a size but cannot be opened shows up only here: the stream is failed without
    // having reached its end.
    if (!in.good() && !in.eof()) return PluginAnswer::fail("cannot read " + path.string());
    return decoded(bytes);
  }
  const auto rid = rid_arg(args);
  // Stays null for a missing id, an unknown one and one that is no image; the page gets the same
  // failure for all three.
  const RgbaImage* found = rid ? image(*rid) : nullptr;
  if (op == "rgba" || op == "size") {
    if (!found) return PluginAnswer::fail("resource not found");
    if (op == "size") {
      return PluginAnswer{true, {{"width", found->width}, {"height", found->height}}};
    }
    return PluginAnswer{true, util::Json(found->rgba)};
  }
  return std::nullopt;
}

// Images, menu items and trays draw from one counter, and closing an entry does not give its
// number back, so an old id does not come to mean a newer resource.
std::uint32_t ShellOps::add(Resource resource) {
  const std::uint32_t rid = next_rid_++;
  resources_.emplace(rid, std::move(resource));
  return rid;
}

// Gives null when the member is missing, the id is unknown or the entry is not a menu item. The
// pointer leads into the table, so look it up again after anything that may add entries.
ShellOps::MenuItem* ShellOps::menu_item(const util::Json& args, const char* member) {
  const auto rid = rid_arg(args, member);
  if (!rid) return nullptr;
  const auto it = resources_.find(*rid);
  return it == resources_.end() ? nullptr : std::get_if<MenuItem>(&it->second);
}

// Turns one entry of an item list into an id. An object describes a new item, which is created on
// the spot; a pair such as [5, "Check"] names an existing one. Calls new_item, which calls back
// here for nested lists. On failure the reason goes into failure and the result is empty.
std::optional<std::uint32_t> ShellOps::item_ref(const util::Json& ref, std::string* failure) {
  if (ref.is_object()) return new_item(inferred_kind(ref), ref, failure);
  // Only the number of the pair counts; the kind beside it is not read, since the stored item
  // knows its own.
  const auto rid = ref.is_array() && ref.size() == 2 ? count_of(ref[0]) : std::nullopt;
  if (!rid) {
    *failure = "invalid menu item";
    return std::nullopt;
  }
  const auto it = resources_.find(static_cast<std::uint32_t>(*rid));
  if (it == resources_.end() || !std::holds_alternative<MenuItem>(it->second)) {
    *failure = "resource not found";
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*rid);
}

// Builds an item from its options and stores it last, after its children, so a submenu has a
// higher id than the items created for it. The parent keeps only the children's ids. On failure
// the item itself is not stored and failure holds the reason.
std::optional<std::uint32_t> ShellOps::new_item(std::string kind, const util::Json& options,
                                                std::string* failure) {
  if (!menu_kind(kind)) {
    *failure = "unknown menu item kind " + kind;
    return std::nullopt;
  }
  MenuItem item;
  item.node.kind = kind;
  item.node.id = text_arg(options, "id");
  // Clicks are reported by this text id, so an item without one gets a generated name. The counter
  // is shared with the tray icons' generated ids.
  if (item.node.id.empty()) item.node.id = fmt::format("quarnel-menu-{}", next_item_id_++);
  item.node.text = text_arg(options, "text");
  // Without these members an item starts enabled and unchecked.
  item.node.enabled = bool_arg(options, "enabled").value_or(true);
  item.node.checked = bool_arg(options, "checked").value_or(false);
  if (auto acc = text_arg(options, "accelerator"); !acc.empty()) item.node.accelerator = acc;
  if (kind == "Predefined") {
    // "Copy", or {"About": {...}} for the ones that carry settings.
    const auto it = options.find("item");
    if (it != options.end() && it->is_string()) item.node.predefined = it->get<std::string>();
    // For {"About": {...}} the single key names the item, and the settings under it are not read.
    // An object with more keys leaves the name empty and fails below.
    if (it != options.end() && it->is_object() && it->size() == 1) {
      item.node.predefined = it->begin().key();
    }
    if (item.node.predefined.empty()) {
      *failure = "invalid predefined menu item";
      return std::nullopt;
    }
    // The name doubles as the label, so {"item": "Copy"} reads "Copy" unless the page gave a text.
    if (item.node.text.empty()) item.node.text = item.node.predefined;
  }
  // Only a text with this prefix is a channel to send clicks on; any other handler is ignored, and
  // the item counts as having none.
  if (const auto handler = text_arg(options, "handler"); handler.starts_with("__CHANNEL__:")) {
    item.channel = handler;
  }
  // An "items" member on any other kind is ignored.
  if (container(kind)) {
    if (const auto items = options.find("items"); items != options.end() && items->is_array()) {
      for (const auto& ref : *items) {
        const auto child = item_ref(ref, failure);
        if (!child) return std::nullopt;
        item.children.push_back(*child);
      }
    }
  }
  return add(std::move(item));
}

// The form in which the page receives an existing item: id, text id and kind. The id must be a
// menu item still in the table, because at and get throw otherwise; callers check that first.
util::Json ShellOps::item_triple(std::uint32_t rid) const {
  const auto& item = std::get<MenuItem>(resources_.at(rid));
  return util::Json::array({rid, item.node.id, item.node.kind});
}

// Makes a self-contained copy of a menu tree for the shell, so it does not depend on the table
// afterwards. An id that is no menu item gives an empty node.
MenuNode ShellOps::resolve(std::uint32_t rid, int depth) const {
  const auto it = resources_.find(rid);
  if (it == resources_.end() || !std::holds_alternative<MenuItem>(it->second)) return {};
  const auto& item = std::get<MenuItem>(it->second);
  MenuNode node = item.node;
  // A menu that holds itself (directly or further down) is drawn only so deep.
  if (depth < kMaxMenuDepth) {
    for (const std::uint32_t child : item.children) {
      // A child closed by the page is left out, where resolving it would add an empty entry.
      if (resources_.contains(child)) node.items.push_back(resolve(child, depth + 1));
    }
  }
  return node;
}

// Sends a click to the page. The shell reports only the item's text id, so the whole table is
// searched for it, not just the items under root. Without a channel on either the item or the
// shown menu, nothing is sent.
void ShellOps::clicked(std::uint32_t root, const std::string& id) {
  // The chosen item's own handler, else the one of the menu that was shown.
  std::optional<std::string> channel;
  for (const auto& [rid, resource] : resources_) {
    const auto* item = std::get_if<MenuItem>(&resource);
    if (item && item->node.id == id && item->channel) channel = item->channel;
  }
  if (!channel) {
    const auto it = resources_.find(root);
    const auto* menu = it == resources_.end() ? nullptr : std::get_if<MenuItem>(&it->second);
    if (menu) channel = menu->channel;
  }
  if (!channel) return;
  // A channel seen for the first time starts at 0, so its clicks are numbered 0, 1, 2 however many
  // menus share it.
  const std::uint32_t index = channel_index_[*channel]++;
  shell_.emit(*channel, util::dump_compact(util::Json{{"index", index}, {"message", id}}));
}

// The first two operations create a menu; the rest of those handled act on a stored item named by
// "rid". Reading operations return from their branch, while setters fall through to the empty
// answer at the end.
std::optional<PluginAnswer> ShellOps::menu_op(std::string_view op, const util::Json& args) {
  std::string failure;
  if (op == "new" || op == "create_default") {
    // A copy, because the handler may be added to it below.
    util::Json options = args.contains("options") && args["options"].is_object()
                             ? args["options"]
                             : util::Json::object();
    std::string kind = text_arg(args, "kind");
    if (op == "create_default") {
      // What an editable page needs: the edit commands, and the window's own.
      kind = "Menu";
      // Each inner pair becomes an object, so {"item", "Undo"} is {"item": "Undo"} and is inferred
      // as Predefined, while the two entries with "items" become submenus.
      options = {{"items",
                  {{{"text", "Edit"},
                    {"items",
                     {{{"item", "Undo"}},
                      {{"item", "Redo"}},
                      {{"item", "Separator"}},
                      {{"item", "Cut"}},
                      {{"item", "Copy"}},
                      {{"item", "Paste"}},
                      {{"item", "SelectAll"}}}}},
                   {{"text", "Window"},
                    {"items",
                     {{{"item", "Minimize"}},
                      {{"item", "Maximize"}},
                      {{"item", "Separator"}},
                      {{"item", "CloseWindow"}}}}}}}};
    }
    // A handler given beside the options is moved into them, where new_item looks; it replaces one
    // already there.
    if (const auto handler = text_arg(args, "handler"); !handler.empty()) {
      options["handler"] = handler;
    }
    const auto rid = new_item(kind, options, &failure);
    if (!rid) return PluginAnswer::fail(failure);
    // The page gets the text id as well, since it may have been generated.
    return PluginAnswer{true,
                        util::Json::array({*rid, std::get<MenuItem>(resources_[*rid]).node.id})};
  }
  if (op == "set_as_app_menu" || op == "set_as_window_menu") {
    return PluginAnswer::fail("this window draws its own title bar and shows no menu bar");
  }
  if (op == "set_as_help_menu_for_nsapp" || op == "set_as_windows_menu_for_nsapp") {
    return PluginAnswer::fail(std::string(op) + " is only known on macOS");
  }
  static constexpr std::string_view kItemOps[] = {
      "append",      "prepend",         "insert",      "remove",
      "remove_at",   "items",           "get",         "text",
      "set_text",    "is_enabled",      "set_enabled", "is_checked",
      "set_checked", "set_accelerator", "set_icon",    "popup"};
  // Checked before the id, so an unknown operation gives an empty result and not "resource not
  // found".
  if (std::find(std::begin(kItemOps), std::end(kItemOps), op) == std::end(kItemOps)) {
    return std::nullopt;
  }
  MenuItem* item = menu_item(args);
  if (!item) return PluginAnswer::fail("resource not found");
  // The id stays good where the pointer may not: after the table grows, and in the popup's click
  // callback.
  const std::uint32_t self = *rid_arg(args);
  auto needs_container = [&]() -> std::optional<PluginAnswer> {
    if (container(item->node.kind)) return std::nullopt;
    return PluginAnswer::fail("a " + item->node.kind + " holds no items");
  };
  if (op == "append" || op == "prepend" || op == "insert") {
    if (auto refused = needs_container()) return refused;
    // A missing "items" becomes an empty list, which adds nothing and still succeeds.
    util::Json refs = args.value("items", util::Json::array());
    // One item may come bare.
    if (!refs.is_array() || (refs.size() == 2 && refs[0].is_number())) {
      // A number in first place marks a single pair: [5, "Check"] becomes [[5, "Check"]]. In a
      // list of two pairs the first entry is an array, so it is left alone.
      refs = util::Json::array({refs});
    }
    // All references are turned into ids before the list is touched, so one bad entry leaves the
    // menu's children as they were.
    std::vector<std::uint32_t> added;
    for (const auto& ref : refs) {
      const auto child = item_ref(ref, &failure);
      if (!child) return PluginAnswer::fail(failure);
      added.push_back(*child);
    }
    item = menu_item(args);  // the table may have grown
    auto& children = item->children;
    std::size_t at = op == "append" ? children.size() : 0;
    if (op == "insert")
      at = std::min<std::size_t>(rid_arg(args, "position").value_or(0), children.size());
    // The new items keep their order, so prepending a and b to c gives a, b, c.
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
    return PluginAnswer{};
  }
  if (op == "remove" || op == "remove_at") {
    if (auto refused = needs_container()) return refused;
    auto& children = item->children;
    if (op == "remove_at") {
      const std::size_t at = rid_arg(args, "position").value_or(0);
      // A position with no item is answered with null and not as a failure.
      if (at >= children.size()) return PluginAnswer{true, nullptr};
      const std::uint32_t removed = children[at];
      children.erase(children.begin() + static_cast<std::ptrdiff_t>(at));
      // The item is only taken off this menu; it stays in the table, so the page can add it
      // elsewhere through the id returned here.
      return PluginAnswer{true, resources_.contains(removed) ? item_triple(removed) : nullptr};
    }
    const auto ref = args.find("item");
    const auto rid =
        ref != args.end() && ref->is_array() && !ref->empty() ? count_of((*ref)[0]) : std::nullopt;
    if (!rid) return PluginAnswer::fail("invalid menu item");
    // Takes out every occurrence, as the same item may be listed more than once. An id that is not
    // in the list changes nothing and still succeeds.
    std::erase(children, *rid);
    return PluginAnswer{};
  }
  if (op == "items" || op == "get") {
    if (auto refused = needs_container()) return refused;
    const std::string id = text_arg(args, "id");
    util::Json list = util::Json::array();
    for (const std::uint32_t child : item->children) {
      // Closed items stay listed in children, and item_triple would throw on them.
      if (!resources_.contains(child)) continue;
      if (op == "get" && std::get<MenuItem>(resources_.at(child)).node.id == id) {
        return PluginAnswer{true, item_triple(child)};
      }
      list.push_back(item_triple(child));
    }
    // For "get" this is reached only when no child matched, so the answer is null.
    return PluginAnswer{true, op == "get" ? util::Json(nullptr) : list};
  }
  MenuNode& node = item->node;
  if (op == "text") return PluginAnswer{true, node.text};
  if (op == "set_text")
    node.text = text_arg(args, "text");
  else if (op == "is_enabled")
    return PluginAnswer{true, node.enabled};
  else if (op == "set_enabled")
    node.enabled = bool_arg(args, "enabled").value_or(node.enabled);
  else if (op == "is_checked" || op == "set_checked") {
    // Asking and setting are both refused for other kinds, although each node has the checked
    // field.
    if (node.kind != "Check") return PluginAnswer::fail("a " + node.kind + " has no check mark");
    if (op == "is_checked") return PluginAnswer{true, node.checked};
    // A missing or non-boolean value keeps the current state, as it does for "set_enabled".
    node.checked = bool_arg(args, "checked").value_or(node.checked);
  } else if (op == "set_accelerator") {
    const std::string acc = text_arg(args, "accelerator");
    // An empty or missing text removes the shortcut.
    node.accelerator = acc.empty() ? std::nullopt : std::optional(acc);
  } else if (op == "set_icon") {
    item->icon = rid_arg(args, "icon");
    if (item->icon && !image(*item->icon)) return PluginAnswer::fail("resource not found");
  } else if (op == "popup") {
    if (auto refused = needs_container()) return refused;
    std::optional<std::pair<double, double>> at;
    // {"Logical": {x, y}} or {"Physical": {x, y}}; window coordinates.
    if (const auto pos = args.find("at"); pos != args.end() && pos->is_object() && !pos->empty()) {
      const auto& xy = pos->begin().value();
      double scale = 1;
      // Physical coordinates are divided by the window's scale, so x 300 at scale 1.5 becomes 200;
      // logical ones are divided by 1 and stay as they are.
      if (pos->begin().key() == "Physical") scale = shell_.window_state().scale;
      if (xy.is_object() && scale > 0)
        at = std::pair(number_arg(xy, "x") / scale, number_arg(xy, "y") / scale);
    }
    // The shell gets a copy of the menu as it is now. The callback keeps the menu's id and looks
    // it up at the click, since the entry may have moved or been closed by then; it also holds
    // this object, which must outlive the shown menu.
    shell_.popup_menu(resolve(self), at,
                      [this, self](const std::string& id) { clicked(self, id); });
  } else {
    return std::nullopt;
  }
  return PluginAnswer{};
}

// The name is checked before the operation, so each operation here, "unlisten" included, needs a
// valid event name.
std::optional<PluginAnswer> ShellOps::event_op(std::string_view op, const util::Json& args) {
  const std::string event = text_arg(args, "event");
  if (!valid_event_name(event)) {
    return PluginAnswer::fail(
        "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  }
  // Events reach the page through one function of its own, so listening needs no record here.
  if (op == "listen") return PluginAnswer{true, next_listener_++};
  if (op == "unlisten") return PluginAnswer{};
  // An event without a payload is sent with a JSON null.
  const std::string payload = util::dump_compact(args.value("payload", util::Json(nullptr)));
  if (op == "emit") {
    shell_.emit(event, payload);
    return PluginAnswer{};
  }
  if (op == "emit_to") {
    // The target is a label, or {kind, label}; only "main" (or any) has a page to reach.
    const util::Json target = args.value("target", util::Json(nullptr));
    // Accepts "main", {"kind": "Any"} and an object whose label is "main". Any other target, or
    // none, reaches nobody, and the call still succeeds.
    const bool main = (target.is_string() && target == "main") ||
                      (target.is_object() &&
                       (text_arg(target, "kind") == "Any" || text_arg(target, "label") == "main"));
    if (main) shell_.emit(event, payload);
    return PluginAnswer{};
  }
  return std::nullopt;
}

// Fixed facts about the application, mostly read from the build, the data root's identifier and
// the shell.
std::optional<PluginAnswer> ShellOps::app_op(std::string_view op, const util::Json& args) {
  if (op == "name") return PluginAnswer{true, "Quarnel"};
  if (op == "version") return PluginAnswer{true, build::kVersion};
  if (op == "identifier") return PluginAnswer{true, std::string(data_root::kIdentifier)};
  // Two names for one question; both give the version of the toolkit behind the window.
  if (op == "shell_version" || op == "tauri_version") {
    return PluginAnswer{true, shell_.toolkit_version()};
  }
  if (op == "supports_multiple_windows") return PluginAnswer{true, true};
  if (op == "bundle_type") {
    // Only an AppImage says how it was packaged.
    const char* appimage = std::getenv("APPIMAGE");
    // An APPIMAGE variable that is set but empty counts as not set, and the answer is null.
    return PluginAnswer{true, appimage && *appimage ? util::Json("appimage") : util::Json(nullptr)};
  }
  // The application events these listen for (a phone's back button) never happen here.
  if (op == "register_listener" || op == "remove_listener") {
    static_cast<void>(args);
    return PluginAnswer{};
  }
  return std::nullopt;
}

// Follows the same label rule as window_op but fails with its own text.
std::optional<PluginAnswer> ShellOps::webview_op(std::string_view op, const util::Json& args) {
  if (const auto label = args.find("label");
      label != args.end() && label->is_string() && label->get<std::string>() != "main") {
    return PluginAnswer::fail("webview not found");
  }
  if (op == "get_all_webviews") {
    return PluginAnswer{true, util::Json::array({{{"label", "main"}, {"windowLabel", "main"}}})};
  }
  // The web view fills the window's client area.
  if (op == "webview_position") return PluginAnswer{true, position(0, 0)};
  if (op == "webview_size") {
    const Rect inner = shell_.window_state().inner;
    return PluginAnswer{true, size(inner.width, inner.height)};
  }
  if (op == "internal_toggle_devtools") {
    // The shell returns a text only when it could not do it, and that text is passed on to the
    // page.
    if (auto failed = shell_.toggle_devtools()) return PluginAnswer::fail(*failed);
    return PluginAnswer{};
  }
  return std::nullopt;
}

// Applies the members present in options and leaves the other fields alone, which lets creation
// and every setter share it. Returns the reason on failure, when earlier fields may already be
// changed, so callers pass a new tray or a copy.
std::optional<std::string> ShellOps::tray_options(TrayIcon& tray, const util::Json& options) {
  // Reads one reference to another resource. An absent member keeps the slot, null clears it, and
  // an id must name an entry of the right type: an image for the icon, a menu item for the menu.
  auto optional_rid = [&](const char* name, std::optional<std::uint32_t>& slot,
                          bool menu) -> std::optional<std::string> {
    const auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    if (it->is_null()) {
      slot.reset();
      return std::nullopt;
    }
    // An image by its id; a menu as [id, kind].
    const auto rid = count_of(menu && it->is_array() && !it->empty() ? (*it)[0] : *it);
    const auto found = rid ? resources_.find(static_cast<std::uint32_t>(*rid)) : resources_.end();
    const bool fits =
        found != resources_.end() && (menu ? std::holds_alternative<MenuItem>(found->second)
                                           : std::holds_alternative<RgbaImage>(found->second));
    if (!fits) return "resource not found";
    slot = static_cast<std::uint32_t>(*rid);
    return std::nullopt;
  };
  if (auto failed = optional_rid("icon", tray.icon, false)) return failed;
  if (auto failed = optional_rid("menu", tray.menu, true)) return failed;
  // Asks only whether the member is there, so a null tooltip reads as empty text and clears the
  // old one.
  if (options.contains("tooltip")) tray.tooltip = text_arg(options, "tooltip");
  if (options.contains("title")) tray.title = text_arg(options, "title");
  if (auto visible = bool_arg(options, "visible")) tray.visible = *visible;
  if (options.contains("tempDirPath") || options.contains("path")) {
    // When both names are given, "path" wins; an empty text clears the folder.
    const std::string dir = text_arg(options, options.contains("path") ? "path" : "tempDirPath");
    tray.temp_dir = dir.empty() ? std::nullopt : std::optional(dir);
  }
  // Different calls use different names for the same switch. If several are given, the last one in
  // the list wins, and a value that is not a boolean changes nothing.
  for (const char* name : {"iconAsTemplate", "asTemplate"}) {
    if (auto on = bool_arg(options, name)) tray.icon_as_template = *on;
  }
  for (const char* name : {"menuOnLeftClick", "showMenuOnLeftClick", "onLeft"}) {
    if (auto on = bool_arg(options, name)) tray.menu_on_left_click = *on;
  }
  return std::nullopt;
}

// Hands the whole tray to the shell, whether it is new or one setting changed. The id must name a
// tray in the table. Returns the shell's error text, or nothing when it worked.
std::optional<std::string> ShellOps::show(std::uint32_t rid) {
  const auto& tray = std::get<TrayIcon>(resources_.at(rid));
  PageTray shown{tray.id, std::nullopt, std::nullopt, tray.tooltip, tray.title, tray.visible, {}};
  if (tray.icon) shown.icon = *image(*tray.icon);
  if (tray.menu && resources_.contains(*tray.menu)) {
    shown.menu = resolve(*tray.menu);
    // Captures the menu's id by value, so a click falls back to the handler of the menu shown here
    // even if the tray is given another one later.
    shown.chosen = [this, menu = *tray.menu](const std::string& id) { clicked(menu, id); };
  }
  return shell_.show_tray(shown);
}

std::optional<PluginAnswer> ShellOps::tray_op(std::string_view op, const util::Json& args) {
  // Searches by text id among the trays only, so an image or menu item cannot match.
  auto find_id = [this](const std::string& id) -> std::optional<std::uint32_t> {
    for (const auto& [rid, resource] : resources_) {
      const auto* tray = std::get_if<TrayIcon>(&resource);
      if (tray && tray->id == id) return rid;
    }
    return std::nullopt;
  };
  if (op == "new") {
    const util::Json& options = plugin_options(args);
    TrayIcon tray;
    tray.id = text_arg(options, "id");
    if (tray.id.empty()) tray.id = fmt::format("quarnel-page-tray-{}", next_item_id_++);
    // The application's own icon keeps its id; the page cannot take it over or remove it.
    if (tray.id == kTrayIconId) return PluginAnswer::fail("the tray id " + tray.id + " is taken");
    if (find_id(tray.id)) return PluginAnswer::fail("the tray id " + tray.id + " is taken");
    if (auto failed = tray_options(tray, options)) return PluginAnswer::fail(*failed);
    // Copied before the tray is moved into the table, because the answer needs it.
    const std::string id = tray.id;
    const std::uint32_t rid = add(std::move(tray));
    // show reads the tray from the table, so it is stored first and taken out again if the shell
    // cannot show it; the page then has no id for a tray that was not made.
    if (auto failed = show(rid)) {
      resources_.erase(rid);
      return PluginAnswer::fail(*failed);
    }
    return PluginAnswer{true, util::Json::array({rid, id})};
  }
  if (op == "get_by_id") {
    const auto rid = find_id(text_arg(args, "id"));
    return PluginAnswer{true, rid ? util::Json(*rid) : util::Json(nullptr)};
  }
  if (op == "remove_by_id") {
    const std::string id = text_arg(args, "id");
    // An unknown id is not a failure. The application's own icon is not in this table, so its id
    // finds nothing and the icon stays.
    if (const auto rid = find_id(id)) {
      shell_.remove_tray(id);
      resources_.erase(*rid);
    }
    return PluginAnswer{};
  }

  // Each setter names its one member the way the options do.
  static constexpr std::pair<std::string_view, const char*> kSetters[] = {
      {"set_icon", "icon"},
      {"set_menu", "menu"},
      {"set_tooltip", "tooltip"},
      {"set_title", "title"},
      {"set_visible", "visible"},
      {"set_temp_dir_path", "path"},
      {"set_icon_as_template", "asTemplate"},
      {"set_show_menu_on_left_click", "onLeft"},
  };
  // The setters are turned into a small options object, so they follow the same reading and
  // checking as "new".
  util::Json options = util::Json::object();
  if (op == "set_icon_with_as_template") {
    options["icon"] = args.value("icon", util::Json(nullptr));
    options["asTemplate"] = args.value("asTemplate", util::Json(false));
  } else {
    const auto setter = std::find_if(std::begin(kSetters), std::end(kSetters),
                                     [op](const auto& s) { return s.first == op; });
    if (setter == std::end(kSetters)) return std::nullopt;
    // A missing value is passed as null: it clears the icon or menu, empties a text, and leaves a
    // switch as it was.
    options[setter->second] = args.value(setter->second, util::Json(nullptr));
  }
  const auto rid = rid_arg(args);
  const auto it = rid ? resources_.find(*rid) : resources_.end();
  auto* tray = it == resources_.end() ? nullptr : std::get_if<TrayIcon>(&it->second);
  if (!tray) return PluginAnswer::fail("resource not found");
  // Changed on a copy, so an option that is refused leaves the stored tray as it was.
  TrayIcon changed = *tray;
  if (auto failed = tray_options(changed, options)) return PluginAnswer::fail(*failed);
  *tray = std::move(changed);
  if (auto failed = show(*rid)) return PluginAnswer::fail(*failed);
  return PluginAnswer{};
}

}  // namespace quarnel::app
