/*
 * Runs the folder scan on real files in a temporary directory and a real SQLite library, then
 * checks the returned report, the stored rows and the sequence of progress reports. A typical test
 * shapes the disk with write, scans to fill the library, changes the disk or the database, and
 * scans again. Interruptions come from outside the scan: a before_read hook fails or cancels, a
 * progress hook cancels or edits the library midway, and TEMP triggers make chosen statements
 * fail. Content from write is no font, so tests that need a face copy the font fixture.
 */
#include "glyphbase/library/folder_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <xxhash.h>

#include "glyphbase/db/library.h"
#include "glyphbase/db/store.h"
#include "glyphbase/util/path_text.h"
#include "tests/support/sql_value.h"
#include "tests/support/temp_dir.h"

namespace glyphbase {
namespace {

using Report = std::tuple<ScanPhase, uint64_t, uint64_t>;  // phase, done, total

// GoogleTest builds a fresh fixture for each test, so a cancel flag or progress hook left set does
// not reach the next test. Within one test both stay in force for later scans until changed.
class FolderScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() + "/fonts";
    ASSERT_EQ(mkdir(root_.c_str(), 0755), 0);
    // The library lies beside the scanned folder, not in it, so its own files never show up in the
    // walk.
    auto opened = open_library_db(dir_.path() + "/library.db");
    ASSERT_TRUE(opened) << opened.message();
    db_ = std::move(*opened);
    auto folder = ensure_folder(*db_, root_);
    ASSERT_TRUE(folder);
    folder_ = *folder;
  }

  // Writes a file that is not a font: it is stored with the parser's error.
  void write(const std::string& name, const std::string& bytes = "not a font",
             time_t mtime = 1700000000) {
    std::string path = root_ + "/" + name;
    // The temporary stream closes at the end of this statement. The time must be set after that,
    // since a later flush would move mtime to now and the file would no longer match its row on
    // the next scan.
    std::ofstream(path, std::ios::binary) << bytes;
    timeval times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
  }

  // Holds the reports of the latest scan only. No lock is needed around reports_ because
  // scan_folder calls progress on the calling thread. A report is recorded before on_progress_
  // runs, so it is kept even when the hook cancels the scan.
  Result<ScanReport> scan(const ScanTuning& tuning = {}) {
    reports_.clear();
    return scan_folder(*db_, folder_, root_, [&](const FolderProgress& p) {
      reports_.emplace_back(p.phase, p.done, p.total);
      if (on_progress_) on_progress_(p);
    }, cancel_, tuning);
  }

  int64_t query_int(const std::string& sql) { return sql_int(*db_, sql); }
  std::string query_text(const std::string& sql) { return sql_text(*db_, sql); }

  // Members are destroyed in reverse order, so db_ closes its connection before dir_ goes. Keep
  // dir_ declared first.
  TempDir dir_;
  std::string root_;
  std::unique_ptr<Connection> db_;
  int64_t folder_ = 0;
  std::atomic<bool> cancel_{false};
  std::vector<Report> reports_;
  std::function<void(const FolderProgress&)> on_progress_;
};

// The faces and errors sum holds only where a stored file yields one face or fails. A test with a
// font collection could not use this helper.
void expect_report(const ScanReport& r, uint64_t found, uint64_t unchanged, uint64_t parsed,
                   uint64_t removed, bool cancelled) {
  EXPECT_EQ(r.found, found);
  EXPECT_EQ(r.unchanged, unchanged);
  EXPECT_EQ(r.added_or_changed, parsed);
  EXPECT_EQ(r.removed, removed);
  EXPECT_EQ(r.faces + r.errors, parsed);  // every file here has at most one face
  EXPECT_EQ(r.cancelled, cancelled);
}

