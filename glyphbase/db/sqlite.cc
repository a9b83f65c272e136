/*
 * Wraps SQLite connections and prepared statements, and orders the writers that share one
 * WriteTurns. A cached statement leaves its connection's cache while in use and comes back through
 * release and give_back. When SQLite finds the lock taken it calls on_busy, which counts the
 * connection as waiting and sleeps. end_busy_wait undoes the count once the SQLite call returns,
 * so a new wrapper around a call that can block needs it too. with_write_transaction yields to
 * counted waiters before it begins and signals them when it ends.
 */
#include "glyphbase/db/sqlite.h"

#include <algorithm>

namespace glyphbase {

namespace {

// How often a waiting connection with write turns looks at the lock again
// when no release of its set woke it (the holder may be another process, or
// an autocommit statement).
constexpr std::chrono::milliseconds kBusyPoll{10};

}  // namespace

int WriteTurns::waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_;
}

void WriteTurns::begin_waiting() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++waiting_;
}

void WriteTurns::end_waiting() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --waiting_;
  }
  changed_.notify_all();
}

void WriteTurns::wait_for_release(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  // changed_ also signals the end of a wait, so waking alone proves nothing; only a changed count
  // does. A release that came before this line is not seen, and the limit bounds that wait.
  const uint64_t seen = releases_;
  changed_.wait_for(lock, limit, [&] { return releases_ != seen; });
}

void WriteTurns::released() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++releases_;
  }
  changed_.notify_all();
}

// Returns in the same way when the limit runs out, so the caller goes on while others may still
// wait.
void WriteTurns::let_waiters_first(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return waiting_ == 0; });
}

Statement::Statement(Connection* owner, sqlite3_stmt* stmt, std::string cache_key)
    : owner_(owner), stmt_(stmt), cache_key_(std::move(cache_key)) {}

Statement::Statement(Statement&& other) noexcept
    : owner_(other.owner_),
      stmt_(other.stmt_),
      cache_key_(std::move(other.cache_key_)),
      bind_error_(other.bind_error_) {
  // Without this both objects would hand back or finalise the same statement.
  other.stmt_ = nullptr;
  other.owner_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = other.owner_;
    stmt_ = other.stmt_;
    cache_key_ = std::move(other.cache_key_);
    bind_error_ = other.bind_error_;
    other.stmt_ = nullptr;
    other.owner_ = nullptr;
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
  if (!stmt_) return;
  if (owner_ && !cache_key_.empty()) {
    owner_->give_back(std::move(cache_key_), stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  owner_ = nullptr;
}

// Keeps the first error: a good bind after a bad one does not hide it.
Statement& Statement::check_bind(int rc) {
  if (rc != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = rc;
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}
Statement& Statement::bind(int index, double value) {
  return check_bind(sqlite3_bind_double(stmt_, index, value));
}
Statement& Statement::bind(int index, std::string_view text) {
  return check_bind(
      sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
Statement& Statement::bind_in_place(int index, std::string_view text) {
  // SQLite binds NULL for a null pointer; an empty text stays a text.
  const char* data = text.data() ? text.data() : "";
  return check_bind(sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8));
}
Statement& Statement::bind_blob(int index, const void* data, size_t size) {
  return check_bind(sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT));
}
Statement& Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(stmt_, index)); }

Result<bool> Statement::step() {
  // A failed bind would otherwise run the statement with NULL in its place.
  if (bind_error_ != SQLITE_OK) return Error{sqlite3_errstr(bind_error_)};
  int rc = sqlite3_step(stmt_);
  // Done before the result is looked at, so a failed wait is uncounted too. It makes no SQLite
  // call, so the error text below still belongs to this step.
  if (owner_) owner_->end_busy_wait();
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Error{sqlite3_errmsg(sqlite3_db_handle(stmt_))};
}

Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return row.status();
    if (!*row) return Status::ok();
  }
}

