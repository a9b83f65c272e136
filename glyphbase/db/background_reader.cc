#include "glyphbase/db/background_reader.h"

#include <exception>
#include <system_error>

#include "glyphbase/db/library.h"

namespace glyphbase {
namespace {

// What a trigger counts: bits of the argument of vt_reader_touch.
constexpr int kListed = 1;
constexpr int kCounted = 2;
constexpr int kFlags = 4;
constexpr int kFolders = 8;

// Temporary triggers: they live in this connection's temp schema only, fire
// for this connection's writes (cascaded deletes and upserts included) and
// leave the library file untouched. Updates of the unique columns are
// watched too: an UPDATE OR REPLACE on them deletes rows without firing
// delete triggers.
// - listed (the list order): the faces' rows and the columns the order and
//   the full-text terms are made of; active and favourite flags are read by
//   SQL at each list call, so only a value the order cache does not model
//   (other than the integers 0 and 1) counts;
// - counted (the counts): the rows of files and faces and the columns the
//   statistics and the folder rows count by;
// - flags: the active and favourite flags, counted again at each call;
// - folders: the folders table.
constexpr const char* kTriggers =
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_reader_faces_ai AFTER INSERT ON main.faces "
    "BEGIN SELECT vt_reader_touch(3); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_reader_faces_ad AFTER DELETE ON main.faces "
    "BEGIN SELECT vt_reader_touch(3); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_reader_faces_listed AFTER UPDATE OF id, file_id, "
    "family, style, postscript, weight, width, italic, face_index, added_at, glyphs, full_name, "
    "designer, foundry ON main.faces BEGIN SELECT vt_reader_touch(1); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_reader_faces_counted AFTER UPDATE OF id, file_id, "
    "face_index, family, hash, dup ON main.faces BEGIN SELECT vt_reader_touch(2); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_reader_faces_flags AFTER UPDATE OF active, favorite "
    "ON main.faces BEGIN SELECT vt_reader_touch(4); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_reader_faces_odd_flags AFTER UPDATE OF active, "
    "favorite ON main.faces WHEN new.active NOT IN (0, 1) OR new.favorite NOT IN (0, 1) "
    "OR typeof(new.active) != 'integer' OR typeof(new.favorite) != 'integer' "
    "BEGIN SELECT vt_reader_touch(1); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_reader_files_ai AFTER INSERT ON main.files "
    "BEGIN SELECT vt_reader_touch(2); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_reader_files_ad AFTER DELETE ON main.files "
    "BEGIN SELECT vt_reader_touch(2); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_reader_files_au AFTER UPDATE OF id, path, folder_id, "
    "face_count ON main.files BEGIN SELECT vt_reader_touch(2); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_reader_folders_ai AFTER INSERT ON main.folders "
    "BEGIN SELECT vt_reader_touch(8); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_reader_folders_ad AFTER DELETE ON main.folders "
    "BEGIN SELECT vt_reader_touch(8); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_reader_folders_au AFTER UPDATE OF id, path "
    "ON main.folders BEGIN SELECT vt_reader_touch(8); END;";

// Idle readers kept for the next read.
constexpr size_t kIdleReaders = 2;

}  // namespace

BackgroundReader::~BackgroundReader() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

BackgroundReader& BackgroundReader::of(Connection& db) {
  return db.module_state<BackgroundReader>();
}

void BackgroundReader::touch(sqlite3_context* context, int, sqlite3_value** args) noexcept {
  auto* reader = static_cast<BackgroundReader*>(sqlite3_user_data(context));
  const int what = sqlite3_value_int(args[0]);
  if (what & kListed) ++reader->listed_;
  if (what & kCounted) ++reader->counted_;
  if (what & kFlags) ++reader->flags_;
  if (what & kFolders) ++reader->folders_;
  sqlite3_result_null(context);
}

Status BackgroundReader::hook(Connection& db) {
  if (hooked_ || db.in_transaction()) return Status::ok();
  int rc = sqlite3_create_function_v2(db.handle(), "vt_reader_touch", 1, SQLITE_UTF8, this,
                                      touch, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Error{db.last_error()};
  if (Status s = db.exec(kTriggers); !s) return s;
  hooked_ = true;
  return Status::ok();
}

Result<ReaderStamp> BackgroundReader::stamp(Connection& db) const {
  auto version = db.data_version();
  if (!version) return version.error();
  return ReaderStamp{*version, sqlite3_total_changes64(db.handle()), listed_, counted_, flags_,
                     folders_};
}

bool BackgroundReader::has_file(Connection& db) {
  if (!file_) {
    const char* file = sqlite3_db_filename(db.handle(), "main");
    file_ = file ? file : "";
  }
  return !file_->empty();
}

Result<std::unique_ptr<Connection>> BackgroundReader::take_reader(Connection& db) {
  if (!idle_.empty()) {
    std::unique_ptr<Connection> reader = std::move(idle_.back());
    idle_.pop_back();
    return reader;
  }
  if (!has_file(db)) return Error{"the library has no file a reader can open"};
  return open_library_reader(*file_);
}

void BackgroundReader::give_back(std::unique_ptr<Connection> reader) {
  if (!reader) return;
  if (reader->in_transaction()) (void)reader->exec("ROLLBACK");
  if (reader->in_transaction() || idle_.size() >= kIdleReaders) return;
  idle_.push_back(std::move(reader));
}

Result<std::shared_future<void>> BackgroundReader::start(Connection& db, ReaderUser& user,
                                                         const ReaderStamp& now,
                                                         BackgroundWork work,
                                                         std::unique_ptr<Connection> reader) {
  if (under_way(user)) {
    give_back(std::move(reader));
    return Error{"a background read of this user is under way"};
  }
  if (!reader && !idle_.empty()) {
    reader = std::move(idle_.back());
    idle_.pop_back();
  }
  if (!thread_.joinable()) {
    if (!has_file(db)) {
      give_back(std::move(reader));
      return Error{"the library has no file a reader can open"};
    }
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      give_back(std::move(reader));
      return Error{e.code().message()};
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  user.phase_ = ReaderUser::Phase::kQueued;
  user.again_ = false;
  user.launched_ = now;
  user.work_ = std::move(work);
  user.reader_ = std::move(reader);
  user.status_ = Status::ok();
  user.millis_ = 0;
  user.ended_ = std::promise<void>();
  user.ended_future_ = user.ended_.get_future().share();
  queue_.push_back(&user);
  wake_.notify_one();
  return user.ended_future_;
}

bool BackgroundReader::under_way(const ReaderUser& user) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return user.phase_ != ReaderUser::Phase::kIdle;
}

std::optional<std::shared_future<void>> BackgroundReader::join(ReaderUser& user,
                                                               const ReaderStamp& now,
                                                               bool again) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (user.phase_) {
    case ReaderUser::Phase::kIdle:
    case ReaderUser::Phase::kDone: return std::nullopt;
    case ReaderUser::Phase::kQueued:
      if (again) user.launched_ = now;  // it reads the newest moment when it begins
      break;
    case ReaderUser::Phase::kReading:
      if (again) {
        user.again_ = true;
        user.launched_ = now;
      }
      break;
  }
  return user.ended_future_;
}

std::optional<EndedRead> BackgroundReader::collect(ReaderUser& user, bool wait) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (user.phase_ == ReaderUser::Phase::kIdle) return std::nullopt;
    if (!wait && user.phase_ != ReaderUser::Phase::kDone) return std::nullopt;
  }
  user.ended_future_.wait();
  std::lock_guard<std::mutex> lock(mutex_);
  user.phase_ = ReaderUser::Phase::kIdle;
  user.work_ = nullptr;
  return EndedRead{std::move(user.reader_), user.launched_, user.status_, user.millis_};
}