TEST_F(FolderScanTest, RescansFollowTheDisk) {
  write("a.ttf");
  write("b.otf");
  write("c.ttf");
  write("readme.txt");
  auto first = scan();
  ASSERT_TRUE(first) << first.message();
  expect_report(*first, 3, 0, 3, 0, false);
  EXPECT_EQ(query_int("SELECT count(*) FROM files WHERE folder_id=" + std::to_string(folder_)), 3);
  EXPECT_EQ(query_text("SELECT error FROM files WHERE path LIKE '%/a.ttf'"),
            "face 0: unknown magic");
  EXPECT_EQ(query_int("SELECT mtime FROM files WHERE path LIKE '%/a.ttf'"), 1700000000);

  // Unchanged: nothing parsed, nothing written, three reports.
  int before = sqlite3_total_changes(db_->handle());
  auto second = scan();
  ASSERT_TRUE(second);
  expect_report(*second, 3, 3, 0, 0, false);
  EXPECT_EQ(sqlite3_total_changes(db_->handle()), before);
  // With three files the walk reports only its start, as the next walking report is due at 500. No
  // writing report appears, because nothing vanished.
  EXPECT_EQ(reports_, (std::vector<Report>{{ScanPhase::kWalking, 0, 0},
                                           {ScanPhase::kReading, 0, 0},
                                           {ScanPhase::kDone, 0, 0}}));

  // Same size, new time; same time, new size; one file gone.
  int64_t b_id = query_int("SELECT id FROM files WHERE path LIKE '%/b.otf'");
  // Each rewrite changes one half of the comparison: a.ttf keeps its 10 bytes and gains a second,
  // b.otf keeps its time and grows to 11 bytes. Either difference alone must cause a parse.
  write("a.ttf", "not a font", 1700000001);
  write("b.otf", "not a font!");
  ASSERT_EQ(unlink((root_ + "/c.ttf").c_str()), 0);
  auto third = scan();
  ASSERT_TRUE(third);
  expect_report(*third, 2, 0, 2, 1, false);
  EXPECT_EQ(query_int("SELECT count(*) FROM files"), 2);
  // A changed file keeps its row id: the row is updated, not deleted and inserted again.
  EXPECT_EQ(query_int("SELECT id FROM files WHERE path LIKE '%/b.otf'"), b_id);
  EXPECT_EQ(reports_.back(), Report(ScanPhase::kDone, 2, 2));
  // The writing report counts vanished files, not parsed ones: 0 of 1, for c.ttf.
  EXPECT_NE(std::find(reports_.begin(), reports_.end(), Report(ScanPhase::kWriting, 0, 1)),
            reports_.end());

  // It comes back as a new file.
  write("c.ttf");
  auto fourth = scan();
  ASSERT_TRUE(fourth);
  expect_report(*fourth, 3, 2, 1, 0, false);
}

TEST_F(FolderScanTest, ReparsedFontKeepsItsFaceAndFavourite) {
  std::filesystem::copy_file(VT_FIXTURE_DIR "/fonts/vellum-test.ttf", root_ + "/vellum-test.ttf");
  auto first = scan();
  ASSERT_TRUE(first) << first.message();
  EXPECT_EQ(first->faces, 1u);
  EXPECT_EQ(first->errors, 0u);
  EXPECT_EQ(query_text("SELECT family FROM faces"), "Vellum Test");
  EXPECT_EQ(query_text("SELECT error FROM files"), "<null>");
  ASSERT_TRUE(db_->exec("UPDATE faces SET favorite=1"));
  int64_t face_id = query_int("SELECT id FROM faces");

  // Only the time changes, so the file is parsed again and yields the same face. That face must be
  // matched to its stored row, or the user's favourite would be lost with the old id.
  timeval later[2] = {{1800000000, 0}, {1800000000, 0}};
  ASSERT_EQ(utimes((root_ + "/vellum-test.ttf").c_str(), later), 0);
  auto second = scan();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->added_or_changed, 1u);
  EXPECT_EQ(query_int("SELECT id FROM faces WHERE favorite=1"), face_id);
}

TEST_F(FolderScanTest, NonUtf8NamesKeepARowEachAndNameTheirFile) {
  // Two Latin-1 names that a replacement character would make one.
  const std::string fixture = VT_FIXTURE_DIR "/fonts/vellum-test.ttf";
  // The dot ends the hex escape. A hex digit straight after \xE9 would be taken as part of it.
  std::filesystem::copy_file(fixture, root_ + "/caf\xE9.ttf");
  write("caf\xE8.ttf");
  auto report = scan();
  ASSERT_TRUE(report) << report.message();
  EXPECT_EQ(report->found, 2u);
  EXPECT_EQ(report->faces, 1u);
  EXPECT_EQ(query_int("SELECT count(*) FROM files"), 2);
  auto stmt = db_->prepare("SELECT path, face_count FROM files ORDER BY path");
  ASSERT_TRUE(stmt);
  std::vector<std::pair<std::string, int64_t>> rows;
  while (*stmt->step()) rows.emplace_back(stmt->column_text(0), stmt->column_int64(1));
  ASSERT_EQ(rows.size(), 2u);
  // Each text decodes to the bytes of its own file.
  EXPECT_EQ(text_to_path(rows[0].first), root_ + "/caf\xE8.ttf");
  // Byte E8 sorts before E9, so the first row is the file that is no font and the second is the
  // fixture with its one face.
  EXPECT_EQ(rows[0].second, 0);
  EXPECT_EQ(text_to_path(rows[1].first), root_ + "/caf\xE9.ttf");
  EXPECT_EQ(rows[1].second, 1);
  // Unchanged next time: no re-read, no refresh.
  auto again = scan();
  ASSERT_TRUE(again);
  expect_report(*again, 2, 2, 0, 0, false);
}

