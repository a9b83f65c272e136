/*
 * Runs real scans through start_scan() on a temporary library and judges them by the events a fake
 * app handle records and by the rows left in the database. A test usually makes folders of
 * one-byte files, starts a scan, blocks in wait_done() and compares the JSON it answers. Hooks
 * given to set_on_event() run while an event is being sent, so a test can queue folders, cancel or
 * pause the scan at a known point. Direct use of the command connection during a test goes under
 * db_mutex. The last test leaves the thread out and drives emit_scan_progress() with a clock of
 * its own.
 */
#include "app/services/scan_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>

#include "app/services/activation_service.h"
#include "glyphbase/db/background_reader.h"
#include "glyphbase/db/library.h"
#include "glyphbase/db/list_cache.h"
#include "glyphbase/db/store.h"
#include "glyphbase/db/user_data.h"
#include "tests/support/fake_app_handle.h"
#include "tests/support/fake_font_registry.h"
#include "tests/support/library_builder.h"
#include "tests/support/fault_injection.h"
#include "tests/support/sql_value.h"
#include "tests/support/temp_dir.h"

namespace vellumtide {
namespace {

using glyphbase::FolderProgress;
using glyphbase::ScanPhase;

// Starts at the "report" key and has no outer braces: a test puts the folder count before it and
// the error after it. Its millis of 0 is compared too, so it fits only scans that ended before
// working on a folder.
constexpr const char* kEmptyReport =
    R"("report":{"found":0,"unchanged":0,"added_or_changed":0,"removed":0,"faces":0,)"
    R"("errors":0,"cancelled":false,"millis":0})";

class ScanThreadTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so tests may use state.db without
  // checking it.
  void SetUp() override {
    app_ = std::make_shared<FakeAppHandle>();
    AppState& state = app_->state();
    state.db_path = dir_.path() + "/library.db";
    auto db = glyphbase::open_library_db(state.db_path);
    ASSERT_TRUE(db) << db.message();
    state.db = std::move(*db);
    state.db->share_write_turns(state.write_turns);  // as setup_app does
  }

  // A library folder holding `files` files that are not fonts.
  ScanFolder add_folder(const std::string& name, int files) {
    std::string path = dir_.path() + "/" + name;
    EXPECT_EQ(mkdir(path.c_str(), 0755), 0);
    // One byte is no font, but the file still counts: two such files give found 2,
    // added_or_changed 2 and errors 2, with faces 0.
    for (int i = 0; i < files; ++i) {
      std::ofstream(path + "/" + std::to_string(i) + ".ttf") << "x";
    }
    std::lock_guard<std::mutex> lock(app_->state().db_mutex);
    auto id = glyphbase::ensure_folder(*app_->state().db, path);
    EXPECT_TRUE(id) << id.message();
    // If registering failed, the failure is already recorded and the test goes on with id 0.
    return ScanFolder{id ? *id : 0, path};
  }

  // The one "scan://done" payload, after which the thread is idle.
  std::string wait_done() {
    // EXPECT instead of ASSERT, because ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(app_->wait_for(kScanDoneEvent));
    auto done = app_->payloads(kScanDoneEvent);
    // Events pile up across scans, so a test that scans more than once must call clear_events()
    // before the next one.
    EXPECT_EQ(done.size(), 1u);
    // The flag must be down by the time the event can be seen; otherwise a scan started in answer
    // to it could be taken for one that joins a running scan.
    EXPECT_FALSE(app_->state().scanning_flag->load());
    return done.empty() ? "" : done[0];
  }

  // "{"folders":N,"report":{...},"error":...}" without its millis.
  static std::string without_millis(std::string payload) {
    size_t at = payload.find("\"millis\":");
    if (at == std::string::npos) return payload;
    // Relies on millis being the last field of the report. The comma before it stays, so the
    // expected text ends in "cancelled":false,} and is no longer valid JSON.
    size_t end = payload.find('}', at);
    return payload.erase(at, end - at);
  }

