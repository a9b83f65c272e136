// The application's configuration, compiled into the program: who it is,
// the window "main", the page's content security policy and the shell
// services the page may use. No configuration file is read at run time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vellumtide {

struct WindowConfig {
  std::string label;  // "main"
  std::string page;   // asset served at the window's first load
  std::string title;
  int width = 0, height = 0;          // initial inner size, logical pixels
  int min_width = 0, min_height = 0;  // minimum inner size
  bool centred = true;
  bool decorations = false;  // false: no system title bar; the page draws its own
  bool resizable = true;
  bool shadow = true;
  bool file_drop = true;
  unsigned background_rgb = 0;  // opaque background before the page paints
};

struct AppConfig {
  std::string identifier;  // also the data folder's name
  std::string product_name;
  std::string version;
  std::string description;
  std::vector<WindowConfig> windows;
  std::string content_security_policy;
  // Shell services granted to the page (window and dialog functions).
  std::vector<std::string> shell_permissions;
};

// The compiled-in configuration. Pure; callable from any thread.
AppConfig build_app_config();

// The origin the page is served from and the only one allowed to call
// commands: "app://localhost".
inline constexpr const char* kAppOrigin = "app://localhost";

// True when `url` lies on kAppOrigin ("app://localhost" followed by nothing,
// "/", "?" or "#"); "app://localhost.evil/" and "app://localhost:1/" do not.
bool is_app_url(std::string_view url);

}  // namespace vellumtide
