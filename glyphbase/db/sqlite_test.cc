#include "glyphbase/db/sqlite.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "tests/support/temp_dir.h"

namespace glyphbase {
namespace {

// Two connections to one library file in WAL mode, as the command side and a
// scan have them, sharing their write turns.
class TwoConnectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto* db : {&a_, &b_}) {
      auto opened = Connection::open(dir_.path() + "/library.db");
      ASSERT_TRUE(opened) << opened.message();
      *db = std::move(*opened);
      (*db)->share_write_turns(turns_);
    }
    ASSERT_TRUE(a_->exec("PRAGMA journal_mode=WAL; CREATE TABLE t(who TEXT)"));
  }

  static Status insert(Connection& db, const char* who) {
    return db.exec(std::string("INSERT INTO t VALUES ('") + who + "')");
  }
  static int64_t count(Connection& db) {
    auto stmt = db.prepare("SELECT count(*) FROM t");
    if (!stmt) return -1;
    auto row = stmt->step();
    return row && *row ? stmt->column_int64(0) : -1;
  }
  // Returns once `turns_` counts a connection waiting for the write lock.
  void until_one_waits() {
    while (turns_->waiting() == 0) std::this_thread::yield();
  }

  TempDir dir_;
  std::shared_ptr<WriteTurns> turns_ = std::make_shared<WriteTurns>();
  std::unique_ptr<Connection> a_, b_;
};

// A transaction that reads, then writes: when the other connection writes in
// between, the deferred one fails at once; the immediate one holds the lock
// from its start, so the other waits instead, and both writes land.
TEST_F(TwoConnectionsTest, WriteTransactionWaitsWhereADeferredOneFails) {
  Status deferred = with_transaction(*a_, [&]() -> Status {
    (void)count(*a_);  // the read that fixes the transaction's moment
    EXPECT_TRUE(insert(*b_, "b"));
    return insert(*a_, "a");
  });
  EXPECT_EQ(deferred.message(), "database is locked");
  EXPECT_FALSE(a_->in_transaction());

  std::future<Status> other;
  Status immediate = with_write_transaction(*a_, [&]() -> Status {
    (void)count(*a_);
    other = std::async(std::launch::async, [&] { return insert(*b_, "b"); });
    until_one_waits();
    return insert(*a_, "a");
  });
  EXPECT_TRUE(immediate) << immediate.message();
  EXPECT_TRUE(other.get());
  EXPECT_EQ(count(*a_), 3);  // b, a, b
}

// A connection writing one transaction after another (a scan's batches) lets
// a connection that waits for the lock go first.
TEST_F(TwoConnectionsTest, WaitingWriterGoesBeforeTheNextTransaction) {
  std::future<Status> other;
  Status first = with_write_transaction(*a_, [&]() -> Status {
    other = std::async(std::launch::async,
                       [&] { return with_write_transaction(*b_, [&] { return insert(*b_, "b"); }); });
    until_one_waits();
    return insert(*a_, "a");
  });
  ASSERT_TRUE(first) << first.message();
  int64_t seen = -1;
  Status second = with_write_transaction(*a_, [&]() -> Status {
    seen = count(*a_);
    return Status::ok();
  });
  EXPECT_TRUE(second) << second.message();
  EXPECT_TRUE(other.get());
  EXPECT_EQ(seen, 2) << "the waiting write went after the next transaction";
  EXPECT_EQ(turns_->waiting(), 0);
}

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
