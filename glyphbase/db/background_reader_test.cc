#include "glyphbase/db/background_reader.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "glyphbase/db/library.h"
#include "tests/support/library_builder.h"
#include "tests/support/temp_dir.h"

namespace glyphbase {
namespace {

// What a test user's reads saw: the number of folders at the moment each
// run read, and the threads they ran on.
struct Seen {
  std::mutex mutex;
  std::vector<int64_t> folders;
  std::set<std::thread::id> threads;
};

// Holds a read, once it has read, until the test opens it.
class Gate {
 public:
  void arrive_and_wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void wait_for_arrival() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return arrived_; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool open_ = false;
};

// A user whose read counts the folders; its read_ahead answers what the test
// sets. N makes distinct user types.
template <int N>
struct TestUser final : ReaderUser {
  std::function<Result<std::optional<std::shared_future<void>>>(Connection&, BackgroundReader&)>
      ahead;
  Result<std::optional<std::shared_future<void>>> read_ahead(Connection& db,
                                                             BackgroundReader& reader) override {
    if (ahead) return ahead(db, reader);
    return std::optional<std::shared_future<void>>();
  }
};

// Counts the folders in a read transaction that it leaves open (the moment
// stays with the reader), then waits at `gate` when there is one.
BackgroundWork count_folders(Seen& seen, Gate* gate = nullptr) {
  return [&seen, gate](Connection& reader) -> Status {
    if (reader.in_transaction()) (void)reader.exec("ROLLBACK");
    if (Status s = reader.exec("BEGIN"); !s) return s;
    auto stmt = reader.prepare("SELECT COUNT(*) FROM folders");
    if (!stmt) return stmt.status();
    auto row = stmt->step();
    if (!row) return row.status();
    {
      std::lock_guard<std::mutex> lock(seen.mutex);
      seen.folders.push_back(stmt->column_int64(0));
      seen.threads.insert(std::this_thread::get_id());
    }
    if (gate) gate->arrive_and_wait();
    return Status::ok();
  };
}

class BackgroundReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_library_db(dir_.path() + "/library.db");
    auto other = open_library_db(dir_.path() + "/library.db");
    ASSERT_TRUE(opened && other);
    db_ = std::move(*opened);
    other_ = std::move(*other);
  }
  // Another connection commits one more folder.
  void commit_folder() { add_folder(*other_, "/f" + std::to_string(++folders_)); }
  ReaderStamp stamp() {
    auto now = BackgroundReader::of(*db_).stamp(*db_);
    EXPECT_TRUE(now) << now.message();
    return now ? *now : ReaderStamp{};
  }

  TempDir dir_;
  std::unique_ptr<Connection> db_;
  std::unique_ptr<Connection> other_;
  int folders_ = 0;
};

// The triggers count the connection's own writes by what they touch; another
// connection's commit changes only the data version.
TEST_F(BackgroundReaderTest, OwnWritesAreCountedByWhatTheyTouch) {
  BackgroundReader& reader = BackgroundReader::of(*db_);
  int64_t folder = add_folder(*db_, "/a");
  StoredFace face;
  face.info = make_face_info("Sans");
  add_face(*db_, add_file(*db_, folder, "/a/one.ttf"), face);
  ASSERT_TRUE(db_->exec("BEGIN"));
  ASSERT_TRUE(reader.hook(*db_));  // not inside a transaction: its rollback would drop them
  EXPECT_FALSE(reader.hooked());
  ASSERT_TRUE(db_->exec("ROLLBACK"));
  ASSERT_TRUE(reader.hook(*db_));
  EXPECT_TRUE(reader.hooked());

  struct Case {
    const char* sql;
    bool listed, counted, flags, folders;
  };
  const Case cases[] = {
      {"INSERT INTO folders(path) VALUES ('/b')", false, false, false, true},
      {"UPDATE folders SET path='/c' WHERE path='/b'", false, false, false, true},
      {"UPDATE folders SET watch=0", false, false, false, false},
      {"INSERT INTO files(path, folder_id, size, mtime, hash, face_count)"
       " SELECT '/a/two.ttf', id, 1, 1, 1, 0 FROM folders WHERE path='/a'",
       false, true, false, false},
      {"UPDATE files SET mtime=5", false, false, false, false},
      {"UPDATE files SET face_count=2", false, true, false, false},
      {"UPDATE faces SET favorite=1", false, false, true, false},
      {"UPDATE faces SET active=2", true, false, true, false},
      {"UPDATE faces SET active=1.5", true, false, true, false},
      {"UPDATE faces SET active=0, favorite=0", false, false, true, false},
      {"UPDATE faces SET style='Bold'", true, false, false, false},
      {"UPDATE faces SET designer='Someone'", true, false, false, false},
      {"UPDATE faces SET hash=7", false, true, false, false},
      {"UPDATE faces SET dup=1", false, true, false, false},
      {"UPDATE faces SET family='Serif'", true, true, false, false},
      {"UPDATE faces SET version='2.0'", false, false, false, false},
      {"UPDATE faces SET style='Bold' WHERE id < 0", false, false, false, false},
      {"DELETE FROM folders WHERE path='/a'", true, true, false, true},  // cascades
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    ReaderStamp before = stamp();
    ASSERT_TRUE(db_->exec(c.sql));
    ReaderStamp after = stamp();
    EXPECT_EQ(after.listed != before.listed, c.listed);
    EXPECT_EQ(after.counted != before.counted, c.counted);
    EXPECT_EQ(after.flags != before.flags, c.flags);
    EXPECT_EQ(after.folders != before.folders, c.folders);
    EXPECT_EQ(after.data_version, before.data_version);
  }

  ReaderStamp before = stamp();
  commit_folder();
  ReaderStamp after = stamp();
  EXPECT_NE(after.data_version, before.data_version);
  after.data_version = before.data_version;
  EXPECT_EQ(after, before);
}

