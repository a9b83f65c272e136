// Fault sweeps over the library's writing operations, the SQLite way: each
// operation runs on a copy of one library with its n-th write (or sync)
// failing, for n = 1, 2, ... until a run in which the fault no longer fires.
// Every run must end in the state before the operation with an error text,
// or in the state after it; never in between. The state is read back both on
// the operation's own connection (with its kept answers) and on a fresh one
// after the first has closed (its closing checkpoint runs under the fault
// too), and a fresh connection must find the file sound.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "glyphbase/activation/session_loads.h"
#include "glyphbase/db/active_flags.h"
#include "glyphbase/db/collections.h"
#include "glyphbase/db/library.h"
#include "glyphbase/db/store.h"
#include "glyphbase/db/user_data.h"
#include "glyphbase/library/folder_scan.h"
#include "tests/support/fake_font_registry.h"
#include "tests/support/library_builder.h"
#include "tests/support/sqlite_faults.h"
#include "tests/support/temp_dir.h"

namespace glyphbase {
namespace {

namespace fs = std::filesystem;

using Operation = std::function<Status(Connection& db)>;

const SqliteFault kFaults[] = {
    {SqliteFaultKind::kWriteError, false}, {SqliteFaultKind::kWriteError, true},
    {SqliteFaultKind::kDiskFull, false},   {SqliteFaultKind::kDiskFull, true},
    {SqliteFaultKind::kSyncError, false},  {SqliteFaultKind::kSyncError, true},
};

std::string fault_name(const SqliteFault& fault) {
  return std::string(fault_kind_name(fault.kind)) + (fault.persistent ? ", persistent" : ", once");
}

// One value of a row as text; times of rows made since `recent` read "new",
// so that runs in different seconds compare equal.
std::string value_text(const Statement& stmt, int column, int64_t recent) {
  const std::string name = sqlite3_column_name(stmt.handle(), column);
  switch (stmt.column_type(column)) {
    case SQLITE_NULL:
      return "NULL";
    case SQLITE_INTEGER: {
      int64_t value = stmt.column_int64(column);
      if ((name == "added_at" || name == "created_at") && value >= recent) return "new";
      return std::to_string(value);
    }
    case SQLITE_FLOAT: {
      char text[32];
      std::snprintf(text, sizeof text, "%.17g", stmt.column_double(column));
      return text;
    }
    default:
      return "'" + stmt.column_text(column) + "'";
  }
}

// Every row of the library's tables (SQLite's own and the full-text index's
// shadow tables aside), sorted per table, then the statistics and the
// collections as the connection answers them.
std::string observed(Connection& db, int64_t recent) {
  std::string out;
  std::vector<std::string> tables;
  {
    auto stmt = db.prepare(
        "SELECT name FROM sqlite_schema WHERE type='table' AND name NOT LIKE 'sqlite_%' "
        "AND name NOT LIKE 'faces_fts%' ORDER BY name");
    if (!stmt) return "error: " + stmt.message();
    for (auto row = stmt->step(); row && *row; row = stmt->step()) {
      tables.push_back(stmt->column_text(0));
    }
  }
  for (const std::string& table : tables) {
    auto stmt = db.prepare("SELECT * FROM \"" + table + "\"");
    if (!stmt) return "error: " + stmt.message();
    std::vector<std::string> rows;
    for (;;) {
      auto row = stmt->step();
      if (!row) return "error: " + row.message();
      if (!*row) break;
      std::string text;
      for (int i = 0; i < stmt->column_count(); ++i) text += value_text(*stmt, i, recent) + " ";
      rows.push_back(std::move(text));
    }
    std::sort(rows.begin(), rows.end());
    out += table + ":\n";
    for (const std::string& row : rows) out += "  " + row + "\n";
  }
  auto stats = query_library_stats(db);
  if (!stats) return "error: " + stats.message();
  out += "stats: " + std::to_string(stats->files) + " " + std::to_string(stats->faces) + " " +
         std::to_string(stats->families) + " " + std::to_string(stats->active) + " " +
         std::to_string(stats->favorites) + " " + std::to_string(stats->errors) + " " +
         std::to_string(stats->duplicates) + "\n";
  auto collections = query_collections(db);
  if (!collections) return "error: " + collections.message();
  for (const CollectionRow& row : *collections) {
    out += "collection " + std::to_string(row.id) + " " + row.name + " " +
           std::to_string(row.faces) + "\n";
  }
  return out;
}

// The first line where `a` and `b` differ, for failure messages.
std::string first_difference(const std::string& a, const std::string& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  size_t line = a.rfind('\n', at == 0 ? 0 : at - 1);
  line = line == std::string::npos ? 0 : line + 1;
  auto line_of = [&](const std::string& s) { return s.substr(line, s.find('\n', line) - line); };
  return "\n    found:    " + line_of(a) + "\n    expected: " + line_of(b);
}

class FaultSweepTest : public ::testing::Test {
 protected:
  // The library every run starts from: made by `build` on a connection of
  // its own, which is then closed, so that the file holds everything.
  void make_library(const std::function<void(Connection&)>& build) {
    {
      auto db = open_library_db(pristine_);
      ASSERT_TRUE(db) << db.message();
      build(**db);
    }
    ASSERT_FALSE(fs::exists(pristine_ + "-wal"));
    before_ = run({}).fresh;
  }