// The thread: the users' reads in the order they were started; a read asked
// again while it runs reads once more before it ends.
void BackgroundReader::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    ReaderUser& user = *queue_.front();
    queue_.pop_front();
    user.phase_ = ReaderUser::Phase::kReading;
    lock.unlock();
    const auto start = std::chrono::steady_clock::now();
    Status status = Status::ok();
    for (;;) {
      // Nothing may escape the thread: a failure is the read's status.
      try {
        if (!user.reader_) {
          auto opened = open_library_reader(*file_);
          if (opened) user.reader_ = std::move(*opened);
          if (!opened) status = opened.status();
        }
        if (user.reader_) status = user.work_(*user.reader_);
      } catch (const std::exception& e) {
        status = Error{e.what()};
      }
      lock.lock();
      if (!user.again_ || stopping_) break;
      user.again_ = false;
      lock.unlock();
    }
    user.status_ = status;
    user.millis_ =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    user.phase_ = ReaderUser::Phase::kDone;
    user.ended_.set_value();
  }
  // Closing: reads still queued end without running.
  for (ReaderUser* user : queue_) {
    user->status_ = Error{"the library connection was closed"};
    user->phase_ = ReaderUser::Phase::kDone;
    user->ended_.set_value();
  }
  queue_.clear();
}

void ReadsAhead::wait() const {
  for (const auto& read : reads_) read.wait();
}

bool ReadsAhead::wait_until(std::chrono::steady_clock::time_point deadline) const {
  for (const auto& read : reads_) {
    if (read.wait_until(deadline) != std::future_status::ready) return false;
  }
  return true;
}

ReadsAhead read_library_ahead(Connection& db) {
  BackgroundReader& reader = BackgroundReader::of(db);
  ReadsAhead reads;
  for (auto& [type, user] : reader.users_) {
    auto read = user->read_ahead(db, reader);
    if (!read) {
      if (reads.status_) reads.status_ = read.status();
      continue;
    }
    if (*read) reads.reads_.push_back(std::move(**read));
  }
  return reads;
}

void set_reader_sync_limit(Connection& db, size_t faces) {
  BackgroundReader::of(db).set_sync_limit(faces);
}

}  // namespace glyphbase
