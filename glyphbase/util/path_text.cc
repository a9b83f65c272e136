/*
 * Turns path bytes into valid UTF-8 text and back without loss for paths that are not valid UTF-8.
 * Each undecodable byte becomes U+FFFD, U+0000 and two hex digits, so 0xFF ends in "FF".
 */
#include "glyphbase/util/path_text.h"

#include "glyphbase/util/utf8.h"

namespace glyphbase {
namespace {

// The explicit length keeps the NUL, where a plain literal would end.
constexpr std::string_view kEscape{"\xEF\xBF\xBD\0", 4};  // U+FFFD, U+0000
constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower case is never written, so never read
}

}  // namespace

std::string path_to_text(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size() + 16);
  for (size_t pos = 0; pos < bytes.size();) {
    size_t start = pos;
    char32_t cp = next_code_point(bytes, pos);
    std::string_view read = bytes.substr(start, pos - start);
    // A U+FFFD really present in the path decodes to the same code point as a bad byte; only the
    // bytes read tell them apart.
    if (cp != 0xFFFD || read == "\xEF\xBF\xBD") {
      text.append(read);
      continue;
    }
    for (char c : read) {
      auto byte = static_cast<unsigned char>(c);
      text.append(kEscape);
      text += kHex[byte >> 4];
      text += kHex[byte & 0xF];
    }
  }
  return text;
}

std::optional<std::string> text_to_path(std::string_view text) {
  if (text.find('\0') == std::string_view::npos) return std::string(text);
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    if (text.substr(pos, kEscape.size()) == kEscape && pos + kEscape.size() + 2 <= text.size()) {
      int high = hex_value(text[pos + kEscape.size()]);
      int low = hex_value(text[pos + kEscape.size() + 1]);
      if (high < 0 || low < 0) return std::nullopt;
      bytes += static_cast<char>(high << 4 | low);
      pos += kEscape.size() + 2;
    } else if (text[pos] == '\0') {
      return std::nullopt;
    } else {
      bytes += text[pos++];
    }
  }
  // Only the canonical text of a path names it.
  if (path_to_text(bytes) != text) return std::nullopt;
  return bytes;
}

}  // namespace glyphbase