// SQLite refuses new binds on a statement that was stepped but not reset. The result of
// sqlite3_reset is ignored because it repeats the error of the last step.
void Statement::reset() {
  bind_error_ = SQLITE_OK;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::column_type(int column) const { return sqlite3_column_type(stmt_, column); }
bool Statement::column_is_null(int column) const { return column_type(column) == SQLITE_NULL; }
int64_t Statement::column_int64(int column) const { return sqlite3_column_int64(stmt_, column); }
double Statement::column_double(int column) const { return sqlite3_column_double(stmt_, column); }
int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_text(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

Result<std::unique_ptr<Connection>> Connection::open(const std::string& path) {
  sqlite3* db = nullptr;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  // A failed open usually still yields a handle, which must be closed; its message is copied first
  // because closing frees it.
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return Error{message};
  }
  sqlite3_extended_result_codes(db, 0);
  sqlite3_busy_timeout(db, static_cast<int>(kBusyTimeout.count()));
  return std::unique_ptr<Connection>(new Connection(db));
}

// A connection has one busy handler, so this replaces the timeout set in open, and on_busy has to
// enforce kBusyTimeout itself.
void Connection::share_write_turns(std::shared_ptr<WriteTurns> turns) {
  write_turns_ = std::move(turns);
  if (write_turns_) sqlite3_busy_handler(db_, &Connection::on_busy, this);
}

int Connection::on_busy(void* connection, int count) noexcept {
  auto* self = static_cast<Connection*>(connection);
  try {
    const auto now = std::chrono::steady_clock::now();
    // count is 0 at the start of each wait for a lock. One SQLite call can wait more than once,
    // and waiting_turn_ keeps the connection counted a single time.
    if (count == 0) {
      self->busy_since_ = now;
      if (!self->waiting_turn_) {
        self->write_turns_->begin_waiting();
        self->waiting_turn_ = true;
      }
    }
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - self->busy_since_);
    if (waited >= kBusyTimeout) return 0;  // SQLite answers "database is locked"
    // The sleep is cut to the time left: after 4,995 ms the limit is 5 ms, not 10.
    self->write_turns_->wait_for_release(std::min(kBusyPoll, kBusyTimeout - waited));
    return 1;
  } catch (...) {
    return 0;
  }
}

void Connection::end_busy_wait() {
  if (!waiting_turn_) return;
  waiting_turn_ = false;
  try {
    write_turns_->end_waiting();
  } catch (...) {
  }
}

Connection::~Connection() {
  // Idle statements would otherwise keep the handle open after close_v2.
  for (auto& entry : cache_) sqlite3_finalize(entry.second);
  // close_v2 defers the close until any statement still alive is finalised.
  sqlite3_close_v2(db_);
}

std::string Connection::last_error() const { return sqlite3_errmsg(db_); }

Status Connection::exec(std::string_view sql) {
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  end_busy_wait();
  if (rc != SQLITE_OK) {
    std::string error = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return Error{error};
  }
  return Status::ok();
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  end_busy_wait();  // reading the schema may wait for the lock too
  if (rc != SQLITE_OK) return Error{last_error()};
  // SQL of only blanks or comments compiles without error to no statement.
  if (!stmt) return Error{"empty statement"};
  return Statement(this, stmt, std::string());
}

Result<Statement> Connection::prepare_cached(const std::string& sql) {
  auto found = cache_index_.find(sql);
  if (found != cache_index_.end()) {
    // Taken out of the cache while in use, so no two holders share one statement; a second request
    // for the same SQL meanwhile compiles its own.
    sqlite3_stmt* stmt = found->second->second;
    cache_.erase(found->second);
    cache_index_.erase(found);
    return Statement(this, stmt, sql);
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  end_busy_wait();
  if (rc != SQLITE_OK) return Error{last_error()};
  if (!stmt) return Error{"empty statement"};
  return Statement(this, stmt, sql);
}

void Connection::give_back(std::string key, sqlite3_stmt* stmt) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (cache_index_.count(key)) {  // a second copy was checked out meanwhile
    sqlite3_finalize(stmt);
    return;
  }
  cache_.emplace_front(key, stmt);
  cache_index_[std::move(key)] = cache_.begin();
  // With 17 entries the last of the list goes. Its index entry is erased first, while the key in
  // the list node still exists.
  while (cache_.size() > kStatementCacheSize) {
    auto& oldest = cache_.back();
    cache_index_.erase(oldest.first);
    sqlite3_finalize(oldest.second);
    cache_.pop_back();
  }
}

Result<int64_t> Connection::data_version() {
  auto stmt = prepare_cached("PRAGMA data_version");
  if (!stmt) return stmt.error();
  auto row = stmt->step();
  if (!row) return row.error();
  return *row ? stmt->column_int64(0) : int64_t{0};
}

namespace {

Status run_transaction(Connection& db, const char* begin, const std::function<Status()>& work) {
  if (Status begun = db.exec(begin); !begun) return begun;
  Status status = work();
  if (status) status = db.exec("COMMIT");
  // SQLite may have rolled back by itself, and a second ROLLBACK would then fail. Its result is
  // dropped so that the first error is returned.
  if (!status && db.in_transaction()) (void)db.exec("ROLLBACK");
  return status;
}

}  // namespace

Status with_transaction(Connection& db, const std::function<Status()>& work) {
  return run_transaction(db, "BEGIN DEFERRED", work);
}

Status with_write_transaction(Connection& db, const std::function<Status()>& work) {
  if (!db.write_turns_) return run_transaction(db, "BEGIN IMMEDIATE", work);
  // Must come before BEGIN: once this connection holds the lock, the waiters cannot go first. The
  // two waits add up, so a start can take about 10 seconds, 5 here and 5 in on_busy.
  db.write_turns_->let_waiters_first(kBusyTimeout);
  Status status = run_transaction(db, "BEGIN IMMEDIATE", work);
  // Signalled after a failure too, since a rolled-back transaction has also freed the lock.
  db.write_turns_->released();
  return status;
}

}  // namespace glyphbase
