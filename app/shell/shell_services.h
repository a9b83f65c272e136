// The shell's own services for the page, kept apart from the commands:
// window buttons and dragging, the folder dialog, revealing a file, opening
// a link, and dropped files. UI thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "app/commands/dispatcher.h"
#include "app/state/app_handle.h"

namespace vellumtide {

// Runs one service by name ("minimize", "toggle_maximize", "close",
// "is_maximized", "start_dragging", "open_folder_dialog", "reveal",
// "open_url") and answers through `responder`.
void run_shell_service(GtkWindow* window, const std::string& name, const std::string& args_json,
                       std::shared_ptr<IpcResponder> responder);

// Opens an http, https, mailto or tel link in the system's handler; other
// schemes are refused. Never goes through a shell.
bool open_external_link(const std::string& uri);

// Reports a drag of files over the view to the page as the events
// "drag://enter" (once per drag), "drag://leave" and "drag://drop"
// ({"paths": [...]}).
void connect_file_drop(WebKitWebView* view, AppHandle* app);

}  // namespace vellumtide
