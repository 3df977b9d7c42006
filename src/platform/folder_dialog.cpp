/*
 * Shows the native chooser without blocking and reports the result through a callback. The dialog
 * and the callback live together in a heap-allocated state that the response handler receives as
 * its data pointer and releases.
 */
#include "platform/folder_dialog.h"

#include "platform/gobject_ptr.h"

namespace talvora::platform {

namespace {

struct ChooserState {
  GtkFileChooserNative* dialog;
  std::function<void(std::optional<std::string>)> done;
};

// Any response other than accept, and an accepted choice with no local file name, leaves `chosen`
// empty, which the callback sees as a cancel.
void on_response(GtkNativeDialog*, gint response, gpointer data) {
  auto* state = static_cast<ChooserState*>(data);
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    GCharPtr path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(state->dialog)));
    if (path) chosen = path.get();
  }
  // The callback is moved out first and called last, so it can outlive the deleted state and may
  // itself open another chooser.
  auto done = std::move(state->done);
  g_object_unref(state->dialog);
  delete state;
  done(std::move(chosen));
}

}  // namespace

void choose_path(GtkWindow* parent, const ChooserOptions& options,
                 std::function<void(std::optional<std::string>)> done) {
  GtkFileChooserAction action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = options.title.empty()
                          ? (options.directory ? "Choose a folder" : "Choose a file")
                          : options.title;
  auto* state = new ChooserState{
      gtk_file_chooser_native_new(title.c_str(), parent, action, nullptr, nullptr),
      std::move(done)};
  // Without a current folder the chooser opens on "Recent", where a folder cannot be selected.
  std::error_code ec;
  std::filesystem::path start = options.start;
  // The error-code overload keeps an unreadable or missing path from throwing; it counts as no
  // directory and falls back to home.
  if (start.empty() || !std::filesystem::is_directory(start, ec)) start = g_get_home_dir();
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(state->dialog), start.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(state->dialog), TRUE);
  g_signal_connect(state->dialog, "response", G_CALLBACK(on_response), state);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(state->dialog));
}

}  // namespace talvora::platform