  // Reads through the command connection, not the scan's own, so it counts what the scan has
  // committed.
  int64_t files_in(const ScanFolder& folder) {
    std::lock_guard<std::mutex> lock(app_->state().db_mutex);
    return glyphbase::sql_int(*app_->state().db, "SELECT count(*) FROM files WHERE folder_id=" +
                                                     std::to_string(folder.id));
  }

  // Declared before app_ and so destroyed after it: the fixture lets go of the app and its open
  // database before the folder goes.
  glyphbase::TempDir dir_;
  std::shared_ptr<FakeAppHandle> app_;
};

TEST_F(ScanThreadTest, EmptyLibraryEndsWithAnEmptyReport) {
  // No list means all folders of the library. With none there, the scan still starts and still
  // sends its done event.
  auto started = start_scan(app_, std::nullopt);
  ASSERT_TRUE(started) << started.message();
  EXPECT_TRUE(*started);
  EXPECT_EQ(wait_done(), std::string(R"({"folders":0,)") + kEmptyReport + R"(,"error":null})");
}

TEST_F(ScanThreadTest, AllFoldersInPathOrderWithRunningCounts) {
  // Created out of path order, so that the order of insertion would show up as c, A, b in the
  // events.
  ScanFolder c = add_folder("c", 1);
  ScanFolder a = add_folder("A", 1);
  ScanFolder b = add_folder("b", 2);
  auto started = start_scan(app_, std::nullopt);
  ASSERT_TRUE(started && *started);
  EXPECT_EQ(without_millis(wait_done()),
            R"({"folders":3,"report":{"found":4,"unchanged":0,"added_or_changed":4,)"
            R"("removed":0,"faces":0,"errors":4,"cancelled":false,},"error":null})");

  // Keeps two events per folder, its start and its end. Those between are throttled by time, so
  // their number differs from run to run.
  std::vector<std::string> firsts_and_lasts;
  for (const auto& payload : app_->payloads(kScanProgressEvent)) {
    if (payload.find(R"("phase":"done")") != std::string::npos ||
        payload.find(R"("phase":"walking","done":0,)") != std::string::npos) {
      firsts_and_lasts.push_back(payload);
    }
  }
  // Done counts continue across folders; totals stay 0 until the last one.
  auto event = [](const ScanFolder& f, const char* phase, int done, int total) {
    // The std::string makes this a comparison of text; two const char pointers would compare
    // addresses.
    return scan_progress_json(f.path, phase == std::string("done") ? ScanPhase::kDone
                                                                     : ScanPhase::kWalking,
                              done, total);
  };
  // Folder A brings the count to 1, b adds its 2 files for 3, and c adds 1 for 4. The walking
  // events show 0 each time because the running count isn't added in that phase.
  EXPECT_EQ(firsts_and_lasts,
            (std::vector<std::string>{event(a, "walking", 0, 0), event(a, "done", 1, 0),
                                      event(b, "walking", 0, 0), event(b, "done", 3, 0),
                                      event(c, "walking", 0, 0), event(c, "done", 4, 4)}));
}

TEST_F(ScanThreadTest, FoldersAddedDuringAScanJoinIt) {
  ScanFolder first = add_folder("first", 1);
  ScanFolder later = add_folder("later", 2);
  std::vector<glyphbase::Result<bool>> answers;
  // Linux limits a thread name to 16 bytes with its terminator.
  char thread_name[16] = {};
  app_->set_on_event([&](const FakeAppHandle::Event& event) {
    // Acts on the first progress event only: once answers is filled, later events pass through.
    // This also means start_scan() is called from inside an event, so it must not wait for the
    // running scan.
    if (event.name != kScanProgressEvent || !answers.empty()) return;
    pthread_getname_np(pthread_self(), thread_name, sizeof thread_name);
    // Folders named explicitly join the running scan and answer true; a request for everything
    // answers false and adds nothing.
    answers.push_back(start_scan(app_, std::vector<ScanFolder>{later}));
    answers.push_back(start_scan(app_, std::nullopt));  // a rescan while running
  });
  ASSERT_TRUE(start_scan(app_, std::vector<ScanFolder>{first}));
  std::string done = wait_done();
  app_->set_on_event(nullptr);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_STREQ(thread_name, "scan");
  EXPECT_TRUE(answers[0] && *answers[0]);
  EXPECT_TRUE(answers[1] && !*answers[1]);
  // rfind with position 0 tests for a prefix. The one file of the first folder and the two that
  // joined make 3 found in 2 folders.
  EXPECT_EQ(done.rfind(R"({"folders":2,"report":{"found":3,)", 0), 0u) << done;
  EXPECT_EQ(files_in(later), 2);
  EXPECT_TRUE(app_->state().pending_folders->folders.empty());
}

TEST_F(ScanThreadTest, CancelOrFolderErrorDropsTheQueue) {
  ScanFolder first = add_folder("first", 1);
  ScanFolder broken = add_folder("broken", 1);
  ScanFolder queued = add_folder("queued", 1);
  {
    std::lock_guard<std::mutex> lock(app_->state().db_mutex);
    // Makes writing one folder fail with a known message while the other folders can still be
    // stored.
    ASSERT_TRUE(app_->state().db->exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON files WHEN new.path LIKE '%/broken/%' "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END;"));
  }
  struct Case {
    const char* name;
    bool cancel;
    // Scanned in this order. The cancel case must run before the error case: it leaves "first"
    // unstored, so that the error case can count its file as added.
    std::vector<ScanFolder> list;
    std::string done_prefix;
  };
  // Cancelling stops at the folder in hand, so "broken" is never reached and folders is 1. An
  // error does not stop the given list: "broken" fails, "first" still adds its one file, and
  // folders is 2. In both cases the folder queued meanwhile is dropped.
  const Case cases[] = {
      {"cancel", true, {first, broken},
       R"({"folders":1,"report":{"found":0,"unchanged":0,"added_or_changed":0,"removed":0,)"
       R"("faces":0,"errors":0,"cancelled":true,)"},
      {"error", false, {broken, first},
       R"({"folders":2,"report":{"found":1,"unchanged":0,"added_or_changed":1,"removed":0,)"
       R"("faces":0,"errors":1,"cancelled":false,)"},
  };
  for (const Case& c : cases) {
    app_->clear_events();
    bool queued_once = false;
    // Captures locals of this round by reference, so it must be taken off again before the round
    // ends.
    app_->set_on_event([&](const FakeAppHandle::Event& event) {
      if (event.name != kScanProgressEvent || queued_once) return;
      queued_once = true;
      EXPECT_TRUE(start_scan(app_, std::vector<ScanFolder>{queued}));
      // Set after the folder was queued, so the scan meets the cancel with something waiting.
      if (c.cancel) app_->state().cancel_flag->store(true);
    });
    ASSERT_TRUE(start_scan(app_, c.list));
    std::string done = wait_done();
    app_->set_on_event(nullptr);
    EXPECT_EQ(done.rfind(c.done_prefix, 0), 0u) << c.name << ": " << done;
    const char* error = c.cancel ? R"("error":null})" : R"("error":"disk full"})";
    EXPECT_NE(done.find(error), std::string::npos) << c.name << ": " << done;
    EXPECT_EQ(files_in(queued), 0) << c.name;
    EXPECT_TRUE(app_->state().pending_folders->folders.empty()) << c.name;
  }

