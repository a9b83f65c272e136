// The family sort key: a natural alphabetical key in which leading numbers
// and symbols do not decide the place, case does not matter and the common
// Latin accented letters sort with their base letters.
#pragma once

#include <string>
#include <string_view>

#include "glyphbase/db/sqlite.h"
#include "glyphbase/util/result.h"

namespace glyphbase {

// The key of a family name (UTF-8 in, UTF-8 out; possibly empty). Never fails;
// thread-safe.
std::string compute_sort_name(std::string_view name);

// SQL entry of sort_name(x): the key of x when x is valid UTF-8 text, the
// empty text for anything else.
void call_sort_name(sqlite3_context* context, int argc, sqlite3_value** argv) noexcept;

// Registers sort_name (one argument, UTF-8, deterministic) on a connection.
Status register_sort_name(Connection& db);

}  // namespace glyphbase
