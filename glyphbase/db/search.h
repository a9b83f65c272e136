// The faceted search: turns a Filter into the SQL condition that the face and
// family lists put behind their WHERE, the full-text match expression of the
// search text, and the relevance prefix of a name-sorted list's ORDER BY.
//
// Numbers and flags of the filter are written into the SQL text as decimal
// literals (they are typed integers, so they cannot carry SQL); the match
// expression, the collection and folder ids and the time are bound values.
// Nothing here touches the database or fails; every function is pure and
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "glyphbase/db/filter.h"
#include "glyphbase/db/sqlite.h"

namespace glyphbase {

// One value bound to a statement placeholder: null, integer, real, text or
// blob. The search produces only integers and texts.
using SqlBlob = std::vector<uint8_t>;
using SqlValue = std::variant<std::nullptr_t, int64_t, double, std::string, SqlBlob>;

// The condition built from a Filter. `sql` always begins with "1=1"; its
// placeholders are anonymous "?" and `params` holds their values in text
// order: match expression, collection id, folder id, added-since time (each
// only when used).
struct WhereClause {
  std::string sql;
  std::vector<SqlValue> params;
};

// The ORDER BY prefix that ranks families named like the search text first:
// both empty, or a text ending in ", " with exactly two text values.
struct RelevanceOrder {
  std::string sql;
  std::vector<SqlValue> params;
};

// Iterator state over the search tokens of a text: maximal runs of
// alphanumeric characters (ASCII letters and digits; above U+007F the
// Alphabetic characters and the numeric categories Nd, Nl, No). Every other
// character, and every ill-formed UTF-8 byte, only separates tokens. `text`
// must outlive the iterator.
struct SearchTokenIterator {
  std::string_view text;
  size_t pos = 0;
};

// The next token, already written as a quoted prefix term ("token"*), or
// none at the end.
std::optional<std::string> next_search_token(SearchTokenIterator& it);

// The full-text match expression of a search text: its prefix terms joined by
// one blank, in order; empty when the text holds no token. Because every term
// is quoted, nothing the user types is read as a full-text operator.
std::string build_fts_match(std::string_view text);

// The condition of `filter` (every field but `sort` and `descending`).
WhereClause build_where(const Filter& filter);

// The relevance prefix for `column` ("faces.family" for face lists, "family"
// for family lists): empty unless the sort is by name and the text, trimmed
// of Unicode white space, is not empty.
RelevanceOrder build_relevance_order(const Filter& filter, std::string_view column);

// A deep copy of bound values, so that one where clause can be bound to a
// count statement and again, with more values after it, to a page statement.
std::vector<SqlValue> copy_bound_values(const std::vector<SqlValue>& values);

// Binds `values` to the placeholders first, first + 1, ... of `stmt`; returns
// the index after the last one bound.
int bind_values(Statement& stmt, const std::vector<SqlValue>& values, int first = 1);

}  // namespace glyphbase