  struct Run {
    Status status;
    Status retried;     // the operation again, without the fault, after a failure
    std::string same;   // read on the operation's connection, before it closed
    std::string fresh;  // read on a new connection after it closed
    bool fired = false;
  };

  // `operation` on a copy of the library, with `fault` armed at call `n`
  // (none: 0). The connection closes under the fault (its checkpoint writes
  // and syncs), or with `retry` the fault is lifted first and a failed
  // operation runs once more on the same connection, as a user would try
  // again.
  Run run(const Operation& operation, SqliteFault fault = {}, uint64_t n = 0, bool retry = false) {
    Run out;
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(work_ + suffix);
    fs::copy_file(pristine_, work_);
    {
      auto db = open_library_db(work_);
      if (!db) {
        ADD_FAILURE() << db.message();
        return out;
      }
      (void)observed(**db, recent_);  // the connection keeps answers, as the program's does
      if (n > 0) faults_.arm(fault, n);
      out.status = operation ? operation(**db) : Status::ok();
      if (retry) {
        out.fired = faults_.disarm();
        if (!out.status) out.retried = operation(**db);
      }
      out.same = observed(**db, recent_);
    }
    if (!retry) out.fired = faults_.disarm();

    auto db = open_library_db(work_);
    if (!db) {
      ADD_FAILURE() << db.message();
      return out;
    }
    out.fresh = observed(**db, recent_);
    auto check = (*db)->prepare("PRAGMA integrity_check");
    auto row = check ? check->step() : Result<bool>(check.error());
    EXPECT_TRUE(row && *row && check->column_text(0) == "ok") << "integrity_check";
    EXPECT_TRUE((*db)->exec("INSERT INTO faces_fts(faces_fts) VALUES('integrity-check')"))
        << "the full-text index disagrees with the faces";
    return out;
  }

  // Sweeps `operation` under every fault. A failed run may end in the state
  // before, or in one of `also_failed` (states of earlier steps committed
  // on their own, which the operation's contract lets stand).
  void sweep(const std::string& what, const Operation& operation,
             const std::vector<std::string>& also_failed = {}) {
    Run clean = run(operation);
    ASSERT_TRUE(clean.status) << what << ": " << clean.status.message();
    const std::string& after = clean.fresh;
    ASSERT_EQ(clean.same, after) << what;
    ASSERT_NE(after, before_) << what << " changes nothing";

    for (const SqliteFault& fault : kFaults) {
      uint64_t fired = 0;
      for (uint64_t n = 1;; ++n) {
        ASSERT_LT(n, 20000u) << what << ": the fault keeps firing";
        Run r = run(operation, fault, n);
        const std::string where = what + ", " + fault_name(fault) + " at call " + std::to_string(n);
        if (!r.fired) {
          EXPECT_TRUE(r.status) << where << ": " << r.status.message();
          EXPECT_EQ(r.fresh, after) << where << first_difference(r.fresh, after);
          break;
        }
        ++fired;
        if (r.status) {
          EXPECT_EQ(r.same, after) << where << ": success" << first_difference(r.same, after);
          EXPECT_EQ(r.fresh, after) << where << ": success" << first_difference(r.fresh, after);
          continue;
        }
        EXPECT_FALSE(r.status.message().empty()) << where;
        EXPECT_EQ(r.fresh, r.same) << where << first_difference(r.fresh, r.same);
        const bool allowed = r.fresh == before_ || std::find(also_failed.begin(), also_failed.end(),
                                                             r.fresh) != also_failed.end();
        EXPECT_TRUE(allowed) << where << ": failed with \"" << r.status.message()
                             << "\" and left neither the state before nor after"
                             << first_difference(r.fresh, before_);
        // The connection that met the fault works on: tried again, it
        // reaches the state after.
        Run again = run(operation, fault, n, true);
        if (!again.status) {
          EXPECT_TRUE(again.retried) << where << ", tried again: " << again.retried.message();
          EXPECT_EQ(again.same, after)
              << where << ", tried again" << first_difference(again.same, after);
          EXPECT_EQ(again.fresh, after)
              << where << ", tried again" << first_difference(again.fresh, after);
        }
      }
      // Every operation here writes, and its connection's close syncs.
      EXPECT_GT(fired, 0u) << what << ", " << fault_name(fault);
    }
  }