  // The next scan clears the cancel flag again.
  app_->clear_events();
  ASSERT_TRUE(start_scan(app_, std::vector<ScanFolder>{queued}));
  EXPECT_NE(wait_done().find(R"("cancelled":false)"), std::string::npos);
  // The folder was dropped from the queue, not from the library: asking for it again scans it.
  EXPECT_EQ(files_in(queued), 1);
}

// The interface reads the list once on the done event: by then the command
// connection's list answers from the library as the scan left it, not from
// the moment before its last batch.
TEST_F(ScanThreadTest, ListReadOnTheDoneEventIsCurrent) {
  ScanFolder folder = add_folder("fonts", 2);
  glyphbase::Connection& db = *app_->state().db;
  {
    std::lock_guard<std::mutex> lock(app_->state().db_mutex);
    glyphbase::set_reader_sync_limit(db, 0);  // read in the background at any size
    // Puts a list from before the scan into the cache. Without it the later read would have no old
    // list to answer from, and the test would prove nothing.
    ASSERT_TRUE(glyphbase::pinned_list_view(db));
  }
  ASSERT_TRUE(start_scan(app_, std::vector<ScanFolder>{folder}));
  ASSERT_NE(wait_done().find(R"("added_or_changed":2,)"), std::string::npos);
  std::lock_guard<std::mutex> lock(app_->state().db_mutex);
  auto view = glyphbase::pinned_list_view(db);
  ASSERT_TRUE(view && *view) << view.message();
  EXPECT_FALSE(glyphbase::list_timings(db).stale);
}

