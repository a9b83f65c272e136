// The web view's safety rules as plain decisions, so that they can be tested
// without a window: who may call the native side, where the page may go and
// which links leave the program.
#pragma once

#include <string_view>

namespace vellumtide {

// True when `uri` is a link the system's handler may open: http, https,
// mailto or tel.
bool is_external_link(std::string_view uri);

// True when a message posted to the "ipc" or "shell" handler may run: the view
// shows the application's own page (`page_uri` on app://localhost). Null or
// any other page: the message is refused and nothing runs.
bool accepts_messages_from(const char* page_uri);

enum class NavigationVerdict {
  kAllow,        // the view may go there: the application's own page
  kOpenOutside,  // denied in the view; the system's handler opens the link
  kDeny,         // denied, nothing opens
};

// The decision for a navigation (or, when `new_window`, a request for a new
// window) to `uri`. Only the application's own origin is shown in the view;
// an external link the user followed opens outside; everything else, dropped
// files included, is denied.
NavigationVerdict decide_navigation(std::string_view uri, bool new_window, bool user_gesture);

}  // namespace vellumtide
