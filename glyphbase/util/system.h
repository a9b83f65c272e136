// What every layer asks of the operating system's environment: the text of a
// system error, and the XDG base folders.
#pragma once

#include <optional>
#include <string>

#include "glyphbase/util/result.h"

namespace glyphbase {

// The system's text for an errno value ("No such file or directory").
std::string system_error_text(int code);

// An Error carrying system_error_text(code).
inline Error system_error(int code) { return Error{system_error_text(code)}; }

// The XDG base folders, without trailing slashes. A variable that is unset,
// empty or relative counts as unset; the data and config homes then default
// to $HOME/.local/share and $HOME/.config, and are none when HOME is not an
// absolute path either. The runtime folder has no default. Thread-safe as
// long as nobody changes the environment meanwhile.
std::optional<std::string> xdg_data_home();
std::optional<std::string> xdg_config_home();
std::optional<std::string> xdg_runtime_dir();

}  // namespace glyphbase
