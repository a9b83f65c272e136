// Reading a Filter from the JSON of the `filter` argument: an object whose
// keys name fields, or an array of up to 19 values in the fields' declared
// order. The reader is strict about numbers (no silent wrapping, no fractions
// for integer fields) because the numbers end up in SQL text.
#pragma once

#include <optional>
#include <string_view>

#include "glyphbase/db/filter.h"
#include "glyphbase/util/result.h"

namespace glyphbase {

// Parses `json` (one JSON value, nothing after it but white space) as a
// Filter. Missing keys and missing trailing array elements take their
// defaults; unknown keys are ignored; a repeated key keeps its later value.
// Returns the filter, or the first error: a type error ("invalid type: ...,
// expected ..."), a range error ("invalid value: ..."), an unknown sort name
// (listing the five names), a length error, or the parser's syntax error.
// Pure; thread-safe.
Result<Filter> deserialize_filter(std::string_view json);

// The SortKey named exactly (case-sensitive) by `name`, or none.
std::optional<SortKey> visit_sort_key(std::string_view name);

// The expectation text of the whole argument: "struct Filter".
std::string_view describe_filter();

}  // namespace glyphbase
