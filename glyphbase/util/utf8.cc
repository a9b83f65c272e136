/*
 * Decodes, checks and encodes UTF-8 by bit arithmetic. The decoder does not fail: it returns
 * U+FFFD and leaves the position where decoding can resume, and the validity check is built on
 * that.
 */
#include "glyphbase/util/utf8.h"

namespace glyphbase {

char32_t next_code_point(std::string_view text, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos++);
  if (lead < 0x80) return lead;
  // C0, C1, F5 and above, and stray continuation bytes can start no sequence; they get 0 and are
  // replaced alone.
  int extra = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2
            : lead >= 0xF0 && lead <= 0xF4 ? 3 : 0;
  // The second byte's range is narrower after E0, ED, F0 and F4 (no
  // overlongs, surrogates or values past U+10FFFF).
  unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  // The mask keeps the payload bits of the lead: five, four or three for one, two or three further
  // bytes. C3 A9 gives 3, then 3 << 6 | 0x29 = U+00E9.
  char32_t cp = lead & (0x3F >> extra);
  int taken = 0;
  for (; taken < extra && pos < text.size(); ++taken, ++pos) {
    unsigned char next = byte(pos);
    // A byte that does not fit is left unread and starts the next call: E2 82 41 gives U+FFFD,
    // then "A".
    if (next < (taken == 0 ? low : 0x80) || next > (taken == 0 ? high : 0xBF)) break;
    cp = cp << 6 | (next & 0x3F);
  }
  return extra > 0 && taken == extra ? cp : 0xFFFD;
}

bool is_valid_utf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos;
    char32_t cp = next_code_point(text, pos);
    // U+FFFD read from its own three bytes is a character like any other.
    if (cp == 0xFFFD && text.substr(start, pos - start) != "\xEF\xBF\xBD") return false;
  }
  return true;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace glyphbase
