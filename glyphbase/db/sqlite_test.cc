#include "glyphbase/db/sqlite.h"

#include <gtest/gtest.h>

namespace glyphbase {
namespace {

TEST(StatementTest, BindingErrorStopsTheStatementUntilReset) {
  auto db = Connection::open(":memory:");
  ASSERT_TRUE(db);
  ASSERT_TRUE((*db)->exec("CREATE TABLE t(v INTEGER NOT NULL DEFAULT 7)"));
  auto insert = (*db)->prepare_cached("INSERT INTO t(v) VALUES (?1)");
  ASSERT_TRUE(insert);
  // Index 2 does not exist: the row must not be written with NULL or a default.
  insert->bind(2, int64_t{5});
  auto row = insert->step();
  ASSERT_FALSE(row);
  EXPECT_EQ(row.message(), "column index out of range");
  insert->reset();
  insert->bind(1, int64_t{5});
  EXPECT_TRUE(insert->run());

  auto count = (*db)->prepare("SELECT count(*), sum(v) FROM t");
  ASSERT_TRUE(count && count->step().value());
  EXPECT_EQ(count->column_int64(0), 1);
  EXPECT_EQ(count->column_int64(1), 5);
}

}  // namespace
}  // namespace glyphbase
