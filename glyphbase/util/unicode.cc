/*
 * Answers property questions and maps case one character at a time. ASCII is settled by arithmetic
 * and the rest goes to ICU. The text functions decode UTF-8 step by step with next_code_point,
 * which advances the position they share with it.
 */
#include "glyphbase/util/unicode.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "glyphbase/util/utf8.h"

namespace glyphbase {
namespace {

bool has_property(char32_t c, UProperty property) {
  return c <= 0x10FFFF && u_hasBinaryProperty(static_cast<UChar32>(c), property);
}

using IcuCaseMapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// Goes through UTF-16, as ICU's string functions need: the character becomes one or two units, is
// mapped in the root locale (the empty name), and is decoded again into at most three characters.
// U+0130, for example, gives "i" and U+0307 in lower case.
size_t case_mapping(char32_t c, char32_t out[3], IcuCaseMapping map) {
  UChar source[2];
  int32_t source_length = 0;
  U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(c));
  UChar mapped[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = map(mapped, 8, source, source_length, "", &status);
  // ICU returns the full length needed even when it exceeds the buffer; the character then stands
  // for itself.
  if (U_FAILURE(status) || length > 8) {
    out[0] = c;
    return 1;
  }
  size_t count = 0;
  for (int32_t i = 0; i < length && count < 3;) {
    UChar32 cp;
    U16_NEXT(mapped, i, length, cp);
    out[count++] = static_cast<char32_t>(cp);
  }
  return count;
}

using CharMapping = size_t (*)(char32_t, char32_t[3]);

std::string map_text(std::string_view text, CharMapping map) {
  std::string out;
  out.reserve(text.size());
  char32_t mapped[3];
  for (size_t pos = 0; pos < text.size();) {
    size_t count = map(next_code_point(text, pos), mapped);
    for (size_t i = 0; i < count; ++i) append_utf8(out, mapped[i]);
  }
  return out;
}

}  // namespace

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  return has_property(c, UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t c) {
  // Setting bit 0x20 folds upper case onto lower case. The subtraction is unsigned, so anything
  // below 'a' wraps to a huge number and one comparison tests both ends.
  if (c < 0x80) return (c | 0x20) - 'a' < 26;
  return has_property(c, UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c - '0' < 10;
  if (c > 0x10FFFF) return false;
  int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }

bool is_uppercase(char32_t c) { return c < 0x80 ? c - 'A' < 26 : has_property(c, UCHAR_UPPERCASE); }

bool is_lowercase(char32_t c) { return c < 0x80 ? c - 'a' < 26 : has_property(c, UCHAR_LOWERCASE); }

size_t lower_case_mapping(char32_t c, char32_t out[3]) {
  // Values past U+10FFFF must stop here, since case_mapping encodes its input as UTF-16 without
  // checking it.
  if (c < 0x80 || c > 0x10FFFF) {
    out[0] = c < 0x80 && c - 'A' < 26 ? c | 0x20 : c;
    return 1;
  }
  return case_mapping(c, out, u_strToLower);
}

size_t upper_case_mapping(char32_t c, char32_t out[3]) {
  if (c < 0x80 || c > 0x10FFFF) {
    out[0] = c < 0x80 && c - 'a' < 26 ? c & ~char32_t{0x20} : c;
    return 1;
  }
  return case_mapping(c, out, u_strToUpper);
}

std::string to_lower(std::string_view text) { return map_text(text, lower_case_mapping); }

std::string to_upper(std::string_view text) { return map_text(text, upper_case_mapping); }

std::string_view trim_white_space(std::string_view text) {
  size_t begin = std::string_view::npos;
  size_t end = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t start = pos;
    if (is_white_space(next_code_point(text, pos))) continue;
    if (begin == std::string_view::npos) begin = start;
    // Moves past each character that is not white space, so inner spaces are kept: " a b " ends
    // with begin 1 and end 4, which gives "a b".
    end = pos;
  }
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, end - begin);
}

}  // namespace glyphbase
