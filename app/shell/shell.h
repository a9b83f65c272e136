// The desktop shell: GTK 3 + WebKitGTK. Builds the compiled-in context,
// serves the page on app://localhost/, carries IPC commands, shell services
// and events between the page and native code, and runs the event loop.
#pragma once

#include <memory>

#include "app/shell/config.h"
#include "app/state/app_handle.h"
#include "glyphbase/util/result.h"

namespace vellumtide {

// What the set-up step needs of the shell.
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

// The set-up step (setup_app): run once on the UI thread when the event loop
// is ready, before any window exists. An error ends the program with
// "Failed to setup app: " and its text.
using SetupStep = glyphbase::Status (*)(ShellHost& shell, const AppConfig& config);

struct RunOptions {
  // Lets WebKitWebDriver drive the program's own window (--automation).
  // Off, nothing about automation is set up.
  bool automation = false;
};

// Builds and runs the shell with `setup` as its set-up step. Never returns:
// the end of the event loop ends the process, and fatal start-up errors end
// it with their message.
[[noreturn]] void run(SetupStep setup, const RunOptions& options = {});

}  // namespace vellumtide
