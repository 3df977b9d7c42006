#include "platform/application.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "platform/bridge_message.h"
#include "platform/gobject_ptr.h"
#include "platform/opener.h"
#include "platform/plugins.h"
#include "platform/script_bridge.h"

namespace talvora::platform {

// ---- Building ---------------------------------------------------------------------------

AppBuilder::AppBuilder() { plugin(core_operations()); }

AppBuilder& AppBuilder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
  window_event_ = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
  command_ = std::move(handler);
  return *this;
}

Result<std::unique_ptr<Application>> AppBuilder::build(AppConfig config) {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return Error{std::string("cannot open the display ") + (display ? display : "(DISPLAY unset)")};
  }
  std::unique_ptr<Application> app(new Application());
  app->config_ = std::move(config);
  app->gtk_app_ = gtk_application_new(app->config_.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
  app->setup_ = std::move(setup_);
  app->window_event_ = std::move(window_event_);
  app->command_ = std::move(command_);
  for (Plugin& plugin : plugins_) {
    for (auto& [name, operation] : plugin.operations) {
      app->operations_.emplace(std::move(name), std::move(operation));
    }
    if (plugin.on_build) plugin.on_build(*app);
  }
  Status registered = app->register_on_bus();
  if (!registered) return Error{registered.error()};
  return app;
}

Status Application::register_on_bus() {
  GApplication* gapp = G_APPLICATION(gtk_app_);
  g_signal_connect(gapp, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                     static_cast<Application*>(self)->on_activate();
                   }),
                   this);
  GError* raw = nullptr;
  if (!g_application_register(gapp, nullptr, &raw)) {
    GErrorPtr error(raw);
    // A bus that is there but refuses the name must not keep the program from starting: it
    // then runs as a lone instance, as it does without any bus.
    if (!(g_application_get_flags(gapp) & G_APPLICATION_NON_UNIQUE)) {
      g_application_set_flags(gapp, G_APPLICATION_NON_UNIQUE);
      raw = nullptr;
      if (g_application_register(gapp, nullptr, &raw)) return ok_status();
      error.reset(raw);
    }
    return Error{std::string("cannot register the application: ") +
                 (error ? error->message : "unknown error")};
  }
  // Asked only after registering: before, GLib cannot know; after run() it would assert.
  remote_ = g_application_get_is_remote(gapp);
  if (remote_) {
    // Sends the activation to the running instance and waits until it has left this process.
    g_application_run(gapp, 0, nullptr);
  }
  return ok_status();
}

void Application::enable_single_instance(std::function<void(Application&)> handler) {
  second_instance_ = std::move(handler);
  g_application_set_flags(G_APPLICATION(gtk_app_), G_APPLICATION_DEFAULT_FLAGS);
}

Application::~Application() {
  // Windows belong to GTK and go with the process; only the references held here are dropped.
  windows_.clear();
  if (web_context_ != nullptr) g_object_unref(web_context_);
  if (gtk_app_ != nullptr) g_object_unref(gtk_app_);
}

// ---- Running ----------------------------------------------------------------------------

int Application::run() {
  if (remote_) return 0;
  // The command line is not handed to GLib: the program takes no file arguments, and GLib
  // would refuse the ones it does not know.
  int status = g_application_run(G_APPLICATION(gtk_app_), 0, nullptr);
  return exit_code_ != 0 ? exit_code_ : status;
}

void Application::exit(int code) {
  exit_code_ = code;
  g_application_quit(G_APPLICATION(gtk_app_));
}

void Application::on_activate() {
  if (!activated_) {
    activated_ = true;
    create_main_window();
    if (setup_) setup_(*this);
    return;
  }
  if (second_instance_) second_instance_(*this);
}

WebWindow* Application::window(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Status Application::restart() {
  const std::string& executable = config_.executable;
  if (!g_file_test(executable.c_str(), G_FILE_TEST_IS_EXECUTABLE)) {
    return Error{"cannot restart: " + executable + " is not an executable file"};
  }
  // The new process must find the name free, or it would hand over to this one and end.
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(gtk_app_));
  if (bus != nullptr && !g_application_get_is_remote(G_APPLICATION(gtk_app_))) {
    GVariant* answer = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", config_.identifier.c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (answer != nullptr) g_variant_unref(answer);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const std::string& argument : config_.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  GError* raw = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                     &raw)) {
    GErrorPtr error(raw);
    return Error{"cannot restart " + executable + ": " + (error ? error->message : "")};
  }
  exit(0);
  return ok_status();
}

