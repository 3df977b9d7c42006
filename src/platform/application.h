// The desktop shell around the web view, over GTK 3 and WebKitGTK 4.1.
//
// An AppBuilder collects the plug-ins (sets of the shell's own operations that the page may
// call), the set-up hook, the window-event handler and the command handler; build() turns it
// into an Application: it opens the display, registers the single-instance name on the
// session bus and tells a second process to hand over. run() then creates the main window once
// the main loop is ready, runs the set-up hook and serves the page until the loop ends.
//
// Every page call arrives on the main thread. A name starting with "plugin:" is a shell
// operation: checked against the permission check first, then run by its plug-in; anything
// else goes to the command handler. Only a window's page at the app's own origin is answered.
//
// Thread safety: everything here is for the main thread, except that Responders may be
// answered from any thread.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/web_context.h"
#include "platform/web_window.h"
#include "records/result.h"
#include "shell/commands/command_layer.h"

namespace talvora::platform {

class Application;

// One page call to a shell operation or command.
struct PageCall {
  Application& app;
  WebWindow& window;
  std::string name;  // "plugin:window|minimize", "list_log_files", …
  nlohmann::json args;
  std::shared_ptr<Responder> reply;
};

using Operation = std::function<void(PageCall&)>;

struct Plugin {
  std::string name;
  // Full operation names ("plugin:<module>|<operation>") and their handlers.
  std::vector<std::pair<std::string, Operation>> operations;
  // Runs while the application is built, in the order the plug-ins were added.
  std::function<void(Application&)> on_build;
};

struct AppConfig {
  std::string identifier;       // the GApplication id; names the single-instance bus name
  std::string executable;       // this program's file, for restarts
  std::vector<std::string> arguments;  // the command line it was started with, for restarts
  WindowSettings main_window;
  WebContextSettings web;
  std::string bridge_script;    // injected at document start into pages of web.scheme
  SchemeHandler page;           // serves web.scheme
  std::string icon_png;         // the default window icon, PNG bytes; may be empty
  // Says whether the page of the window with this label may call this shell operation.
  std::function<Status(std::string_view label, std::string_view operation)> permission;
};

using SetupHook = std::function<void(Application&)>;
using WindowEventHandler = std::function<EventResponse(Application&, WebWindow&, WindowEvent)>;
using CommandHandler = std::function<void(PageCall&)>;

class AppBuilder {
 public:
  // With the shell's defaults: the window and event operations.
  AppBuilder();
  AppBuilder& plugin(Plugin plugin);
  AppBuilder& setup(SetupHook hook);
  AppBuilder& on_window_event(WindowEventHandler handler);
  AppBuilder& invoke_handler(CommandHandler handler);

  // The application, or the reason it could not be built (no display, no bus name). In a second
  // process the result is an application whose is_remote() is true: it has handed over.
  Result<std::unique_ptr<Application>> build(AppConfig config);

 private:
  std::vector<Plugin> plugins_;
  SetupHook setup_;
  WindowEventHandler window_event_;
  CommandHandler command_;
};

class Application {
 public:
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // True in a second process that found the running one and handed over to it.
  bool is_remote() const { return remote_; }

  // Runs the main loop; returns the exit code.
  int run();

  // Ends the main loop; run() then returns `code`.
  void exit(int code);

  // Starts this program's executable again with its arguments, then ends this process.
  Status restart();

  // The single-instance hand-over: makes this application unique on the session bus, and
  // `handler` runs on the main thread whenever a later launch hands over to it.
  void enable_single_instance(std::function<void(Application&)> handler);

  WebWindow* window(std::string_view label);

  // Managed state: one value per type for the application's lifetime.
  template <class T>
  void manage(T value) {
    state_[std::type_index(typeid(T))] = std::make_shared<T>(std::move(value));
  }
  template <class T>
  T* try_state() const {
    auto it = state_.find(std::type_index(typeid(T)));
    return it == state_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  const AppConfig& config() const { return config_; }

 private:
  friend class AppBuilder;
  Application() = default;

  Status register_on_bus();
  void on_activate();
  void create_main_window();
  WebKitWebView* create_view(const std::string& label);
  void receive(const std::string& label, std::optional<std::string> text,
               std::shared_ptr<Responder> reply);
  void dispatch(PageCall& call);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*,
                                   WebKitPolicyDecisionType, gpointer self);

  AppConfig config_;
  GtkApplication* gtk_app_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  bool remote_ = false;
  bool activated_ = false;
  int exit_code_ = 0;
  std::map<std::string, Operation, std::less<>> operations_;
  SetupHook setup_;
  WindowEventHandler window_event_;
  CommandHandler command_;
  std::function<void(Application&)> second_instance_;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  std::map<std::type_index, std::shared_ptr<void>> state_;
};

}  // namespace talvora::platform
