// The application data folder, where the library file, the session table's
// state file and the instance lock live.
#pragma once

#include <string>

#include "glyphbase/util/result.h"

namespace vellumtide {

// The application data folder: $XDG_DATA_HOME (when absolute) or
// $HOME/.local/share, joined with the identifier; "unknown path" when
// neither is usable.
glyphbase::Result<std::string> resolve_data_folder(const std::string& identifier);

// Creates `path` and its missing parents; the system's error text on failure.
glyphbase::Status create_folder_all(const std::string& path);

}  // namespace vellumtide