// The user's own writes while a scan runs wait their turn: every batch of the
// scan and every command's write ends committed, none with "database is
// locked".
TEST_F(ScanThreadTest, CommandWritesDuringAScanStopNothing) {
  AppState& state = app_->state();
  auto registry = std::make_shared<glyphbase::FakeFontRegistry>();
  ASSERT_TRUE(state.session_loads.init(dir_.path() + "/session-loads.json", registry));
  std::vector<int64_t> faces;
  int64_t collection = 0;
  {
    std::lock_guard<std::mutex> lock(state.db_mutex);
    glyphbase::Connection& db = *state.db;
    int64_t elsewhere = glyphbase::add_folder(db, "/elsewhere");
    // These faces lie outside the scanned folder, so the scan and the commands write different
    // rows and compete only for the turn to write.
    for (int i = 0; i < 20; ++i) {
      std::string path = "/elsewhere/" + std::to_string(i) + ".ttf";
      registry->put_file(path);
      glyphbase::StoredFace face;
      face.info = glyphbase::make_face_info("Family " + std::to_string(i));
      faces.push_back(glyphbase::add_face(db, glyphbase::add_file(db, elsewhere, path), face));
    }
    collection = glyphbase::add_collection(db, "Picked");
  }
  // Three batches of files that are no fonts, each batch a write of its own.
  ScanFolder folder = add_folder("fonts", 5000);

  // The scan waits after its first batch until the command side has written
  // a few times, so that writes surely fall inside the scan.
  std::mutex mutex;
  std::condition_variable changed;
  int rounds = 0;
  app_->set_on_event([&](const FakeAppHandle::Event& event) {
    if (event.name != kScanProgressEvent || event.payload.find(R"("phase":"reading")") ==
                                                std::string::npos) {
      return;
    }
    std::unique_lock<std::mutex> lock(mutex);
    // Blocks the sending of the event, and the scan with it. Once three rounds are done the
    // condition stays true, so later batches don't wait.
    changed.wait(lock, [&] { return rounds >= 3; });
  });
  ASSERT_TRUE(start_scan(app_, std::vector<ScanFolder>{folder}));

  std::vector<std::string> failures;
  // Polls with a zero timeout until the done event is there. Each round undoes the one before:
  // favourites, collection and activation go on, then off, so there is something to write every
  // time.
  for (bool on = true; !app_->wait_for(kScanDoneEvent, 1, std::chrono::milliseconds(0)); on = !on) {
    {
      std::lock_guard<std::mutex> lock(state.db_mutex);
      glyphbase::Connection& db = *state.db;
      // Failures are collected, not asserted: leaving the test here would destroy the mutex and
      // condition variable that the hook may still be waiting on.
      if (auto s = glyphbase::write_favorites(db, faces, on); !s) failures.push_back(s.message());
      auto s = on ? glyphbase::add_to_collection(db, collection, faces)
                  : glyphbase::remove_from_collection(db, collection, faces);
      if (!s) failures.push_back(s.message());
    }
    auto activated = set_faces_active(state, faces, on);
    if (!activated) failures.push_back(activated.message());
    // The count changes under the mutex, so the hook can't miss the wake-up between its check and
    // its wait.
    std::lock_guard<std::mutex> lock(mutex);
    ++rounds;
    changed.notify_all();
  }
  std::string done = wait_done();
  app_->set_on_event(nullptr);
  EXPECT_NE(done.find(R"("added_or_changed":5000,)"), std::string::npos) << done;
  EXPECT_NE(done.find(R"("error":null)"), std::string::npos) << done;
  // The message is built only when the check fails, so failures[0] is not read from an empty
  // vector.
  EXPECT_TRUE(failures.empty()) << failures.size() << " failed writes, first: " << failures[0];
  EXPECT_GE(rounds, 3);
  EXPECT_EQ(files_in(folder), 5000);
}

