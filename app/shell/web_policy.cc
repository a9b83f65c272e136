/*
 * Sorts URIs into the page's own, links for the system's handler and the rest; it returns verdicts
 * and opens nothing itself.
 */
#include "app/shell/web_policy.h"

#include "app/shell/config.h"

namespace vellumtide {

bool is_external_link(std::string_view uri) {
  for (std::string_view scheme : {"http:", "https:", "mailto:", "tel:"}) {
    if (uri.substr(0, scheme.size()) == scheme) return true;
  }
  return false;
}

bool accepts_messages_from(const char* page_uri) { return page_uri && is_app_url(page_uri); }

NavigationVerdict decide_navigation(std::string_view uri, bool new_window, bool user_gesture) {
  // An app URL asked for in a new window falls through to kDeny.
  if (!new_window && is_app_url(uri)) return NavigationVerdict::kAllow;
  if (user_gesture && is_external_link(uri)) return NavigationVerdict::kOpenOutside;
  return NavigationVerdict::kDeny;
}

}  // namespace vellumtide
