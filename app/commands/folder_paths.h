// The file-system tests behind the folder commands: whether a path the user
// picked or dropped can be added as a library folder, and which font folders
// to suggest.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vellumtide {

// Nothing when `path` names an existing directory (links followed); else the
// refusal shown to the user, with {} standing for the path as received:
//   "{} is a font file, not a folder. Drop the file to add it, or choose the folder that holds it."
//   "{} is a file, not a folder. Choose a folder of fonts."
//   "Can't find the folder {}."   (nothing there, or it cannot be examined)
// `path` is a stored path text (path_text.h): a name that is not UTF-8 is
// looked up by the bytes its escapes stand for. A path that is not absolute,
// or a text that names no bytes (a NUL outside an escape), gets the last
// text: the file system would look at another path than the one that would
// be stored. Thread-safe.
std::optional<std::string> check_folder_path(const std::string& path);

// /usr/share/fonts, then `data_home` + "/fonts" (the XDG data home, see
// glyphbase/util/system.h; none leaves it out), each only when it is an
// existing directory (links followed); a data home that is not valid UTF-8
// is left out. Never fails.
std::vector<std::string> suggested_font_folders(const std::optional<std::string>& data_home);

}  // namespace vellumtide