TEST_F(ScanThreadTest, UnopenableLibraryEndsTheScanWithItsError) {
  ScanFolder folder = add_folder("fonts", 1);
  // Only the path changes; the command connection stays open on the old file. The scan opens the
  // library itself by this path, and SQLite does not create missing folders.
  app_->state().db_path = dir_.path() + "/missing/library.db";
  ASSERT_TRUE(start_scan(app_, std::vector<ScanFolder>{folder}));
  EXPECT_EQ(wait_done(), std::string(R"({"folders":0,)") + kEmptyReport +
                             R"(,"error":"unable to open database file"})");
  EXPECT_TRUE(app_->payloads(kScanProgressEvent).empty());
}

TEST_F(ScanThreadTest, ReadOnlyLibraryFailsEveryScanAndHealsWhenFixed) {
  ScanFolder folder = add_folder("fonts", 1);
  ASSERT_TRUE(start_scan(app_, std::vector<ScanFolder>{folder}));
  ASSERT_NE(wait_done().find(R"("error":null)"), std::string::npos);
  // From here on state.db is null, so add_folder() and files_in() can't be used in the rest of the
  // test.
  app_->state().db.reset();  // the last connection: -wal and -shm go

  // Read-only for the scan, also when the suite runs as root.
  const std::string& db_path = app_->state().db_path;
  // The unprivileged user must be able to create the -wal and -shm files here, so that the library
  // file's own mode is what stops the scan.
  ASSERT_EQ(chmod(dir_.path().c_str(), 0777), 0);
  ASSERT_EQ(chmod(folder.path.c_str(), 0777), 0);
  ASSERT_EQ(chmod(db_path.c_str(), 0444), 0);
  {
    glyphbase::ScopedUnprivileged nobody;
    // Nothing changed on disk, so nothing would be written: the scan must
    // still say that it could not have stored anything.
    app_->clear_events();
    ASSERT_TRUE(start_scan(app_, std::vector<ScanFolder>{folder}));
    EXPECT_EQ(wait_done(), std::string(R"({"folders":0,)") + kEmptyReport +
                               R"(,"error":"attempt to write a readonly database"})");
  }
  // SQLite made the -shm (and -wal) file read-only like the library file.
  struct stat shm {};
  // The file may be gone already, so its mode is checked only if it exists; 0222 covers the write
  // bits of owner, group and others.
  if (stat((db_path + "-shm").c_str(), &shm) == 0) EXPECT_EQ(shm.st_mode & 0222, 0u);

  // Fixed: the library is writable again, and so are the files beside it.
  ASSERT_EQ(chmod(db_path.c_str(), 0666), 0);
  // Gives the scan something to store: the old file is unchanged, so added_or_changed is 1.
  std::ofstream(folder.path + "/new.ttf") << "x";
  {
    glyphbase::ScopedUnprivileged nobody;
    app_->clear_events();
    ASSERT_TRUE(start_scan(app_, std::vector<ScanFolder>{folder}));
    std::string done = wait_done();
    EXPECT_NE(done.find(R"("added_or_changed":1,)"), std::string::npos) << done;
    EXPECT_NE(done.find(R"("error":null)"), std::string::npos) << done;
  }
}