TEST_F(FolderScanTest, UnreadableFileIsTriedAgainNextScan) {
  write("good.ttf");
  write("bad.ttf");
  ScanTuning tuning;
  // The hook runs on worker threads, so it must be safe to call concurrently. This one keeps no
  // state.
  tuning.before_read = [](const std::string& path) -> Status {
    if (path.ends_with("bad.ttf")) return Error{"Input/output error"};
    return Status::ok();
  };
  auto first = scan(tuning);
  ASSERT_TRUE(first);
  // Both files count as errors, for different reasons: bad.ttf fails its read, while good.ttf is
  // read but is no font.
  EXPECT_EQ(first->errors, 2u);
  EXPECT_EQ(query_text("SELECT error FROM files WHERE path LIKE '%bad.ttf'"),
            "read: Input/output error");
  EXPECT_EQ(query_int("SELECT hash FROM files WHERE path LIKE '%bad.ttf'"), 0);

  // Still unreadable: tried again, but it changes no face, so it owes no
  // refresh of duplicates and categories (a refresh would write its debt).
  ASSERT_TRUE(db_->exec("CREATE TEMP TRIGGER no_debt BEFORE INSERT ON settings "
                        "BEGIN SELECT RAISE(ABORT, 'refresh owed'); END;"));
  auto retried = scan(tuning);
  ASSERT_TRUE(retried) << retried.message();
  // good.ttf is the unchanged one. bad.ttf was stored with mtime -1, which cannot match its time
  // on disk, so it is parsed again.
  expect_report(*retried, 2, 1, 1, 0, false);
  ASSERT_TRUE(db_->exec("DROP TRIGGER no_debt"));

  auto second = scan();
  ASSERT_TRUE(second);
  expect_report(*second, 2, 1, 1, 0, false);
  EXPECT_EQ(query_text("SELECT error FROM files WHERE path LIKE '%bad.ttf'"),
            "face 0: unknown magic");
}

TEST_F(FolderScanTest, RefreshOwedByAnInterruptedScanIsPaidByTheNext) {
  // Two copies of one font: both faces are duplicates.
  const std::string fixture = VT_FIXTURE_DIR "/fonts/vellum-test.ttf";
  std::filesystem::copy_file(fixture, root_ + "/a.ttf");
  std::filesystem::copy_file(fixture, root_ + "/b.ttf");
  // The scan stops after its last batch, before the refresh, as if killed.
  ASSERT_TRUE(db_->exec("CREATE TEMP TRIGGER killed BEFORE UPDATE OF dup ON faces "
                        "BEGIN SELECT RAISE(ABORT, 'killed'); END;"));
  auto first = scan();
  ASSERT_FALSE(first);
  // The batch was committed before the refresh failed: both faces are stored but not yet marked as
  // duplicates, and the debt recorded with them survives.
  EXPECT_EQ(query_int("SELECT count(*) FROM faces WHERE dup=0"), 2);
  EXPECT_EQ(query_text("SELECT value FROM settings WHERE key='refresh_owed'"), "1");
  ASSERT_TRUE(db_->exec("DROP TRIGGER killed"));

  // Nothing changed on disk; the debt alone makes the next scan refresh.
  auto second = scan();
  ASSERT_TRUE(second) << second.message();
  expect_report(*second, 2, 2, 0, 0, false);
  EXPECT_EQ(query_int("SELECT count(*) FROM faces WHERE dup=1"), 2);
  EXPECT_EQ(query_int("SELECT count(*) FROM settings WHERE key='refresh_owed'"), 0);

  // Paid: the scan after writes nothing at all.
  int before = sqlite3_total_changes(db_->handle());
  ASSERT_TRUE(scan());
  EXPECT_EQ(sqlite3_total_changes(db_->handle()), before);
}