  // A library of `files` files of four faces each: families "Fam<g> Sans"
  // (sans serif) and "Fam<g> Sans Wide" (unclassified), fingerprints that
  // repeat for the first 40 faces, stale duplicate flags on faces 60 to 79.
  std::vector<int64_t> add_faces(Connection& db, int files) {
    std::vector<int64_t> ids;
    int64_t folder = add_folder(db, "/lib");
    for (int f = 0; f < files; ++f) {
      StoredFile file;
      file.face_count = 4;
      int64_t file_id = add_file(db, folder, "/lib/f" + std::to_string(f) + ".ttc", file);
      for (uint32_t index = 0; index < 4; ++index) {
        const int i = static_cast<int>(ids.size());
        const std::string family = "Fam" + std::to_string(i % 20) + " Sans";
        StoredFace face;
        face.info = make_face_info(i % 2 ? family + " Wide" : family, "S" + std::to_string(i));
        face.info.face_index = index;
        face.info.category = i % 2 ? kUnclassified : 2;
        face.hash = i % 120;
        face.dup = i >= 60 && i < 80;
        ids.push_back(glyphbase::add_face(db, file_id, face));
      }
    }
    return ids;
  }

  SqliteFaults faults_;  // first: every connection of the test goes through it
  TempDir dir_;
  const std::string pristine_ = dir_.path() + "/pristine.db";
  const std::string work_ = dir_.path() + "/library.db";
  const int64_t recent_ = static_cast<int64_t>(std::time(nullptr));
  std::string before_;
};

TEST_F(FaultSweepTest, TheShimFailsTheNthCallOfItsThreadOnly) {
  make_library([](Connection&) {});
  auto db = open_library_db(work_);
  ASSERT_TRUE(db) << db.message();
  faults_.arm({SqliteFaultKind::kDiskFull, false}, 1);
  // Another thread's writes pass and are not counted.
  std::thread([&] {
    auto other = open_library_db(dir_.path() + "/other.db");
    EXPECT_TRUE(other) << other.message();
  }).join();
  Status failed = write_setting(**db, "theme", "dark");
  EXPECT_EQ(failed.message(), "database or disk is full");
  EXPECT_TRUE(faults_.disarm());
  EXPECT_TRUE(write_setting(**db, "theme", "light"));
  EXPECT_EQ(read_setting(**db, "theme").value(), "light");

  faults_.arm({SqliteFaultKind::kWriteError, false}, 1000000);
  EXPECT_TRUE(write_setting(**db, "theme", "dark"));
  EXPECT_FALSE(faults_.disarm());
}

// One batch of a folder scan: a changed file and two new ones (one an
// identical copy of a file already stored) in one transaction, then the
// refresh of duplicates and categories that the batch records as owed.
TEST_F(FaultSweepTest, ScanBatch) {
  const std::string fonts = dir_.path() + "/fonts";
  fs::create_directories(fonts);
  fs::copy_file(VT_FIXTURE_DIR "/fonts/vellum-test.ttf", fonts + "/a.ttf");
  fs::copy_file(VT_FIXTURE_DIR "/fonts/vellum-test-bolditalic.ttf", fonts + "/b.ttf");
  int64_t folder = 0;
  std::atomic<bool> cancel{false};
  make_library([&](Connection& db) {
    folder = ensure_folder(db, fonts).value();
    auto first = scan_folder(db, folder, fonts, {}, cancel);
    ASSERT_TRUE(first) << first.message();
    ASSERT_TRUE(db.exec("UPDATE faces SET favorite=1"));
    int64_t kept = add_collection(db, "Kept");
    add_collection_member(db, kept, 1);
  });
  // The folder as the swept scan finds it.
  fs::copy_file(VT_FIXTURE_DIR "/fonts/vellum-test-cff.otf", fonts + "/c.otf");
  fs::copy_file(VT_FIXTURE_DIR "/fonts/vellum-test.ttf", fonts + "/d.ttf");
  timeval times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(utimes((fonts + "/b.ttf").c_str(), times), 0);

  uint64_t stored = 0;
  Operation scan = [&](Connection& db) -> Status {
    auto report = scan_folder(db, folder, fonts, {}, cancel);
    if (!report) return report.status();
    stored = report->added_or_changed;
    return Status::ok();
  };
  ASSERT_TRUE(run(scan).status);
  ASSERT_EQ(stored, 3u);  // one batch: b.ttf changed, c.otf and d.ttf new
  // The batch committed and its refresh still owed: the refresh's writes
  // are refused on this connection.
  Run batch_only = run([&](Connection& db) {
    EXPECT_TRUE(
        db.exec("CREATE TEMP TRIGGER hold BEFORE UPDATE OF dup ON main.faces "
                "BEGIN SELECT RAISE(ABORT, 'held'); END"));
    return scan(db);
  });
  ASSERT_FALSE(batch_only.status);
  ASSERT_NE(batch_only.fresh.find("refresh_owed"), std::string::npos);
  sweep("scan batch", scan, {batch_only.fresh});
}

// The store's refresh of duplicate flags and family categories, owed by an
// earlier batch.
TEST_F(FaultSweepTest, StoreRefresh) {
  make_library([&](Connection& db) {
    add_faces(db, 40);
    ASSERT_TRUE(note_refresh_owed(db));
  });
  sweep("refresh", [](Connection& db) -> Status {
    auto paid = pay_owed_refresh(db);
    if (!paid) return paid.status();
    EXPECT_TRUE(*paid);
    return Status::ok();
  });
}

// Collection changes: members added in one transaction, a collection deleted
// with its members and child collections, a collection created.
TEST_F(FaultSweepTest, CollectionChanges) {
  std::vector<int64_t> faces;
  make_library([&](Connection& db) {
    faces = add_faces(db, 40);
    int64_t parent = add_collection(db, "Parent");
    ASSERT_TRUE(db.exec("INSERT INTO collections(name, parent_id) VALUES ('Child', " +
                        std::to_string(parent) + ")"));
    for (size_t i = 0; i < faces.size(); i += 2) add_collection_member(db, parent, faces[i]);
    add_collection(db, "Other");
  });
  sweep("collection_add", [&](Connection& db) {
    return add_to_collection(db, 3, std::vector<int64_t>(faces.begin(), faces.begin() + 120));
  });
  sweep("delete_collection", [](Connection& db) { return delete_collection(db, 1); });
  sweep("create_collection", [](Connection& db) {
    auto id = create_collection(db, "New", std::string("#fff"));
    return id ? Status::ok() : id.status();
  });
}

// Switching fonts on as the activation service does: the files of the
// faces are registered in the session table, then the active flags of every
// file the system did not refuse are written in one transaction. The
// registrations stay whatever the library's write does.
TEST_F(FaultSweepTest, Activation) {
  std::vector<int64_t> faces;
  make_library([&](Connection& db) { faces = add_faces(db, 40); });
  const std::vector<int64_t> switched(faces.begin() + 8, faces.end());
  sweep("activation", [&](Connection& db) -> Status {
    auto registry = std::make_shared<FakeFontRegistry>();
    for (int f = 0; f < 40; ++f) {
      if (f != 5) registry->put_file("/lib/f" + std::to_string(f) + ".ttc", 4);  // f5: refused
    }
    SessionLoads session;
    std::remove((dir_.path() + "/session-loads.json").c_str());
    (void)session.init(dir_.path() + "/session-loads.json", registry);

    auto files = query_face_files(db, switched);
    if (!files) return files.status();
    std::vector<std::string> paths;
    for (const FaceFile& file : *files) paths.push_back(file.path);
    LoadResult loaded = session.activate(paths);
    EXPECT_EQ(loaded.failed, std::vector<std::string>{"/lib/f5.ttc"});
    std::unordered_set<std::string> refused(loaded.failed.begin(), loaded.failed.end());
    std::vector<int64_t> written;
    for (const FaceFile& file : *files) {
      if (refused.count(file.path) == 0) written.push_back(file.id);
    }
    Status flags = write_active_flags(db, written, true);
    EXPECT_EQ(registry->registered().size(), 37u);
    return flags;
  });
}

}  // namespace
}  // namespace glyphbase
