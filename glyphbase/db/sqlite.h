// A thin wrapper over the SQLite C API: a connection that owns a small LRU
// cache of prepared statements, typed binds and column reads, and the
// transaction convention of the library (BEGIN ... COMMIT, ROLLBACK on any
// error, never nested; IMMEDIATE for a transaction that writes).
//
// A Connection is used by one thread at a time (it is opened without
// SQLite's own mutex); callers that share one hold their own lock.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "glyphbase/util/result.h"

namespace glyphbase {

class Connection;

// How long a statement waits for another connection's write lock before it
// fails with "database is locked".
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// Fair turns at the write lock for the connections of one process on one
// library file (the command side's and a scan's). SQLite lets a waiting
// writer only poll for the lock; a connection that writes one transaction
// after another (a scan storing its batches) would take it again before a
// poller notices it was free, and a user's write could wait out the busy
// timeout. A connection that shares these turns instead lets every waiting
// connection of the set go first before it begins a write transaction, and a
// waiter is woken when a write transaction of the set ends. Thread-safe;
// shared by the connections (see Connection::share_write_turns).
class WriteTurns {
 public:
  // Connections of the set now waiting for the write lock.
  int waiting() const;

 private:
  friend class Connection;
  friend Status with_write_transaction(Connection& db, const std::function<Status()>& work);

  void begin_waiting();
  void end_waiting();
  // Waits until a write transaction of the set ends, at most `limit`.
  void wait_for_release(std::chrono::milliseconds limit);
  void released();
  // Waits while another connection of the set waits for the lock, at most
  // `limit` (a connection that never ends its wait cannot stop the rest).
  void let_waiters_first(std::chrono::milliseconds limit);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;        // guarded by mutex_
  uint64_t releases_ = 0;  // guarded by mutex_
};

// One prepared statement. A statement taken from the connection's cache goes
// back to it (reset, bindings cleared) when this object dies; an uncached one
// is finalised. Must not outlive its Connection.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds by 1-based placeholder index. The first binding error (an index
  // out of range, a text too big) is kept and returned by the next step()
  // instead of running the statement; reset() clears it.
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  // Binds `text` without copying it: its bytes must stay alive and unchanged
  // until the statement is reset or the index is bound again. For loops that
  // write many rows from records that outlive each step.
  Statement& bind_in_place(int index, std::string_view text);
  Statement& bind_blob(int index, const void* data, size_t size);
  Statement& bind_null(int index);

  // Advances: true when a row is ready, false when done, or the database error.
  Result<bool> step();
  // Steps until done, ignoring rows.
  Status run();
  // Resets the statement so that it can run again with new bindings.
  void reset();

  int column_type(int column) const;  // SQLITE_INTEGER, SQLITE_TEXT, ...
  bool column_is_null(int column) const;
  int64_t column_int64(int column) const;
  double column_double(int column) const;
  // Text of the column (empty for NULL); copied.
  std::string column_text(int column) const;
  int column_count() const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(Connection* owner, sqlite3_stmt* stmt, std::string cache_key);
  void release();
  Statement& check_bind(int rc);

  Connection* owner_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  std::string cache_key_;  // empty: not cached
  int bind_error_ = SQLITE_OK;
};

class Connection {
 public:
  // Opens (or creates) the file read-write, URI names allowed, no per-
  // connection mutex, busy timeout 5,000 ms. Returns SQLite's error text.
  static Result<std::unique_ptr<Connection>> open(const std::string& path);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs a batch of statements separated by ";".
  Status exec(std::string_view sql);
  // A fresh statement, finalised when dropped.
  Result<Statement> prepare(std::string_view sql);
  // A statement from the cache of 16 (least recently used goes out first);
  // use for statements that run once per file, face or id.
  Result<Statement> prepare_cached(const std::string& sql);

  // Joins the set of connections that take turns at the write lock (see
  // WriteTurns); the busy timeout stays kBusyTimeout. Call once, before use.
  void share_write_turns(std::shared_ptr<WriteTurns> turns);

  // SQLite's PRAGMA data_version: changes when another connection commits
  // to the file, never for this connection's own writes.
  Result<int64_t> data_version();

  // The current error text of the connection.
  std::string last_error() const;
  bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
  int64_t last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }
  int changes() const { return sqlite3_changes(db_); }
  sqlite3* handle() const { return db_; }

  static constexpr size_t kStatementCacheSize = 16;

  // State that a module keeps for this connection (a query cache, say): the
  // one T of the connection, made by T() on first use and destroyed with the
  // connection (after SQLite's handle is closed). Same thread rule as the
  // connection.
  template <class T>
  T& module_state() {
    std::shared_ptr<void>& slot = module_state_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  friend class Statement;
  friend Status with_write_transaction(Connection& db, const std::function<Status()>& work);
  void give_back(std::string key, sqlite3_stmt* stmt);
  // SQLite's busy handler for a connection with write turns.
  static int on_busy(void* connection, int count) noexcept;
  // After each call into SQLite that may have waited for the lock.
  void end_busy_wait();

  sqlite3* db_;
  std::shared_ptr<WriteTurns> write_turns_;
  bool waiting_turn_ = false;  // counted in write_turns_ as waiting
  std::chrono::steady_clock::time_point busy_since_;
  // LRU of idle cached statements: front is the most recently returned.
  std::list<std::pair<std::string, sqlite3_stmt*>> cache_;
  std::unordered_map<std::string, std::list<std::pair<std::string, sqlite3_stmt*>>::iterator> cache_index_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> module_state_;
};

// Runs `work` inside "BEGIN DEFERRED" ... "COMMIT": a read transaction, so
// that several statements see one moment of the library. When the work or
// the commit fails, "ROLLBACK" runs unless SQLite already left the
// transaction, and the first error is returned. Must not be called inside a
// transaction. Work that writes must use with_write_transaction.
Status with_transaction(Connection& db, const std::function<Status()>& work);

// As with_transaction, but "BEGIN IMMEDIATE": the write lock is taken at the
// start, waiting up to the busy timeout while another connection writes. A
// deferred transaction that reads and then writes fails at once with
// "database is locked" when another connection wrote in between, without
// waiting; this one waits its turn instead.
Status with_write_transaction(Connection& db, const std::function<Status()>& work);

}  // namespace glyphbase
