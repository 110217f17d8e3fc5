/*
 * Carries page messages to the back end and sends answers and hub events back into the page.
 * `on_message` parses a message, checks its key together with the view's address, then routes it:
 * names under the plugin prefix go to the dialog or plugin callback, other names to the invoker,
 * and replies return through one `answer` closure. Events travel the other way, through
 * `event_script` and `evaluate`. `attach` and `set_view` must come before the page loads, because
 * the key script is injected at document start and `on_message` reads `view_`.
 */
#include "desktop/message_bridge.hpp"

#include <exception>

#include "app/shell_ops/permissions.hpp"
#include "desktop/main_loop.hpp"
#include "ipc/event_hub.hpp"
#include "ipc/invoke.hpp"
#include "util/hex.hpp"

namespace quarnel::desktop {

namespace {

constexpr const char* kHandler = "quarnel_ipc";

// A page's arguments of an unexpected shape fail the call, never the window's event loop.
template <class F>
std::pair<bool, util::Json> guarded(F run) {
  try {
    return run();
  } catch (const std::exception& e) {
    return {false, util::Json(std::string("invalid arguments: ") + e.what())};
  }
}

// The script that hands one event to the page's listener, if it has one yet.
std::string event_script(std::string_view event, const std::string& payload_json) {
  return "globalThis.__quarnel_event && globalThis.__quarnel_event(" +
         util::dump_compact(util::Json(std::string(event))) + "," + payload_json + ")";
}

}  // namespace

MessageBridge::MessageBridge(ipc::Invoker& invoker, ipc::EventHub& hub, PageOperation plugin,
                             PageOperation dialog)
    : invoker_(invoker),
      hub_(hub),
      plugin_(std::move(plugin)),
      dialog_(std::move(dialog)),
      page_key_(util::random_hex(16).value_or("")) {}

MessageBridge::~MessageBridge() { stop_events(); }

void MessageBridge::attach(WebKitUserContentManager* content) {
  const std::string signal = std::string("script-message-with-reply-received::") + kHandler;
  // Connected before the handler is registered, so no message can arrive while nobody listens. The
  // signal detail must equal the registered name, hence the shared `kHandler`.
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler,
                                                                         nullptr);
  // The key goes to our own pages only, before any of their scripts runs.
  const std::string key_script =
      "Object.defineProperty(globalThis, '__quarnel_ipc_key', {value: '" + page_key_ +
      "', writable: false, configurable: false});";
  // WebKit reads this allow list up to the null entry, so the terminator has to stay last.
  const char* const own_pages[] = {"quarnel://localhost/*", nullptr};
  WebKitUserScript* key =
      webkit_user_script_new(key_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
  webkit_user_content_manager_add_script(content, key);
  // The content manager holds its own reference to the script; this drops ours.
  webkit_user_script_unref(key);
}

void MessageBridge::start_events() {
  subscription_ = hub_.subscribe([this](std::string_view event, const std::string& payload) {
    // The script is built as an owned string here, because `event` and `payload` are only borrowed
    // for the call while the posted closure may run later.
    const std::string script = event_script(event, payload);
    post([this, script] { evaluate(script); });
  });
}

void MessageBridge::stop_events() {
  // Zero stands for no subscription, so a second stop, or the destructor after an explicit stop,
  // does nothing.
  if (subscription_) hub_.unsubscribe(subscription_);
  subscription_ = 0;
}

void MessageBridge::deliver(std::string_view event, const std::string& payload_json) {
  evaluate(event_script(event, payload_json));
}

void MessageBridge::evaluate(const std::string& script) {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

gboolean MessageBridge::on_message(WebKitUserContentManager*, JSCValue* message,
                                   WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<MessageBridge*>(data);
  char* text = jsc_value_to_json(message, 0);
  util::Json parsed;
  try {
    // A null text is parsed as JSON null, which is not an object and therefore gets the malformed
    // answer too.
    parsed = util::parse_json(text ? text : "null");
  } catch (const std::exception&) {
    parsed = nullptr;  // answered as a malformed message below
  }
  g_free(text);
  // Keeps the reply alive past this handler, since a command may answer after it has returned.
  webkit_script_message_reply_ref(reply);
  // The answer must be a value of the page's own script context.
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  // Must run exactly once per message: each run drops the references taken on the reply and the
  // context. It goes through `post` so that WebKit objects are touched on the UI thread even when
  // a command answers from another one.
  auto answer = [reply, context](bool ok, std::string value_json) {
    post([reply, context, ok, value = std::move(value_json)] {
      // `value` is spliced in as ready JSON, so callers pass dumped text: true with `5` gives
      // `{"ok":true,"value":5}`.
      const std::string json =
          std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"value\":" + value + "}";
      JSCValue* value_js = jsc_value_new_from_json(context, json.c_str());
      webkit_script_message_reply_return_value(reply, value_js);
      g_object_unref(value_js);
      g_object_unref(context);
      webkit_script_message_reply_unref(reply);
    });
  };
  if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) {
    answer(false, util::dump_compact(util::Json("Malformed message")));
    return TRUE;
  }
  const char* uri = webkit_web_view_get_uri(self->view_);
  const util::Json* key = parsed.contains("key") ? &parsed["key"] : nullptr;
  if (auto refused = app::refuse_page_message(
          uri ? uri : "", key && key->is_string() ? key->get_ref<const std::string&>() : "",
          self->page_key_)) {
    answer(false, util::dump_compact(util::Json(*refused)));
    return TRUE;
  }
  const std::string command = parsed["cmd"].get<std::string>();
  util::Json args = parsed.value("args", util::Json::object());
  if (command.starts_with(app::kPluginPrefix)) {
    if (auto refused = app::refuse_plugin_command(command, "main", true)) {
      answer(false, util::dump_compact(util::Json(*refused)));
    } else {
      // Only the prefix is cut off, so the callbacks see the "area|operation" part, such as
      // "dialog|open".
      const std::string key = command.substr(app::kPluginPrefix.size());
      if (key.starts_with("dialog|")) {
        // A dialog runs its own loop; it starts once this handler has returned.
        post([self, key, args, answer] {
          auto [ok, value] = guarded([&] { return self->dialog_(key, args); });
          answer(ok, util::dump_compact(value));
        });
      } else {
        auto [ok, value] = guarded([&] { return self->plugin_(key, args); });
        answer(ok, util::dump_compact(value));
      }
    }
    return TRUE;
  }
  const bool found = self->invoker_.invoke(
      command, std::move(args), [answer](ipc::Answer a) { answer(a.ok, std::move(a.json)); });
  if (!found) answer(false, util::dump_compact(util::Json(ipc::command_not_found(command))));
  return TRUE;
}

}  // namespace quarnel::desktop
