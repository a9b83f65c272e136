#include "app/shell/config.h"

namespace vellumtide {

AppConfig build_app_config() {
  AppConfig config;
  config.identifier = "com.mirefenworks.vellumtide";
  config.product_name = "Vellumtide";
  config.version = VT_VERSION;
  config.description = "Font manager desktop app (Mirefen Works)";

  WindowConfig main;
  main.label = "main";
  main.page = "index.html";
  main.title = "Vellumtide";
  main.width = 1440;
  main.height = 900;
  main.min_width = 980;
  main.min_height = 620;
  main.background_rgb = 0x091527;
  config.windows.push_back(main);

  // Preview images come from the ts scheme, reached on Linux as ts://localhost;
  // commands travel over the shell's own message channel, so no network
  // connection is allowed at all beyond the IPC endpoint forms.
  config.content_security_policy =
      "default-src 'self'; "
      "img-src 'self' ts: ts://localhost data: blob:; "
      "style-src 'self' 'unsafe-inline'; "
      "font-src 'self' data:; "
      "connect-src ipc: ipc://localhost";

  config.shell_permissions = {
      "window:close", "window:minimize", "window:start-dragging", "window:toggle-maximize",
      "window:is-maximized", "dialog:open", "opener:open-url", "opener:reveal-item-in-dir"};
  return config;
}

bool is_app_url(std::string_view url) {
  std::string_view origin = kAppOrigin;
  if (url.substr(0, origin.size()) != origin) return false;
  if (url.size() == origin.size()) return true;
  char next = url[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace vellumtide
