// The background reader of a library connection: answers that are read at
// one moment of the library on reader connections of their own, off the
// caller's thread, and kept on the connection until they are stale.
//
// Two modules keep such answers for the command side's connection: the list
// order (list_cache.h) and the library's counts (user_data.h). Each is a
// ReaderUser of the connection's one BackgroundReader, which owns what they
// share:
// - the reader connections (open_library_reader on the same file), idle ones
//   kept for the next read;
// - one background thread, started by the first read and ended when the
//   connection closes, which runs the users' reads one after another;
// - the temporary triggers that count the connection's own writes, and with
//   PRAGMA data_version the stamp that tells a user whether what it keeps is
//   still the connection's view;
// - the sync limit: libraries with fewer faces are read again on the calling
//   thread rather than in the background.
//
// A read asked to read once more while it runs does so before it ends: once
// its future is ready, it has read a moment begun after the last request, so
// no request to read again is lost. read_library_ahead asks every user for
// the newest moment in one call.
//
// BackgroundReader and its users are module state of the connection: every
// call below is made where the connection is used (one thread at a time, the
// caller holding the connection's lock). Only the futures may be waited for
// on any thread, best without that lock (the reads take none). A connection
// without a file of its own (":memory:") has no readers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "glyphbase/db/sqlite.h"
#include "glyphbase/util/result.h"

namespace glyphbase {

// Libraries with fewer faces than this are read again on the calling thread
// after another connection's commit.
inline constexpr size_t kDefaultSyncLimit = 10000;

// What a connection has seen of its library. Users compare the fields their
// answers are made of.
struct ReaderStamp {
  int64_t data_version = -1;  // other connections' commits (PRAGMA data_version)
  int64_t changes = -1;       // the connection's own row changes, any table
  // The connection's own writes, counted by the reader's triggers from the
  // moment they are installed (BackgroundReader::hook), by what they touch:
  int64_t listed = -1;   // faces: rows, the listed and full-text columns, a flag not 0 or 1
  int64_t counted = -1;  // files and faces: rows and the counted columns
  int64_t flags = -1;    // faces: the active and favourite flags
  int64_t folders = -1;  // folders: rows, id and path
  bool operator==(const ReaderStamp&) const = default;
};

// Runs on the reader thread, reading the library's current moment on
// `reader`; it may leave a read transaction open (the user then keeps the
// reader with the answer). Runs again, from the start, when the read is asked
// to read once more. Errors are the database's.
using BackgroundWork = std::function<Status(Connection& reader)>;

class BackgroundReader;
class ReadsAhead;

// A module that keeps an answer read by the background reader: one read of
// its own at a time. Made and owned by the BackgroundReader (user<T>()).
class ReaderUser {
 public:
  virtual ~ReaderUser() = default;

  // Starts reading the library's newest moment when what the user keeps is
  // not the connection's current view, or has the read under way read once
  // more for it; the future is ready when that read ends (failed or not).
  // None when there is nothing to read, inside a transaction, or without a
  // file a reader can open. Errors are the database's, or a thread that
  // could not be started.
  virtual Result<std::optional<std::shared_future<void>>> read_ahead(Connection& db,
                                                                     BackgroundReader& reader) = 0;

 private:
  friend class BackgroundReader;
  enum class Phase { kIdle, kQueued, kReading, kDone };
  // Guarded by the reader's mutex from start() until collect().
  Phase phase_ = Phase::kIdle;
  bool again_ = false;
  ReaderStamp launched_;
  // Owned by the reader thread from start() until the phase is kDone.
  BackgroundWork work_;
  std::unique_ptr<Connection> reader_;
  Status status_ = Status::ok();
  double millis_ = 0;
  // Set when the read ends.
  std::promise<void> ended_;
  std::shared_future<void> ended_future_;
};

// A read that ended, as collect() hands it back.
struct EndedRead {
  std::unique_ptr<Connection> reader;  // none when no reader could be opened
  ReaderStamp launched;                // what it was started, or last asked again, for
  Status status = Status::ok();        // the work's, or the reader's opening
  double millis = 0;                   // from its start on the thread to its end
};

class BackgroundReader {
 public:
  BackgroundReader() = default;
  BackgroundReader(const BackgroundReader&) = delete;
  BackgroundReader& operator=(const BackgroundReader&) = delete;
  // Ends the thread after the read it is running; reads still queued do not
  // run (their futures become ready).
  ~BackgroundReader();

  // The reader of `db`, made on first use and destroyed with it.
  static BackgroundReader& of(Connection& db);

