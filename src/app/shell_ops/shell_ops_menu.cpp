/*
 * Builds menus from the page's options, edits them and shows them as pop-ups. An item is a
 * resource that holds its own MenuNode and the resource numbers of its children, so one item can
 * sit in several menus and a menu can even contain itself. new_item and item_ref call each other
 * to build nested options. A pop-up gets a plain tree copied out by resolve, and the user's choice
 * comes back later through clicked, which finds a channel and emits a numbered frame to it.
 */
#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "app/shell_ops/shell_ops.hpp"
#include "app/shell_ops/shell_ops_args.hpp"
#include "ipc/channel.hpp"

// The menu area: menus and their items as resources, shown as pop-ups, their clicks sent to the
// page's channels.
namespace quarnel::app {

using namespace shell_args;

namespace {

// The shown menu counts as depth 0, so a node at depth 16 is still drawn but without its own
// items.
constexpr int kMaxMenuDepth = 16;

// The kind can come straight from the page, so new_item checks it here before building anything.
bool menu_kind(std::string_view kind) {
  for (std::string_view k : {"Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined"})
    if (k == kind) return true;
  return false;
}

// The kinds whose children are read, edited or shown; the other kinds refuse those operations.
bool container(std::string_view kind) { return kind == "Menu" || kind == "Submenu"; }

// The kind an item given by its options has, as the page's menu module infers it.
std::string inferred_kind(const util::Json& options) {
  // The order decides when several members are present: {"checked": true, "icon": 3} is a Check,
  // and "item" wins over all the others.
  if (options.contains("item")) return "Predefined";
  if (options.contains("items")) return "Submenu";
  if (options.contains("checked")) return "Check";
  if (options.contains("icon")) return "Icon";
  return "MenuItem";
}

}  // namespace

// Gives null both for an unknown number and for a resource of another type, so an image's number
// is never taken for a menu item. The pointer leads into resources_ and has to be fetched again
// after items are added.
ShellOps::MenuItem* ShellOps::menu_item(const util::Json& args, const char* member) {
  const auto rid = rid_arg(args, member);
  if (!rid) return nullptr;
  const auto it = resources_.find(*rid);
  return it == resources_.end() ? nullptr : std::get_if<MenuItem>(&it->second);
}

// Accepts two forms: an options object, which is built into a new item at once, or a [rid, kind]
// pair naming an existing one. Only the number of the pair is used; the stored item knows its own
// kind. On nullopt, failure holds the text for the page.
std::optional<std::uint32_t> ShellOps::item_ref(const util::Json& ref, std::string* failure) {
  if (ref.is_object()) return new_item(inferred_kind(ref), ref, failure);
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

// Fills an item from its options and stores it as the last step, after its children, so a refused
// item never gets a resource number itself. On nullopt, failure says why.
std::optional<std::uint32_t> ShellOps::new_item(std::string kind, const util::Json& options,
                                                std::string* failure) {
  if (!menu_kind(kind)) {
    *failure = "unknown menu item kind " + kind;
    return std::nullopt;
  }
  MenuItem item;
  item.node.kind = kind;
  item.node.id = text_arg(options, "id");
  // Clicks and the "get" operation find items by id, so an item without one gets a numbered id
  // from the counter.
  if (item.node.id.empty()) item.node.id = fmt::format("quarnel-menu-{}", next_item_id_++);
  item.node.text = text_arg(options, "text");
  item.node.enabled = bool_arg(options, "enabled").value_or(true);
  item.node.checked = bool_arg(options, "checked").value_or(false);
  if (auto acc = text_arg(options, "accelerator"); !acc.empty()) item.node.accelerator = acc;
  if (kind == "Predefined") {
    // "Copy", or {"About": {...}} for the ones that carry settings.
    const auto it = options.find("item");
    if (it != options.end() && it->is_string()) item.node.predefined = it->get<std::string>();
    // The object form must have exactly one member, whose key is the name: {"About": {...}} gives
    // "About". Other shapes leave the name empty and are refused below.
    if (it != options.end() && it->is_object() && it->size() == 1) {
      item.node.predefined = it->begin().key();
    }
    if (item.node.predefined.empty()) {
      *failure = "invalid predefined menu item";
      return std::nullopt;
    }
    // The name doubles as the label, so a bare {"item": "Copy"} is shown as "Copy".
    if (item.node.text.empty()) item.node.text = item.node.predefined;
  }
  // Only text with the channel prefix is kept, as clicked later emits to this name; other handlers
  // are ignored without an error.
  if (const auto handler = text_arg(options, "handler"); handler.starts_with(ipc::kChannelPrefix)) {
    item.channel = handler;
  }
  // An "items" member on another kind is ignored. The first child that fails ends the build with
  // that child's failure text.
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

// The [rid, id, kind] form in which the page receives items. The number must belong to a menu
// item, since at and get throw otherwise; callers first check that the resource still exists.
util::Json ShellOps::item_triple(std::uint32_t rid) const {
  const auto& item = std::get<MenuItem>(resources_.at(rid));
  return util::Json::array({rid, item.node.id, item.node.kind});
}

// Copies the item and everything below it into a tree of values, so the shell needs no access to
// the resources and later edits do not change a menu already handed over.
MenuNode ShellOps::resolve(std::uint32_t rid, int depth) const {
  const auto it = resources_.find(rid);
  if (it == resources_.end() || !std::holds_alternative<MenuItem>(it->second)) return {};
  const auto& item = std::get<MenuItem>(it->second);
  MenuNode node = item.node;
  // A menu that holds itself (directly or further down) is drawn only so deep.
  if (depth < kMaxMenuDepth) {
    for (const std::uint32_t child : item.children) {
      // Closing a resource does not remove its number from the menus that list it, so closed
      // children are skipped here.
      if (resources_.contains(child)) node.items.push_back(resolve(child, depth + 1));
    }
  }
  return node;
}

// Runs when the user chooses an item, possibly long after popup has answered. Both the item and
// the shown menu are therefore looked up anew, and a click for which no channel is found is
// dropped.
void ShellOps::clicked(std::uint32_t root, const std::string& id) {
  // The chosen item's own handler, else the one of the menu that was shown.
  std::optional<std::string> channel;
  // Items are matched by id alone over all resources, not just those below the shown menu. The
  // loop does not stop at a match, so among several items with the same id the last one visited
  // that has a channel is used.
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
  // Each channel counts its own frames from 0, so the first click on a channel carries index 0 and
  // the next one index 1, whichever items were chosen.
  const std::uint32_t index = channel_index_[*channel]++;
  shell_.emit(*channel, util::dump_compact(ipc::channel_frame(index, id)));
}

std::optional<PluginAnswer> ShellOps::menu_op(std::string_view op, const util::Json& args) {
  std::string failure;
  if (op == "new" || op == "create_default") {
    // Copied because the handler may be written into it below; anything but an object counts as no
    // options.
    util::Json options = args.contains("options") && args["options"].is_object()
                             ? args["options"]
                             : util::Json::object();
    std::string kind = text_arg(args, "kind");
    if (op == "create_default") {
      // What an editable page needs: the edit commands, and the window's own.
      kind = "Menu";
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
    // The handler arrives beside the options, but new_item reads it from inside them.
    if (const auto handler = text_arg(args, "handler"); !handler.empty()) {
      options["handler"] = handler;
    }
    const auto rid = new_item(kind, options, &failure);
    if (!rid) return PluginAnswer::fail(failure);
    // The id goes back with the number because it may have been generated.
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
  // Checked before the resource lookup, so an unknown operation is reported as not handled even
  // when the call names no valid resource.
  if (std::find(std::begin(kItemOps), std::end(kItemOps), op) == std::end(kItemOps)) {
    return std::nullopt;
  }
  MenuItem* item = menu_item(args);
  if (!item) return PluginAnswer::fail("resource not found");
  // Cannot be empty here, as menu_item has just read the same number.
  const std::uint32_t self = *rid_arg(args);
  auto needs_container = [&]() -> std::optional<PluginAnswer> {
    if (container(item->node.kind)) return std::nullopt;
    return PluginAnswer::fail("a " + item->node.kind + " holds no items");
  };
  if (op == "append" || op == "prepend" || op == "insert") {
    if (auto refused = needs_container()) return refused;
    // A bare pair such as [5, "MenuItem"] is told from a list by its leading number, and a bare
    // options object by not being an array; both are wrapped into a list of one.
    util::Json refs = args.value("items", util::Json::array());
    // One item may come bare.
    if (!refs.is_array() || (refs.size() == 2 && refs[0].is_number())) {
      refs = util::Json::array({refs});
    }
    // All references are resolved before the menu changes, so one bad reference leaves its list of
    // children as it was.
    std::vector<std::uint32_t> added;
    for (const auto& ref : refs) {
      const auto child = item_ref(ref, &failure);
      if (!child) return PluginAnswer::fail(failure);
      added.push_back(*child);
    }
    item = menu_item(args);  // the table may have grown
    auto& children = item->children;
    // Append starts at the end and prepend at 0. The new items go in as one block, so prepending
    // [a, b] to [c] gives [a, b, c].
    std::size_t at = op == "append" ? children.size() : 0;
    if (op == "insert")
      at = std::min<std::size_t>(rid_arg(args, "position").value_or(0), children.size());
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
    return PluginAnswer{};
  }
  if (op == "remove" || op == "remove_at") {
    if (auto refused = needs_container()) return refused;
    auto& children = item->children;
    if (op == "remove_at") {
      const std::size_t at = rid_arg(args, "position").value_or(0);
      // A position past the end is answered with null, not refused.
      if (at >= children.size()) return PluginAnswer{true, nullptr};
      const std::uint32_t removed = children[at];
      children.erase(children.begin() + static_cast<std::ptrdiff_t>(at));
      // Only the menu's entry is dropped; the item remains a resource that can be added again. If
      // it was closed earlier, there is nothing left to describe and the answer is null.
      return PluginAnswer{true, resources_.contains(removed) ? item_triple(removed) : nullptr};
    }
    const auto ref = args.find("item");
    const auto rid =
        ref != args.end() && ref->is_array() && !ref->empty() ? count_of((*ref)[0]) : std::nullopt;
    if (!rid) return PluginAnswer::fail("invalid menu item");
    // Removes every occurrence of the item in this menu, and succeeds even if there was none.
    std::erase(children, *rid);
    return PluginAnswer{};
  }
  if (op == "items" || op == "get") {
    if (auto refused = needs_container()) return refused;
    const std::string id = text_arg(args, "id");
    util::Json list = util::Json::array();
    for (const std::uint32_t child : item->children) {
      if (!resources_.contains(child)) continue;
      // Only direct children are searched, and the first one with the id is returned.
      if (op == "get" && std::get<MenuItem>(resources_.at(child)).node.id == id) {
        return PluginAnswer{true, item_triple(child)};
      }
      list.push_back(item_triple(child));
    }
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
    if (node.kind != "Check") return PluginAnswer::fail("a " + node.kind + " has no check mark");
    if (op == "is_checked") return PluginAnswer{true, node.checked};
    // A missing or mistyped flag leaves the state as it is.
    node.checked = bool_arg(args, "checked").value_or(node.checked);
  } else if (op == "set_accelerator") {
    const std::string acc = text_arg(args, "accelerator");
    // Empty or missing text clears the shortcut.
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
      // Physical pixels are divided by the window's scale: x 40 at scale 2 becomes 20. Logical
      // coordinates keep the scale of 1.
      if (pos->begin().key() == "Physical") scale = shell_.window_state().scale;
      if (xy.is_object() && scale > 0)
        at = std::pair(number_arg(xy, "x") / scale, number_arg(xy, "y") / scale);
    }
    // The callback keeps the menu's number and not the item pointer, since the resource may have
    // moved or been closed by the time of the click. It also keeps this, so the ShellOps must
    // outlive the shown menu.
    shell_.popup_menu(resolve(self), at,
                      [this, self](const std::string& id) { clicked(self, id); });
  } else {
    return std::nullopt;
  }
  return PluginAnswer{};
}

}  // namespace quarnel::app
