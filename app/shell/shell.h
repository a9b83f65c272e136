// The desktop shell: GTK 3 + WebKitGTK. Builds the compiled-in context,
// serves the page on app://localhost/, carries IPC commands, shell services
// and events between the page and native code, and runs the event loop.
#pragma once

namespace vellumtide {

struct RunOptions {
  // Lets WebKitWebDriver drive the program's own window (--automation).
  // Off, nothing about automation is set up.
  bool automation = false;
};

// Builds and runs the shell. Never returns: the end of the event loop ends
// the process, and fatal start-up errors end it with their message.
[[noreturn]] void run(const RunOptions& options = {});

}  // namespace vellumtide
