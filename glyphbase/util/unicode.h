// Unicode character properties and case mappings over ICU, always in the
// root locale (never the process's). Every function is thread-safe; a value
// past U+10FFFF has no property and maps to itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace glyphbase {

// White_Space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// Alphabetic (ASCII letters below U+0080).
bool is_alphabetic(char32_t c);

// The numeric general categories Nd, Nl and No (ASCII digits below U+0080).
bool is_numeric(char32_t c);

// Alphabetic, or one of Nd, Nl, No.
bool is_alphanumeric(char32_t c);

// Uppercase and Lowercase (A-Z and a-z below U+0080).
bool is_uppercase(char32_t c);
bool is_lowercase(char32_t c);

// The full lower-case (upper-case) mapping of one character, without context
// (so no final-sigma rule): one to three characters written to `out`, their
// number returned. A character without a mapping, or one ICU cannot map, gives
// itself.
size_t lower_case_mapping(char32_t c, char32_t out[3]);
size_t upper_case_mapping(char32_t c, char32_t out[3]);

// `text` (UTF-8; ill-formed bytes read as U+FFFD) with every character
// replaced by its full lower-case (upper-case) mapping.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// `text` without leading and trailing White_Space characters. A view into
// `text`; ill-formed bytes count as characters that are not white space.
std::string_view trim_white_space(std::string_view text);

}  // namespace glyphbase
