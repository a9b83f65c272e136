#include "glyphbase/db/sqlite.h"

namespace glyphbase {

Statement::Statement(Connection* owner, sqlite3_stmt* stmt, std::string cache_key)
    : owner_(owner), stmt_(stmt), cache_key_(std::move(cache_key)) {}

Statement::Statement(Statement&& other) noexcept
    : owner_(other.owner_),
      stmt_(other.stmt_),
      cache_key_(std::move(other.cache_key_)),
      bind_error_(other.bind_error_) {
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
Statement& Statement::bind_blob(int index, const void* data, size_t size) {
  return check_bind(sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT));
}
Statement& Statement::bind_null(int index) { return check_bind(sqlite3_bind_null(stmt_, index)); }

Result<bool> Statement::step() {
  // A failed bind would otherwise run the statement with NULL in its place.
  if (bind_error_ != SQLITE_OK) return Error{sqlite3_errstr(bind_error_)};
  int rc = sqlite3_step(stmt_);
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
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return Error{message};
  }
  sqlite3_extended_result_codes(db, 0);
  sqlite3_busy_timeout(db, 5000);
  return std::unique_ptr<Connection>(new Connection(db));
}

Connection::~Connection() {
  for (auto& entry : cache_) sqlite3_finalize(entry.second);
  // close_v2 defers the close until any statement still alive is finalised.
  sqlite3_close_v2(db_);
}

std::string Connection::last_error() const { return sqlite3_errmsg(db_); }

Status Connection::exec(std::string_view sql) {
  std::string text(sql);
  char* message = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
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
  if (rc != SQLITE_OK) return Error{last_error()};
  if (!stmt) return Error{"empty statement"};
  return Statement(this, stmt, std::string());
}

Result<Statement> Connection::prepare_cached(const std::string& sql) {
  auto found = cache_index_.find(sql);
  if (found != cache_index_.end()) {
    sqlite3_stmt* stmt = found->second->second;
    cache_.erase(found->second);
    cache_index_.erase(found);
    return Statement(this, stmt, sql);
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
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
  while (cache_.size() > kStatementCacheSize) {
    auto& oldest = cache_.back();
    cache_index_.erase(oldest.first);
    sqlite3_finalize(oldest.second);
    cache_.pop_back();
  }
}

Status with_transaction(Connection& db, const std::function<Status()>& work) {
  if (Status begun = db.exec("BEGIN DEFERRED"); !begun) return begun;
  Status status = work();
  if (status) status = db.exec("COMMIT");
  if (!status && db.in_transaction()) (void)db.exec("ROLLBACK");
  return status;
}

}  // namespace glyphbase
