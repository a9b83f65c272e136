// A thin wrapper over the SQLite C API: a connection that owns a small LRU
// cache of prepared statements, typed binds and column reads, and the
// transaction convention of the library (BEGIN DEFERRED ... COMMIT, ROLLBACK
// on any error, never nested).
//
// A Connection is used by one thread at a time (it is opened without
// SQLite's own mutex); callers that share one hold their own lock.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "glyphbase/util/result.h"

namespace glyphbase {

class Connection;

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
  void give_back(std::string key, sqlite3_stmt* stmt);

  sqlite3* db_;
  // LRU of idle cached statements: front is the most recently returned.
  std::list<std::pair<std::string, sqlite3_stmt*>> cache_;
  std::unordered_map<std::string, std::list<std::pair<std::string, sqlite3_stmt*>>::iterator> cache_index_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> module_state_;
};

// Runs `work` inside "BEGIN DEFERRED" ... "COMMIT". When the work or the
// commit fails, "ROLLBACK" runs unless SQLite already left the transaction,
// and the first error is returned. Must not be called inside a transaction.
Status with_transaction(Connection& db, const std::function<Status()>& work);

}  // namespace glyphbase