// Every user's reads run on the one thread, not the caller's, in the order
// they were started; each ends with the moment it read.
TEST_F(BackgroundReaderTest, UsersReadOnOneThread) {
  BackgroundReader& reader = BackgroundReader::of(*db_);
  auto& first = reader.user<TestUser<1>>();
  auto& second = reader.user<TestUser<2>>();
  EXPECT_EQ(&reader.user<TestUser<1>>(), &first);
  Seen seen;
  Gate gate;
  commit_folder();
  auto a = reader.start(*db_, first, stamp(), count_folders(seen, &gate));
  ASSERT_TRUE(a) << a.message();
  gate.wait_for_arrival();
  // Queued behind the first: it begins once the first has ended.
  auto b = reader.start(*db_, second, stamp(), count_folders(seen));
  ASSERT_TRUE(b) << b.message();
  EXPECT_TRUE(reader.under_way(second));
  commit_folder();
  gate.open();
  auto ended_a = reader.collect(first, true);
  auto ended_b = reader.collect(second, true);
  ASSERT_TRUE(ended_a && ended_b);
  EXPECT_TRUE(ended_a->status && ended_b->status);
  EXPECT_FALSE(reader.under_way(first) || reader.under_way(second));
  EXPECT_EQ(seen.threads.size(), 1u);
  EXPECT_EQ(seen.threads.count(std::this_thread::get_id()), 0u);
  // Each read's moment: the first before the second commit, which the
  // second saw; the reader of the first is still in its moment.
  EXPECT_EQ(seen.folders, (std::vector<int64_t>{1, 2}));
  EXPECT_TRUE(ended_a->reader->in_transaction());
  EXPECT_FALSE(reader.collect(first, true));  // nothing left to collect

  // Readers go back for the next read, out of their moment.
  reader.give_back(std::move(ended_a->reader));
  reader.give_back(std::move(ended_b->reader));
  auto again = reader.start(*db_, first, stamp(), count_folders(seen));
  ASSERT_TRUE(again) << again.message();
  auto ended = reader.collect(first, true);
  ASSERT_TRUE(ended && ended->status);
  EXPECT_EQ(seen.folders.back(), 2);
  EXPECT_EQ(seen.threads.size(), 1u);
}

// A read asked again while it runs reads once more before it ends, for the
// newest request; a read that has ended is not joined, so its caller starts
// a new one.
TEST_F(BackgroundReaderTest, AReadAskedAgainWhileItRunsReadsOnceMore) {
  BackgroundReader& reader = BackgroundReader::of(*db_);
  auto& user = reader.user<TestUser<1>>();
  Seen seen;
  Gate gate;
  ReaderStamp first = stamp();
  auto started = reader.start(*db_, user, first, count_folders(seen, &gate));
  ASSERT_TRUE(started) << started.message();
  gate.wait_for_arrival();  // it has read the moment before the commit
  commit_folder();
  ReaderStamp later = stamp();
  auto joined = reader.join(user, later, false);  // the same read, not again
  ASSERT_TRUE(joined);
  joined = reader.join(user, later, true);
  ASSERT_TRUE(joined);
  gate.open();
  joined->wait();
  auto ended = reader.collect(user, false);
  ASSERT_TRUE(ended && ended->status);
  EXPECT_EQ(ended->launched, later);
  EXPECT_EQ(seen.folders, (std::vector<int64_t>{0, 1}));  // read once more, for `later`

  started = reader.start(*db_, user, later, count_folders(seen));
  ASSERT_TRUE(started);
  started->wait();
  EXPECT_FALSE(reader.join(user, stamp(), true));  // ended: collect and start anew
  EXPECT_TRUE(reader.collect(user, false));
}

