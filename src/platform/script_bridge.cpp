/*
 * Carries string messages from the page to a callback and each answer back to the page's promise.
 * A posted message enters through on_message, which wraps the engine's reply in a WebKitResponder
 * and hands both to the callback. The responder's first answer becomes a PendingAnswer, which
 * deliver_answer settles on the main context and free_answer then releases.
 * create_bridge_content_manager wires the script, the signal and the handler together.
 */
#include "platform/script_bridge.h"

#include <atomic>

#include "platform/gobject_ptr.h"

namespace talvora::platform {

namespace {

// One answer on its way to the main thread; owns the engine's reply and the value context.
struct PendingAnswer {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  bool ok;
  std::string text;
};

gboolean deliver_answer(gpointer data) {
  auto* answer = static_cast<PendingAnswer*>(data);
  if (answer->ok) {
    // The page's bridge script parses the JSON text itself, so every answer crosses as a string.
    JSCValue* value = jsc_value_new_string(answer->context, answer->text.c_str());
    webkit_script_message_reply_return_value(answer->reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(answer->reply, answer->text.c_str());
  }
  return G_SOURCE_REMOVE;
}

void free_answer(gpointer data) {
  auto* answer = static_cast<PendingAnswer*>(data);
  webkit_script_message_reply_unref(answer->reply);
  g_object_unref(answer->context);
  delete answer;
}

class WebKitResponder final : public Responder {
 public:
  WebKitResponder(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}

  // A request that is dropped unanswered still settles the page's promise.
  ~WebKitResponder() override { send(false, "the request ended without an answer"); }

  void succeed(std::string json) override { send(true, std::move(json)); }
  void fail(std::string error) override { send(false, std::move(error)); }

 private:
  void send(bool ok, std::string text) {
    // The atomic exchange lets the first caller through, whatever its thread: after succeed, a
    // later fail or the destructor finds true and leaves. It also guards ownership, because the
    // two references can be handed over just once.
    if (answered_.exchange(true)) return;
    auto* answer = new PendingAnswer{reply_, context_, ok, std::move(text)};
    // A null context means the default one. The call may run at once on the thread that owns that
    // context and otherwise waits as a source in its loop; free_answer runs afterwards in either
    // case.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, deliver_answer, answer, free_answer);
  }

  WebKitScriptMessageReply* reply_;  // handed to the pending answer when it is sent
  JSCContext* context_;
  std::atomic<bool> answered_{false};
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& callback = *static_cast<BridgeCallback*>(data);
  std::optional<std::string> text;
  if (jsc_value_is_string(value)) {
    GCharPtr chars(jsc_value_to_string(value));
    text = chars.get();
  }
  callback(std::move(text),
           std::make_shared<WebKitResponder>(reply, jsc_value_get_context(value)));
  return TRUE;  // the reply is kept and answered later
}

}  // namespace

WebKitUserContentManager* create_bridge_content_manager(std::string_view script,
                                                        std::string_view scheme,
                                                        BridgeCallback callback) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  std::string allow = std::string(scheme) + "://*/*";
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  // The view need not end in a null byte, which the C interface requires, so it is copied first.
  std::string source(script);
  WebKitUserScript* user_script = webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, user_script);
  webkit_user_script_unref(user_script);

  auto* state = new BridgeCallback(std::move(callback));
  std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandlerName;
  // The signal is connected before the handler is registered, so no message can arrive with nobody
  // listening. The closure owns the callback and deletes it when the connection goes.
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(on_message), state,
      [](gpointer data, GClosure*) { delete static_cast<BridgeCallback*>(data); },
      GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, kBridgeHandlerName, nullptr);
  return manager;
}

}  // namespace talvora::platform
