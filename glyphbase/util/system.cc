/*
 * Turns errno values into text and environment variables into base folders. The three folder
 * functions share one rule for what counts as set, and two of them fall back to a folder below
 * HOME.
 */
#include "glyphbase/util/system.h"

#include <cstdlib>
#include <system_error>

namespace glyphbase {
namespace {

// The variable's value when it is an absolute path, trailing slashes removed.
std::optional<std::string> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // An empty value fails here too, since its first character is the terminating NUL.
  if (!value || value[0] != '/') return std::nullopt;
  std::string path = value;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::optional<std::string> home_default(const char* variable, const char* below_home) {
  if (auto set = absolute_env(variable)) return set;
  auto home = absolute_env("HOME");
  if (!home) return std::nullopt;
  // A HOME of "/" adds nothing, so the result is "/.config" and not "//.config".
  return (*home == "/" ? "" : *home) + below_home;
}

}  // namespace

std::string system_error_text(int code) { return std::system_category().message(code); }

std::optional<std::string> xdg_data_home() { return home_default("XDG_DATA_HOME", "/.local/share"); }

std::optional<std::string> xdg_config_home() { return home_default("XDG_CONFIG_HOME", "/.config"); }

std::optional<std::string> xdg_runtime_dir() { return absolute_env("XDG_RUNTIME_DIR"); }

}  // namespace glyphbase