TEST_F(ScanThreadTest, FullDiskReachesTheDoneEvent) {
  ScanFolder folder = add_folder("fonts", 3000);
  std::string done;
  {
    // As on a full disk: the library's files cannot grow.
    struct stat st {};
    // The present size becomes the limit, so no file can be written beyond that length.
    ASSERT_EQ(stat(app_->state().db_path.c_str(), &st), 0);
    glyphbase::ScopedFileSizeLimit full(static_cast<rlim_t>(st.st_size));
    ASSERT_TRUE(start_scan(app_, std::vector<ScanFolder>{folder}));
    // Waits inside the block, because the limit must hold until the scan has ended.
    done = wait_done();
  }
  // Only the presence of an error text is checked, not its wording.
  EXPECT_EQ(done.find(R"("error":null)"), std::string::npos) << done;
  EXPECT_NE(done.find(R"("error":")"), std::string::npos) << done;
}

TEST(ScanProgressTest, ThrottlesPerFolderAndContinuesCounts) {
  FakeAppHandle app;
  ScanClock::time_point now{};
  ScanProgressState state;
  state.app = &app;
  // The quote checks that the folder name is escaped in the JSON.
  state.folder = "/f\"s";
  state.base_done = 10;
  state.base_total = 100;
  // A second in the past, so that the first step is not throttled.
  state.last_sent = now - std::chrono::seconds(1);
  state.now = [&] { return now; };

  struct Step {
    int at_ms;
    ScanPhase phase;
    uint64_t done, total;
    bool more_follow;
    const char* emitted;  // nullptr: dropped
  };
  // After the event at 0 ms those at 50 and 80 are dropped and 81 passes, so more than 80 ms must
  // lie between two. kDone passes regardless, as at 210 and 215. Reading and done add the base, 10
  // + 2 = 12, and the total is 7 + 100 = 107, or 0 while more folders follow. Writing shows its
  // own 0 of 3.
  const Step steps[] = {
      {0, ScanPhase::kWalking, 0, 0, true, R"({"folder":"/f\"s","phase":"walking","done":0,"total":0})"},
      {50, ScanPhase::kWalking, 500, 0, true, nullptr},
      {80, ScanPhase::kReading, 0, 7, true, nullptr},
      {81, ScanPhase::kReading, 2, 7, true, R"({"folder":"/f\"s","phase":"reading","done":12,"total":0})"},
      {200, ScanPhase::kReading, 4, 7, false, R"({"folder":"/f\"s","phase":"reading","done":14,"total":107})"},
      {210, ScanPhase::kDone, 7, 7, false, R"({"folder":"/f\"s","phase":"done","done":17,"total":107})"},
      {215, ScanPhase::kDone, 7, 7, true, R"({"folder":"/f\"s","phase":"done","done":17,"total":0})"},
      {400, ScanPhase::kWriting, 0, 3, false, R"({"folder":"/f\"s","phase":"writing","done":0,"total":3})"},
      {300, ScanPhase::kWalking, 9, 0, false, nullptr},  // the clock went back
  };
  // The state carries over from step to step, so each result depends on when the last event was
  // sent.
  for (const Step& step : steps) {
    now = ScanClock::time_point{} + std::chrono::milliseconds(step.at_ms);
    state.more_follow = step.more_follow;
    app.clear_events();
    emit_scan_progress(state, FolderProgress{step.done, step.total, step.phase});
    auto sent = app.payloads(kScanProgressEvent);
    if (step.emitted) {
      EXPECT_EQ(sent, std::vector<std::string>{step.emitted}) << "at " << step.at_ms;
    } else {
      EXPECT_TRUE(sent.empty()) << "at " << step.at_ms;
    }
  }
}

}  // namespace
}  // namespace vellumtide
