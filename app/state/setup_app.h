// The set-up step: data folder, library file, AppState, the window "main",
// the restore thread and the first scan, in that order.
#pragma once

#include <memory>
#include <string>

#include "app/shell/config.h"
#include "app/state/app_handle.h"
#include "glyphbase/util/result.h"

namespace vellumtide {

// What setup_app needs of the shell.
class ShellHost {
 public:
  virtual ~ShellHost() = default;
  // Takes ownership of the one AppState; a second registration is ignored.
  virtual void register_state(std::unique_ptr<AppState> state) = 0;
  // Builds a web-view window from its entry; the shell's error on failure.
  virtual glyphbase::Status build_window(const WindowConfig& window) = 0;
  // The application handle, for threads started here.
  virtual AppHandlePtr handle() = 0;
};

// The application data folder: $XDG_DATA_HOME (when absolute) or
// $HOME/.local/share, joined with the identifier; "unknown path" when
// neither is usable.
glyphbase::Result<std::string> resolve_data_folder(const std::string& identifier);

// Creates `path` and its missing parents; the system's error text on failure.
glyphbase::Status create_folder_all(const std::string& path);

// Tells the user on standard error that data cannot be saved: "Vellumtide
// cannot save its data: " and `problem`.
void report_cannot_save(const std::string& problem);

// Runs once on the UI thread when the event loop is ready. Any error is fatal
// to the program ("Failed to setup app: " + the text).
glyphbase::Status setup_app(ShellHost& shell, const AppConfig& config);

}  // namespace vellumtide
