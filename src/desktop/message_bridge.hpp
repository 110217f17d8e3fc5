#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "util/json.hpp"

namespace quarnel::ipc {
class Invoker;
class EventHub;
}  // namespace quarnel::ipc

// The page's line to the back end in the desktop window: its invokes arrive at a WebKit
// script-message handler and are answered through the reply; the hub's events go into the page
// with `evaluate_javascript`. No network listener is involved.
namespace quarnel::desktop {

// A shell operation of the page ("<area>|<operation>", already checked against the grants),
// run on the UI thread: whether it succeeded, and its value or the rejection text.
using PageOperation =
    std::function<std::pair<bool, util::Json>(std::string_view key, const util::Json& args)>;

class MessageBridge {
 public:
  // Commands go to `invoker`; the page's shell operations to `plugin`, its dialogs to `dialog`.
  MessageBridge(ipc::Invoker& invoker, ipc::EventHub& hub, PageOperation plugin,
                PageOperation dialog);
  ~MessageBridge();
  MessageBridge(const MessageBridge&) = delete;
  MessageBridge& operator=(const MessageBridge&) = delete;

  // Registers the message handler on `content`, and the script that gives our own pages the key
  // their messages must carry.
  void attach(WebKitUserContentManager* content);
  // The view showing the page; set before it loads anything.
  void set_view(WebKitWebView* view) { view_ = view; }
  // From now until `stop_events`, the hub's events reach the page.
  void start_events();
  void stop_events();
  // Hands one event to the page now; on the UI thread.
  void deliver(std::string_view event, const std::string& payload_json);

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer data);
  void evaluate(const std::string& script);

  ipc::Invoker& invoker_;
  ipc::EventHub& hub_;
  PageOperation plugin_;
  PageOperation dialog_;
  WebKitWebView* view_ = nullptr;
  std::uint64_t subscription_ = 0;
  // A fresh key for the page's start-up script; a message without it reaches no command.
  const std::string page_key_;
};

}  // namespace quarnel::desktop