  // The user of type T (a ReaderUser made by T()), made on first use; users
  // are asked by read_library_ahead in the order they were made.
  template <class T>
  T& user() {
    for (auto& [type, made] : users_) {
      if (type == std::type_index(typeid(T))) return static_cast<T&>(*made);
    }
    users_.emplace_back(std::type_index(typeid(T)), std::make_unique<T>());
    return static_cast<T&>(*users_.back().second);
  }

  // Installs the triggers that count the connection's own writes, once.
  // Does nothing inside an open transaction (its rollback would drop them).
  // Errors are the database's.
  Status hook(Connection& db);
  // The triggers are installed: the own-write counts of stamp() are valid.
  bool hooked() const { return hooked_; }
  // What `db` has seen now. Errors are the database's.
  Result<ReaderStamp> stamp(Connection& db) const;

  size_t sync_limit() const { return sync_limit_; }
  void set_sync_limit(size_t faces) { sync_limit_ = faces; }

  // Whether `db` has a file that reader connections can open.
  bool has_file(Connection& db);
  // An idle reader, outside any transaction, or a new one (has_file first).
  // Errors are the database's.
  Result<std::unique_ptr<Connection>> take_reader(Connection& db);
  // Keeps `reader` for the next read after ending its read transaction; a
  // reader that stays in one, and readers beyond two, are closed.
  void give_back(std::unique_ptr<Connection> reader);

  // Starts `work` for `user` on the thread (started here when it is not
  // running), on `reader`, or without one on an idle reader or one that the
  // thread opens. `now` is what the read is for (launched()). Errors, with
  // the reader kept: a thread that could not be started, a read of the user
  // not collected yet, a database without a file.
  Result<std::shared_future<void>> start(Connection& db, ReaderUser& user, const ReaderStamp& now,
                                         BackgroundWork work,
                                         std::unique_ptr<Connection> reader = nullptr);
  // Started and not collected yet.
  bool under_way(const ReaderUser& user) const;
  // What the user's read under way is for.
  const ReaderStamp& launched(const ReaderUser& user) const { return user.launched_; }
  // Ready when the user's read under way ends.
  std::shared_future<void> ended(const ReaderUser& user) const { return user.ended_future_; }
  // The end of the user's read under way, when it has not ended: `again`
  // asks it to read once more, for `now`, before it ends (a read that has
  // not begun yet only takes `now`). None when it has ended (collect it and
  // start anew): between the two there is no moment at which a request is
  // dropped.
  std::optional<std::shared_future<void>> join(ReaderUser& user, const ReaderStamp& now, bool again);
  // Hands back the user's read once it has ended (`wait`: waits for its end
  // first); none when no read is under way, or it runs and `wait` is false.
  std::optional<EndedRead> collect(ReaderUser& user, bool wait);

 private:
  friend ReadsAhead read_library_ahead(Connection& db);
  // The triggers' SQL function: counts one own write (the connection's thread).
  static void touch(sqlite3_context* context, int argc, sqlite3_value** args) noexcept;
  void run();

  // Counted by the triggers (the connection's thread only).
  int64_t listed_ = 0;
  int64_t counted_ = 0;
  int64_t flags_ = 0;
  int64_t folders_ = 0;
  bool hooked_ = false;
  size_t sync_limit_ = kDefaultSyncLimit;
  std::optional<std::string> file_;  // once known: the file, empty for none
  std::vector<std::unique_ptr<Connection>> idle_;
  std::vector<std::pair<std::type_index, std::unique_ptr<ReaderUser>>> users_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<ReaderUser*> queue_;  // guarded by mutex_
  bool stopping_ = false;          // guarded by mutex_
  std::thread thread_;             // joined by the destructor
};

// The reads read_library_ahead started; wait for them without the lock of
// the connection.
class ReadsAhead {
 public:
  // The first error of a user whose read could not start (the database's,
  // or a thread that could not be started); the others' reads run on.
  const Status& status() const { return status_; }
  bool empty() const { return reads_.empty(); }
  void wait() const;
  // True when every read ended by `deadline`.
  bool wait_until(std::chrono::steady_clock::time_point deadline) const;

 private:
  friend ReadsAhead read_library_ahead(Connection& db);
  Status status_ = Status::ok();
  std::vector<std::shared_future<void>> reads_;
};

// Asks every user of the reader of `db` to read the library's newest moment
// (ReaderUser::read_ahead): once the reads have ended, the next calls answer
// from the library as it was at this call, or newer. Only the users made on
// `db` are asked (a module not used on it keeps nothing), each even when
// another fails. Same thread rule as `db`.
ReadsAhead read_library_ahead(Connection& db);

// Sets the sync limit of the reader of `db` (default kDefaultSyncLimit);
// tests and benchmarks set it to see the other path.
void set_reader_sync_limit(Connection& db, size_t faces);

}  // namespace glyphbase
