#include "glyphbase/util/unicode.h"

#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace glyphbase {

size_t lower_case_mapping(char32_t c, char32_t out[3]) {
  if (c < 0x80 || c > 0x10FFFF) {
    out[0] = c < 0x80 && c - 'A' < 26 ? c | 0x20 : c;
    return 1;
  }
  UChar source[2];
  int32_t source_length = 0;
  U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(c));
  UChar lower[8];
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = u_strToLower(lower, 8, source, source_length, "", &status);
  if (U_FAILURE(status) || length > 8) {
    out[0] = c;
    return 1;
  }
  size_t count = 0;
  for (int32_t i = 0; i < length && count < 3;) {
    UChar32 mapped;
    U16_NEXT(lower, i, length, mapped);
    out[count++] = static_cast<char32_t>(mapped);
  }
  return count;
}

}  // namespace glyphbase
