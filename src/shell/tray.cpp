/*
 * Runs the tray from the start of its build to the events of its icon and menu, with states
 * managed by the application linking the steps. setup_tray stores the relabelling command and the
 * build record, then starts the build, whose callback stores the icon and TrayState on success and
 * closes the record either way. Lookups of the tray's id that arrive in between wait in the
 * record. Afterwards the presence of TrayState decides what such a lookup answers and whether
 * set_tray_locale has items to relabel.
 */
#include "shell/tray.h"

#include <gtk/gtk.h>

#include <stdexcept>
#include <utility>

#include "shell/main_window.h"
#include "shell/tray_labels.h"

namespace talvora {
namespace {

constexpr const char* kTrayId = "main-tray";
constexpr const char* kShowItemId = "tray-show";
constexpr const char* kQuitItemId = "tray-quit";

// Keeps the built icon for the rest of the process.
struct TrayIconHolder {
  std::shared_ptr<platform::TrayIcon> icon;
};

// The default window icon in every size the shell set; empty when it set none.
std::vector<platform::GObjectPtr<GdkPixbuf>> window_icon_images() {
  std::vector<platform::GObjectPtr<GdkPixbuf>> images;
  GList* icons = gtk_window_get_default_icon_list();
  for (GList* link = icons; link != nullptr; link = link->next) {
    // The list only lends its pixbufs, so each one kept needs a reference of its own; g_list_free
    // then releases the links, not the images.
    images.emplace_back(GDK_PIXBUF(g_object_ref(link->data)));
  }
  g_list_free(icons);
  return images;
}

// Whether building the tray has ended, and the page's lookups that wait for it. Stored by
// setup_tray before the build starts; after the build only TrayState tells whether it worked.
struct TrayBuild {
  bool ended = false;
  // Filled only while `ended` is false; end_build empties it.
  std::vector<std::shared_ptr<Responder>> waiting;
};

// The answer is JSON text, so the id carries its own quotes and a missing tray is the bare word
// null.
void answer_lookup(const platform::Application& app, Responder& reply) {
  reply.succeed(app.try_state<TrayState>() != nullptr ? std::string("\"") + kTrayId + "\""
                                                      : std::string("null"));
}

void end_build(platform::Application& app) {
  TrayBuild* build = app.try_state<TrayBuild>();
  if (build == nullptr) return;
  // Set before the replies go out, so that a lookup made from now on is answered directly instead
  // of joining a list already taken away.
  build->ended = true;
  for (auto waiting = std::move(build->waiting); auto& reply : waiting) answer_lookup(app, *reply);
}

class TrayLocaleCommand final : public TrayLocaleSink {
 public:
  explicit TrayLocaleCommand(platform::Application& app) : app_(&app) {}
  Status set_tray_locale(const std::string& locale) override {
    // The qualified name is needed: inside the class the plain one finds this member, which hides
    // the free function.
    return talvora::set_tray_locale(*app_, locale);
  }

 private:
  platform::Application* app_;
};

}  // namespace

void setup_tray(platform::Application& app) {
  auto show = std::make_shared<platform::TrayMenuItem>(kShowItemId,
                                                       std::string(kEnglishTrayLabels.show));
  auto quit = std::make_shared<platform::TrayMenuItem>(kQuitItemId,
                                                       std::string(kEnglishTrayLabels.quit));
  app.manage(TrayLocaleCommand(app));
  // Has to precede the build: without the record end_build returns at once, and an early lookup
  // would be answered null instead of waiting.
  app.manage(TrayBuild{});
  platform::TrayIconSettings settings;
  settings.id = kTrayId;
  settings.tooltip = "Talvora";
  settings.images = window_icon_images();
  settings.menu = {show, quit};
  settings.on_menu_event = [&app](const std::string& id) { on_tray_menu_event(app, id); };
  settings.on_icon_event = [&app](const platform::TrayIconEvent& e) { on_tray_icon_event(app, e); };
  // A tray that no host took is dropped without a word: the program then simply has none.
  platform::build_tray_icon(std::move(settings),
                            [&app, show, quit](Result<std::unique_ptr<platform::TrayIcon>> icon) {
                              if (icon) {
                                // TrayState goes in before end_build, which answers the waiting
                                // lookups by looking for it.
                                app.manage(TrayIconHolder{std::move(icon).value()});
                                app.manage(TrayState{show, quit});
                              }
                              end_build(app);
                            });
}

platform::Plugin tray_plugin() {
  return platform::Plugin{
      "tray",
      {{"plugin:tray|get_by_id",
        [](platform::PageCall& call) {
          auto id = call.args.find("id");
          if (id == call.args.end() || !id->is_string()) {
            throw std::invalid_argument("\"id\" must be a string");
          }
          if (id->get<std::string>() != kTrayId) {
            call.reply->succeed("null");
            return;
          }
          TrayBuild* build = call.app.try_state<TrayBuild>();
          if (build != nullptr && !build->ended) {
            // The list shares ownership of the reply, so it outlives this call.
            build->waiting.push_back(call.reply);
          } else {
            answer_lookup(call.app, *call.reply);
          }
        }}},
      nullptr};
}

void on_tray_menu_event(platform::Application& app, const std::string& item_id) {
  if (item_id == kShowItemId) {
    show_main_window(app);
  } else if (item_id == kQuitItemId) {
    app.exit(0);
  }
}

void on_tray_icon_event(platform::Application& app, const platform::TrayIconEvent& event) {
  if (event.kind == platform::TrayIconEvent::Kind::click &&
      event.button == platform::TrayButton::left && event.state == platform::TrayButtonState::up) {
    show_main_window(app);
  }
}

Status set_tray_locale(platform::Application& app, const std::string& locale) {
  const TrayState* tray = app.try_state<TrayState>();
  if (tray == nullptr) {
    return ok_status();
  }
  const TrayLabels labels = tray_labels_for(locale);
  // The items change one after the other without a rollback: when the quit item refuses its text,
  // the show item already has the new one.
  if (Status shown = tray->show->set_text(std::string(labels.show)); !shown) {
    return shown;
  }
  return tray->quit->set_text(std::string(labels.quit));
}

TrayLocaleSink* tray_locale_sink(platform::Application& app) {
  return app.try_state<TrayLocaleCommand>();
}

}  // namespace talvora
