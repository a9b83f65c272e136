// The file-system tests behind the folder commands: whether a path the user
// picked or dropped can be added as a library folder, and which font folders
// to suggest.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vellumtide {

// Nothing when `path` names an existing directory (links followed); else the
// refusal shown to the user, with {} standing for the path as received:
//   "{} is a font file, not a folder. Drop the file to add it, or choose the folder that holds it."
//   "{} is a file, not a folder. Choose a folder of fonts."
//   "Can't find the folder {}."   (nothing there, or it cannot be examined)
// A path that is not absolute, or that holds a NUL byte, gets the last text:
// the file system would look at another path than the one that would be
// stored. Thread-safe.
std::optional<std::string> check_folder_path(const std::string& path);

// Reads an environment variable; none when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// /usr/share/fonts, then $XDG_DATA_HOME/fonts ($HOME/.local/share/fonts when
// XDG_DATA_HOME is unset or not absolute), each only when it is an existing
// directory; a variable that is not valid UTF-8 is treated as unset. Never
// fails.
std::vector<std::string> suggested_font_folders(const EnvLookup& env);

// The process environment.
std::optional<std::string> process_env(const char* name);

}  // namespace vellumtide