TEST_F(FolderScanTest, MemoryDoesNotFollowTheLargestFile) {
  constexpr size_t kLimit = size_t{8} << 20;
  constexpr off_t kHuge = off_t{1} << 29;
  // A sparse half gigabyte whose first bytes are no font's, and one that could be
  // a font but is larger than the read-buffer limit.
  const std::string huge = root_ + "/x.ttf";
  const std::string big_font = root_ + "/big.ttf";
  {
    std::ofstream(huge, std::ios::binary) << "junk";
    // The explicit length is needed because the bytes start with a NUL, which would otherwise end
    // the string at once. They are the TrueType signature, so this file gets past the check of the
    // first four bytes.
    std::ofstream(big_font, std::ios::binary) << std::string("\0\1\0\0", 4);
  }
  // Extending with truncate leaves a hole that reads as zeros, so the half gigabyte takes almost
  // no disk space.
  ASSERT_EQ(truncate(huge.c_str(), kHuge), 0);
  ASSERT_EQ(truncate(big_font.c_str(), kLimit + 1), 0);

  BufferPool pool(kLimit);
  struct Case {
    std::string path;
    uint64_t size;
    std::optional<std::string> error;
  };
  const Case cases[] = {{huge, uint64_t(kHuge), "face 0: unknown magic"},
                        {big_font, kLimit + 1, "read: File too large"}};
  for (const Case& c : cases) {
    FileResult result = scan_one_file(FoundFile{c.path, c.size, 1700000000}, pool);
    EXPECT_EQ(result.error, c.error) << c.path;
    // Checked after each file: neither may leave the pool holding more than 8 MiB, though the
    // first is 64 times that.
    EXPECT_LE(pool.capacity_bytes(), kLimit) << c.path;
  }
  // The huge file's hash is still that of all its bytes.
  XXH3_state_t* state = XXH3_createState();
  XXH3_64bits_reset(state);
  XXH3_64bits_update(state, "junk", 4);
  std::vector<char> zeros(size_t{1} << 20);
  // Starts at 4 because "junk" is already hashed. The remaining 536870908 bytes make 511 full
  // chunks of 1 MiB and a last one of 1048572, which is why n is capped.
  for (off_t done = 4; done < kHuge;) {
    size_t n = static_cast<size_t>(std::min<off_t>(kHuge - done, off_t(zeros.size())));
    XXH3_64bits_update(state, zeros.data(), n);
    done += off_t(n);
  }
  uint64_t expected = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  EXPECT_EQ(scan_one_file(FoundFile{huge, uint64_t(kHuge), 1700000000}, pool).hash, expected);
}

TEST_F(FolderScanTest, ReadingRefusesWhatIsNotARegularFile) {
  ASSERT_EQ(mkfifo((root_ + "/pipe.ttf").c_str(), 0644), 0);
  ASSERT_EQ(symlink("/etc/hostname", (root_ + "/link.ttf").c_str()), 0);
  BufferPool pool;
  // Opening a FIFO for reading normally waits for a writer, and none exists here, so a plain
  // blocking open would hang the test.
  auto fifo = read_regular_file(root_ + "/pipe.ttf", pool);  // must not block
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.message(), "not a regular file");
  EXPECT_FALSE(read_regular_file(root_ + "/link.ttf", pool));
  auto report = scan();
  ASSERT_TRUE(report);
  // Both names end in .ttf, so it is their file type that keeps them out of the walk.
  EXPECT_EQ(report->found, 0u);
}

TEST_F(FolderScanTest, BatchesOf2048) {
  const int kFiles = 4100;
  for (int i = 0; i < kFiles; ++i) write(std::to_string(i) + ".ttf", "x");
  auto report = scan();
  ASSERT_TRUE(report) << report.message();
  expect_report(*report, kFiles, 0, kFiles, 0, false);
  std::vector<Report> expected;
  expected.emplace_back(ScanPhase::kWalking, 0, 0);
  // The walk reports at 500, 1000 and so on up to 4000. The last 100 files bring no walking report
  // of their own.
  for (int n = 500; n <= 4000; n += 500) expected.emplace_back(ScanPhase::kWalking, n, 0);
  // 4100 files make batches of 2048, 2048 and 4. The 0 is reported before the first batch is
  // stored.
  for (int done : {0, 2048, 4096, 4100}) expected.emplace_back(ScanPhase::kReading, done, kFiles);
  expected.emplace_back(ScanPhase::kDone, kFiles, kFiles);
  EXPECT_EQ(reports_, expected);
}

