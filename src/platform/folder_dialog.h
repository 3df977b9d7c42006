// The system's file and folder chooser, shown for a window and answered asynchronously.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace talvora::platform {

struct ChooserOptions {
  bool directory = true;  // choose a folder, else a file to open
  std::string title;
  std::filesystem::path start;  // shown first; the home folder when empty or missing
};

// Shows the chooser and calls `done` once, on the main thread, with the chosen path or nullopt
// when the user cancelled.
void choose_path(GtkWindow* parent, const ChooserOptions& options,
                 std::function<void(std::optional<std::string>)> done);

}  // namespace talvora::platform