// Requests made while commits land, with the reader's thread at any point of
// its work: the read that ends after the last request saw the last commit.
TEST_F(BackgroundReaderTest, NoRequestToReadAgainIsLost) {
  BackgroundReader& reader = BackgroundReader::of(*db_);
  auto& user = reader.user<TestUser<1>>();
  Seen seen;
  std::optional<std::shared_future<void>> last;
  for (int round = 0; round < 300; ++round) {
    commit_folder();
    ReaderStamp now = stamp();
    last = reader.join(user, now, true);
    if (!last) {
      auto ended = reader.collect(user, false);
      if (ended) reader.give_back(std::move(ended->reader));
      auto started = reader.start(*db_, user, now, count_folders(seen));
      ASSERT_TRUE(started) << started.message();
      last = *started;
    }
  }
  last->wait();
  auto ended = reader.collect(user, false);
  ASSERT_TRUE(ended && ended->status);
  EXPECT_EQ(ended->launched, stamp());
  std::lock_guard<std::mutex> lock(seen.mutex);
  EXPECT_EQ(seen.folders.back(), folders_);
}

// read_library_ahead asks every user made on the connection, each even when
// another fails, and returns the reads begun with the first error.
TEST_F(BackgroundReaderTest, ReadLibraryAheadAsksEveryUser) {
  BackgroundReader& reader = BackgroundReader::of(*db_);
  EXPECT_TRUE(read_library_ahead(*db_).empty());  // no user yet
  Seen seen;
  auto& failing = reader.user<TestUser<1>>();
  auto& idle = reader.user<TestUser<2>>();
  auto& reading = reader.user<TestUser<3>>();
  int asked = 0;
  failing.ahead = [&](Connection&, BackgroundReader&)
      -> Result<std::optional<std::shared_future<void>>> {
    ++asked;
    return Error{"no reader"};
  };
  idle.ahead = [&](Connection&, BackgroundReader&)
      -> Result<std::optional<std::shared_future<void>>> {
    ++asked;
    return std::optional<std::shared_future<void>>();
  };
  reading.ahead = [&](Connection& db, BackgroundReader& r)
      -> Result<std::optional<std::shared_future<void>>> {
    ++asked;
    auto now = r.stamp(db);
    if (!now) return now.error();
    auto started = r.start(db, reading, *now, count_folders(seen));
    if (!started) return started.error();
    return std::optional(*started);
  };
  commit_folder();
  ReadsAhead reads = read_library_ahead(*db_);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(reads.status().message(), "no reader");
  ASSERT_FALSE(reads.empty());
  EXPECT_TRUE(reads.wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  auto ended = reader.collect(reading, false);
  ASSERT_TRUE(ended && ended->status);
  EXPECT_EQ(seen.folders, (std::vector<int64_t>{1}));
}

// A database without a file has no readers; closing a connection waits for
// the read under way and ends the queued ones.
TEST_F(BackgroundReaderTest, NoFileNoReadersAndClosingEndsEveryRead) {
  auto memory = Connection::open(":memory:");
  ASSERT_TRUE(memory);
  BackgroundReader& none = BackgroundReader::of(**memory);
  EXPECT_FALSE(none.has_file(**memory));
  EXPECT_FALSE(none.take_reader(**memory));
  EXPECT_FALSE(none.start(**memory, none.user<TestUser<1>>(), ReaderStamp{}, [](Connection&) {
    return Status::ok();
  }));

  BackgroundReader& reader = BackgroundReader::of(*db_);
  EXPECT_TRUE(reader.has_file(*db_));
  Seen seen;
  std::vector<std::shared_future<void>> reads;
  auto a = reader.start(*db_, reader.user<TestUser<1>>(), stamp(), count_folders(seen));
  auto b = reader.start(*db_, reader.user<TestUser<2>>(), stamp(), count_folders(seen));
  ASSERT_TRUE(a && b);
  db_.reset();
  EXPECT_EQ(a->wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(b->wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

}  // namespace
}  // namespace glyphbase