TEST_F(FolderScanTest, FailedBatchIsRolledBackAlone) {
  for (int i = 0; i < 7; ++i) write(std::to_string(i) + ".ttf");
  // The trigger fails the second batch midway. The first batch inserts rows 1 to 3, then the
  // second inserts a fourth while the count is still 3, and its next insert sees 4 and aborts.
  // Without a rollback four rows would remain.
  ASSERT_TRUE(db_->exec("CREATE TEMP TRIGGER fourth BEFORE INSERT ON files "
                        "WHEN (SELECT count(*) FROM files) >= 4 "
                        "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
  ScanTuning tuning;
  tuning.batch_size = 3;
  auto report = scan(tuning);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.message(), "disk full");
  EXPECT_EQ(query_int("SELECT count(*) FROM files"), 3);  // the first batch only
  // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so the scan
  // itself has to end it.
  EXPECT_FALSE(db_->in_transaction());
  EXPECT_NE(std::get<0>(reports_.back()), ScanPhase::kDone);
}

// Removes the scanned folder and gives its id to a new folder holding one
// file, as SQLite may when a folder is removed and another added mid-scan.
void hand_over_folder_id(Connection& db, int64_t folder_id) {
  // Inserting the id explicitly makes the reuse certain instead of leaving it to SQLite's choice.
  // The old folder's files must go with its row, or they would now appear to belong to /elsewhere.
  const std::string id = std::to_string(folder_id);
  ASSERT_TRUE(db.exec("DELETE FROM folders WHERE id=" + id + ";"
                      "INSERT INTO folders(id, path) VALUES (" + id + ", '/elsewhere');"
                      "INSERT INTO files(path, folder_id, size, mtime, hash, face_count) "
                      "VALUES ('/elsewhere/kept.ttf', " + id + ", 1, 1, 1, 0);"));
}

// The folder's row changes hands before the first batch is stored, then
// between the last batch and the removal of vanished files: either way the
// scan ends with kFolderGone, and the new folder keeps exactly its own file.
TEST_F(FolderScanTest, FolderRemovedDuringItsScanTouchesNoOtherFolder) {
  for (uint64_t hand_over_at : {0u, 1u}) {
    SCOPED_TRACE(hand_over_at);
    ASSERT_TRUE(db_->exec("DELETE FROM folders"));
    // The id may differ from the previous round's, so folder_ is set again.
    auto folder = ensure_folder(*db_, root_);
    ASSERT_TRUE(folder);
    folder_ = *folder;
    write("a.ttf");
    write("b.ttf");
    ASSERT_TRUE(scan());
    ASSERT_EQ(unlink((root_ + "/b.ttf").c_str()), 0);  // vanished
    write("c.ttf", "not a font either");               // parsed
    on_progress_ = [&](const FolderProgress& p) {
      // The second scan parses only c.ttf, so done is 0 before its single batch and 1 after it. At
      // 1, the removal of b.ttf is still to come.
      if (p.phase == ScanPhase::kReading && p.done == hand_over_at) {
        hand_over_folder_id(*db_, folder_);
      }
    };
    auto report = scan();
    // The hook refers to variables of this round and would also fire in the next round's preparing
    // scan, so it is dropped here.
    on_progress_ = nullptr;
    ASSERT_FALSE(report);
    EXPECT_EQ(report.message(), kFolderGone);
    EXPECT_EQ(query_text("SELECT group_concat(path) FROM files WHERE folder_id=" +
                         std::to_string(folder_)),
              "/elsewhere/kept.ttf");
    ASSERT_EQ(unlink((root_ + "/a.ttf").c_str()), 0);
    // If c.ttf stayed, the next round's first scan would store it. Writing it again with the same
    // bytes and time would leave it unchanged, no batch would run, and done would never reach 1.
    ASSERT_EQ(unlink((root_ + "/c.ttf").c_str()), 0);
  }
}

TEST_F(FolderScanTest, CancelDuringWalkRemovesNothing) {
  for (int i = 0; i < 3; ++i) write(std::to_string(i) + ".ttf");
  ASSERT_TRUE(scan());
  ASSERT_EQ(unlink((root_ + "/0.ttf").c_str()), 0);
  write("new.ttf");
  on_progress_ = [&](const FolderProgress& p) {
    if (p.phase == ScanPhase::kWalking) cancel_ = true;
  };
  auto report = scan();
  ASSERT_TRUE(report);
  expect_report(*report, 0, 0, 0, 0, true);
  // The three rows still include 0.ttf, which is gone from disk. A walk cut short proves nothing
  // about missing files, so none is removed, and new.ttf is not stored.
  EXPECT_EQ(query_int("SELECT count(*) FROM files"), 3);
  EXPECT_EQ(reports_.back(), Report(ScanPhase::kDone, 0, 0));
}

TEST_F(FolderScanTest, CancelDuringParseFinishesTheBatch) {
  for (int i = 0; i < 3; ++i) write("old" + std::to_string(i) + ".ttf");
  ASSERT_TRUE(scan());
  ASSERT_EQ(unlink((root_ + "/old0.ttf").c_str()), 0);
  for (int i = 0; i < 5; ++i) write("new" + std::to_string(i) + ".ttf");
  ScanTuning tuning;
  tuning.batch_size = 2;
  // Set from a worker before the first batch is stored, so that batch is still completed.
  tuning.before_read = [&](const std::string&) {
    cancel_ = true;
    return Status::ok();
  };
  auto report = scan(tuning);
  ASSERT_TRUE(report);
  // Found 7 is two old and five new files, of which one batch of 2 is stored. The walk had
  // finished, so old0.ttf is still removed despite the cancel.
  expect_report(*report, 7, 2, 2, 1, true);
  EXPECT_EQ(query_int("SELECT count(*) FROM files"), 4);  // two old, two new
  // The final report gives the number of files to parse on both sides, even though only 2 of the 5
  // were stored.
  EXPECT_EQ(reports_.back(), Report(ScanPhase::kDone, 5, 5));
}

TEST_F(FolderScanTest, CancelAfterABatchDropsTheBatchesParsedAhead) {
  for (int i = 0; i < 9; ++i) write("f" + std::to_string(i) + ".ttf");
  ScanTuning tuning;
  tuning.batch_size = 2;
  // Atomic because several workers may run the hook at once.
  std::atomic<int> reads{0};
  tuning.before_read = [&](const std::string&) {
    ++reads;
    return Status::ok();
  };
  // Cancelled when the first batch is stored: the two batches parsed
  // meanwhile are not stored, and no batch after them is begun.
  on_progress_ = [&](const FolderProgress& p) {
    if (p.phase == ScanPhase::kReading && p.done > 0) cancel_ = true;
  };
  auto report = scan(tuning);
  ASSERT_TRUE(report);
  expect_report(*report, 9, 0, 2, 0, true);
  EXPECT_EQ(query_int("SELECT count(*) FROM files"), 2);
  // At most three batches of 2 are read: the stored one and the two parsed ahead. The count may be
  // lower, since files not yet read at the cancel are skipped.
  EXPECT_LE(reads.load(), 6);
  EXPECT_EQ(reports_.back(), Report(ScanPhase::kDone, 9, 9));
}

TEST_F(FolderScanTest, FolderThatCannotBeWalkedKeepsItsFiles) {
  write("a.ttf");
  write("b.ttf");
  ASSERT_TRUE(scan());
  ASSERT_TRUE(db_->exec("UPDATE faces SET favorite=1"));
  std::filesystem::rename(root_, root_ + "-unmounted");
  auto report = scan();
  ASSERT_TRUE(report);
  // Zero found and zero removed: an unreachable folder must not look like an emptied one, or both
  // rows would be deleted. The scan still succeeds.
  expect_report(*report, 0, 0, 0, 0, false);
  EXPECT_EQ(query_int("SELECT count(*) FROM files"), 2);

  // Back again: nothing to parse.
  std::filesystem::rename(root_ + "-unmounted", root_);
  auto back = scan();
  ASSERT_TRUE(back);
  // Renaming the directory leaves the files' sizes and times alone, so both match their kept rows.
  expect_report(*back, 2, 2, 0, 0, false);
}

// An empty folder with no stored files has nothing to parse, remove or refresh, so the scan must
// not write even a setting.
TEST_F(FolderScanTest, EmptyFolderChangesNothing) {
  int before = sqlite3_total_changes(db_->handle());
  auto report = scan();
  ASSERT_TRUE(report);
  expect_report(*report, 0, 0, 0, 0, false);
  EXPECT_EQ(sqlite3_total_changes(db_->handle()), before);
}

}  // namespace
}  // namespace glyphbase
