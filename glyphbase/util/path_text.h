// File paths as the library stores them: text, one-to-one with the bytes the
// system uses.
//
// A path that is valid UTF-8 is its own text. In any other path, each byte of
// an ill-formed sequence becomes four characters: U+FFFD, U+0000 and the byte
// in two upper-case hexadecimal digits ("caf\xE9.ttf" is stored as
// "caf\u{FFFD}\u{0}E9.ttf"). A path can never hold U+0000, so no valid path
// reads like an escaped one, two paths never share a text, and the text still
// shows a replacement character where the name is not readable.
//
// Every place that opens a stored path (the scan, the font-file cache,
// activation, revealing a file) turns the text back into bytes with
// text_to_path first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace glyphbase {

// The stored text of the path `bytes` (which holds no NUL byte).
std::string path_to_text(std::string_view bytes);

// The path bytes of a stored text: the inverse of path_to_text. None when
// `text` is not a text that path_to_text makes (a NUL outside the escape, or
// an escape of a byte that is not ill-formed where it stands); opening such a
// text would open another file than the one it names.
std::optional<std::string> text_to_path(std::string_view text);

}  // namespace glyphbase
