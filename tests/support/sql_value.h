// One value from a test's SQL query, for checking what a library holds. A
// failing statement or a query without rows is a test failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "glyphbase/db/sqlite.h"

namespace glyphbase {

// Column 0 of the first row of `sql` as an integer.
inline int64_t sql_int(Connection& db, const std::string& sql) {
  auto stmt = db.prepare(sql);
  if (!stmt) {
    ADD_FAILURE() << stmt.message() << "\n" << sql;
    return -1;
  }
  auto row = stmt->step();
  EXPECT_TRUE(row && *row) << sql;
  return row && *row ? stmt->column_int64(0) : -1;
}

// Column 0 of the first row of `sql` as text; "<null>" for NULL.
inline std::string sql_text(Connection& db, const std::string& sql) {
  auto stmt = db.prepare(sql);
  if (!stmt) {
    ADD_FAILURE() << stmt.message() << "\n" << sql;
    return "<error>";
  }
  auto row = stmt->step();
  EXPECT_TRUE(row && *row) << sql;
  if (!row || !*row) return "<no row>";
  return stmt->column_is_null(0) ? "<null>" : stmt->column_text(0);
}

}  // namespace glyphbase
