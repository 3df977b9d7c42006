/*
 * Turns named page requests into work on the calling window, the application, the system's opener
 * and the chooser. The operations check their arguments first, act, and then settle the call's
 * reply with JSON text or an error. Bad arguments throw before anything has changed. The chooser
 * alone replies later, from a callback, so it keeps its own hold on the reply.
 */
#include "platform/plugins.h"

#include <array>
#include <string_view>

#include "platform/folder_dialog.h"
#include "platform/opener.h"

namespace talvora::platform {

namespace {

// JSON text, not a C++ null: replies carry serialised JSON, as with "true" and "false" below.
constexpr const char* kNull = "null";

// The events a page may listen to; the shell sends no other.
constexpr std::array<std::string_view, 2> kPageEvents = {"resized", "updater://progress"};
// The one event a page sends to the shell: the colour its window's frame is to take.
constexpr std::string_view kFrameColourEvent = "frame-colour";

// A window operation that answers null once it has run.
std::pair<std::string, Operation> window_operation(std::string name,
                                                   void (WebWindow::*run)()) {
  return {std::move(name), [run](PageCall& call) {
            (call.window.*run)();
            call.reply->succeed(kNull);
          }};
}

void answer(Responder& reply, const Status& status) {
  if (status) {
    reply.succeed(kNull);
  } else {
    reply.fail(status.error());
  }
}

// A missing key and a value of another type get the same message. The reply stays unsettled here;
// the exception ends the operation.
std::string string_arg(const PageCall& call, const char* key) {
  auto it = call.args.find(key);
  if (it == call.args.end() || !it->is_string()) {
    throw std::invalid_argument(std::string("\"") + key + "\" must be a string");
  }
  return it->get<std::string>();
}

// Limits what the page can add to the window's listener counts: "resized" comes back unchanged,
// while "moved" throws.
std::string event_arg(const PageCall& call) {
  std::string event = string_arg(call, "event");
  for (std::string_view known : kPageEvents) {
    if (event == known) return event;
  }
  throw std::invalid_argument("unknown event " + event);
}

}  // namespace

Plugin core_operations() {
  Plugin plugin{"core", {}, nullptr};
  plugin.operations = {
      window_operation("plugin:window|minimize", &WebWindow::minimize),
      window_operation("plugin:window|toggle_maximize", &WebWindow::toggle_maximize),
      window_operation("plugin:window|close", &WebWindow::close),
      window_operation("plugin:window|start_dragging", &WebWindow::start_dragging),
      {"plugin:window|is_maximized",
       [](PageCall& call) { call.reply->succeed(call.window.is_maximized() ? "true" : "false"); }},
      {"plugin:event|listen",
       [](PageCall& call) {
         // The window counts listeners by event name, so two listens need two unlistens before its
         // events stop.
         call.window.listen_page_event(event_arg(call));
         call.reply->succeed(kNull);
       }},
      {"plugin:event|emit",
       [](PageCall& call) {
         if (std::string event = string_arg(call, "event"); event != kFrameColourEvent) {
           throw std::invalid_argument("unknown event " + event);
         }
         auto payload = call.args.find("payload");
         GdkRGBA colour{};
         // The order matters: the iterator is tested before it is dereferenced, and the type
         // before get_ref, which throws on anything but a string.
         if (payload == call.args.end() || !payload->is_string() ||
             !gdk_rgba_parse(&colour, payload->get_ref<const std::string&>().c_str())) {
           throw std::invalid_argument("\"payload\" must be a CSS colour");
         }
         // The window forces alpha to 1, so "rgba(0,0,0,0.5)" paints solid black.
         call.window.set_frame_colour(colour);
         call.reply->succeed(kNull);
       }},
      {"plugin:event|unlisten",
       [](PageCall& call) {
         call.window.unlisten_page_event(event_arg(call));
         call.reply->succeed(kNull);
       }},
  };
  return plugin;
}

Plugin single_instance_plugin(std::function<void(Application&)> on_second) {
  // Adds no page operations; the callback is kept in the closure until the application is handed
  // in.
  return Plugin{"single-instance", {}, [on_second = std::move(on_second)](Application& app) {
                  app.enable_single_instance(on_second);
                }};
}

Plugin process_plugin() {
  return Plugin{"process",
                {{"plugin:process|restart",
                  [](PageCall& call) { answer(*call.reply, call.app.restart()); }}},
                nullptr};
}

Plugin opener_plugin() {
  return Plugin{"opener",
                {{"plugin:opener|open_url",
                  [](PageCall& call) {
                    // The temporary string lives until the whole expression ends, so the
                    // string_view taken from it stays valid during the call. A refused address
                    // reaches the page as the Status error.
                    answer(*call.reply, open_url(call.window.gtk_window(), string_arg(call, "url")));
                  }}},
                nullptr};
}

Plugin dialog_plugin(std::function<void(Application&, const std::string& folder)> on_folder) {
  return Plugin{
      "dialog",
      {{"plugin:dialog|open",
        [on_folder = std::move(on_folder)](PageCall& call) {
          ChooserOptions options;
          // A page that leaves the key out gets a file chooser, although ChooserOptions itself
          // defaults to folders. A value of the wrong type makes value() throw, and no chooser
          // appears.
          options.directory = call.args.value("directory", false);
          options.title = call.args.value("title", std::string());
          options.start = call.args.value("defaultPath", std::string());
          // The answer comes asynchronously, so the callback captures copies and the application's
          // address rather than the PageCall.
          choose_path(call.window.gtk_window(), options,
                      [reply = call.reply, app = &call.app, directory = options.directory,
                       on_folder](std::optional<std::string> chosen) {
                        // Heard before the page has the answer, so that the page's next
                        // request can already rely on it.
                        if (chosen && directory && on_folder) on_folder(*app, *chosen);
                        // Dumping quotes and escapes the path: /tmp/a"b becomes "/tmp/a\"b". Bytes
                        // that are not UTF-8 turn into replacement characters, where a strict dump
                        // would throw; on_folder gets the path as chosen.
                        reply->succeed(chosen ? nlohmann::json(*chosen).dump(
                                                   -1, ' ', false,
                                                   nlohmann::json::error_handler_t::replace)
                                             : kNull);
                      });
        }}},
      nullptr};
}

}  // namespace talvora::platform
