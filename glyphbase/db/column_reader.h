// Typed reads of the columns of one result row, with the checks of the
// records: texts must be TEXT, integers INTEGER, and an unsigned field must
// hold its stored value. The first failed read is kept and the later ones
// return zero values, so a row is read straight through and checked once.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "glyphbase/db/sqlite.h"
#include "glyphbase/util/result.h"

namespace glyphbase {

class ColumnReader {
 public:
  // `row` must stay on its current row while the reader is used.
  explicit ColumnReader(const Statement& row) : row_(row) {}

  std::string text(int column) {
    if (!expect(column, SQLITE_TEXT)) return {};
    return row_.column_text(column);
  }
  int64_t i64(int column) {
    if (!expect(column, SQLITE_INTEGER)) return 0;
    return row_.column_int64(column);
  }
  bool boolean(int column) { return i64(column) != 0; }
  // An unsigned integer field of type T; values outside T are an error.
  template <class T>
  T unsigned_int(int column) {
    int64_t value = i64(column);
    if (error_) return 0;
    if (value < 0 || static_cast<uint64_t>(value) > std::numeric_limits<T>::max()) {
      error_ = Error{"Integer " + std::to_string(value) + " out of range at index " +
                     std::to_string(column)};
      return 0;
    }
    return static_cast<T>(value);
  }

  // Success, or the first failed read.
  Status status() const { return error_ ? Status(*error_) : Status::ok(); }

 private:
  bool expect(int column, int type) {
    if (error_) return false;
    int actual = row_.column_type(column);
    if (actual == type) return true;
    const char* name = sqlite3_column_name(row_.handle(), column);
    error_ = Error{"Invalid column type " + type_name(actual) +
                   " at index: " + std::to_string(column) + ", name: " + (name ? name : "")};
    return false;
  }
  static std::string type_name(int type) {
    switch (type) {
      case SQLITE_INTEGER: return "Integer";
      case SQLITE_FLOAT: return "Real";
      case SQLITE_TEXT: return "Text";
      case SQLITE_BLOB: return "Blob";
      default: return "Null";
    }
  }

  const Statement& row_;
  std::optional<Error> error_;
};

// Steps `stmt` to its end and reads every row with `read` (a function of the
// statement returning Result<T>); the first error ends it and is returned
// instead of the rows.
template <class T, class Read>
Result<std::vector<T>> collect_rows(Statement& stmt, Read read) {
  std::vector<T> rows;
  for (;;) {
    auto more = stmt.step();
    if (!more) return more.error();
    if (!*more) return rows;
    auto row = read(stmt);
    if (!row) return row.error();
    rows.push_back(std::move(*row));
  }
}

}  // namespace glyphbase
