// Unicode helpers over ICU, always in the root locale (never the process's).
#pragma once

#include <cstddef>

namespace glyphbase {

// The full lower-case mapping of one character in the root locale: one to
// three characters written to `out`, their number returned. A character
// without a mapping, or one ICU cannot map, gives itself. Thread-safe.
size_t lower_case_mapping(char32_t c, char32_t out[3]);

}  // namespace glyphbase
