// UTF-8 decoding and encoding helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace glyphbase {

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or values
// past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Decodes the code point at `pos` (< text.size()) and advances `pos`. Each
// maximal ill-formed subpart (a lead byte and the continuation bytes that
// could still follow it) gives one U+FFFD, as Unicode recommends.
char32_t next_code_point(std::string_view text, size_t& pos);

// Appends the UTF-8 form of `cp` (U+FFFD for surrogates and values past U+10FFFF).
void append_utf8(std::string& out, char32_t cp);

}  // namespace glyphbase