// ---- The main window and its view -------------------------------------------------------

void Application::create_main_window() {
  if (!config_.icon_png.empty()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(config_.icon_png.data()),
                                config_.icon_png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader));
    }
    g_object_unref(loader);
  }
  const WindowSettings& settings = config_.main_window;
  auto window = std::make_unique<WebWindow>(gtk_app_, settings, create_view(settings.label));
  window->set_event_listener([this](WebWindow& target, WindowEvent event) {
    return window_event_ ? window_event_(*this, target, event) : EventResponse::pass;
  });
  // GTK destroys a window whose close nobody prevented; the table then forgets it.
  struct Forget {
    Application* app;
    std::string label;
  };
  g_signal_connect_data(
      window->gtk_window(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
        auto* forget = static_cast<Forget*>(data);
        forget->app->windows_.erase(forget->label);
      }),
      new Forget{this, settings.label},
      [](gpointer data, GClosure*) { delete static_cast<Forget*>(data); }, GConnectFlags{});
  windows_.emplace(settings.label, std::move(window));
}

WebKitWebView* Application::create_view(const std::string& label) {
  if (web_context_ == nullptr) {
    WebContextSettings web = config_.web;
    web.automation_view = [this]() -> WebKitWebView* {
      WebWindow* main = window(config_.main_window.label);
      return main != nullptr ? main->view() : nullptr;
    };
    web_context_ = create_web_context(web, config_.page);
  }
  WebKitUserContentManager* content = create_bridge_content_manager(
      config_.bridge_script, config_.web.scheme,
      [this, label](std::optional<std::string> text, std::shared_ptr<Responder> reply) {
        receive(label, std::move(text), std::move(reply));
      });
  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content,
      "is-controlled-by-automation", config_.web.automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  return view;
}

gboolean Application::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* app = static_cast<Application*>(self);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string target = uri != nullptr ? uri : "";
  std::string own = scheme_origin(app->config_.web.scheme) + "/";
  bool navigation = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION;
  if (navigation && (target.starts_with(own) || target == "about:blank")) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The view never leaves the program's own page and opens no second window; a web, mail or
  // telephone address goes to the system instead.
  webkit_policy_decision_ignore(decision);
  if (is_openable_url(target)) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    (void)open_url(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, target);
  }
  return TRUE;
}

// ---- Page calls -------------------------------------------------------------------------

void Application::receive(const std::string& label, std::optional<std::string> text,
                          std::shared_ptr<Responder> reply) {
  WebWindow* target = window(label);
  if (target == nullptr) {
    reply->fail("the window " + label + " is gone");
    return;
  }
  // The engine does not say which page posted; the view's address does, and the view only
  // ever shows the program's own page, so anything else is refused.
  if (!target->current_uri().starts_with(scheme_origin(config_.web.scheme) + "/")) {
    reply->fail("refused: the bridge answers only the application's own page");
    return;
  }
  if (!text) {
    reply->fail("malformed bridge message: not a string");
    return;
  }
  auto message = parse_bridge_message(*text);
  if (!message) {
    reply->fail(message.error());
    return;
  }
  PageCall call{*this, *target, std::move(message.value().command),
                std::move(message.value().args), std::move(reply)};
  dispatch(call);
}

void Application::dispatch(PageCall& call) {
  if (!is_shell_operation(call.name)) {
    if (command_) {
      command_(call);
    } else {
      call.reply->fail("command " + call.name + " not found");
    }
    return;
  }
  Status allowed = config_.permission ? config_.permission(call.window.label(), call.name)
                                      : Status(Error{call.name + " not allowed"});
  if (!allowed) {
    call.reply->fail(allowed.error());
    return;
  }
  auto operation = operations_.find(call.name);
  if (operation == operations_.end()) {
    call.reply->fail("shell operation " + call.name + " is not available");
    return;
  }
  try {
    operation->second(call);
  } catch (const std::exception& error) {
    // The handlers read their arguments with the JSON library, which throws on a wrong type.
    call.reply->fail("invalid arguments for " + call.name + ": " + error.what());
  }
}

}  // namespace talvora::platform
