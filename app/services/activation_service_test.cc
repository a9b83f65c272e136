#include "app/services/activation_service.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "glyphbase/activation/font_registry_linux.h"
#include "glyphbase/activation/session_loads.h"
#include "glyphbase/db/library.h"
#include "glyphbase/util/path_text.h"
#include "tests/support/fake_app_handle.h"
#include "tests/support/fake_font_registry.h"
#include "tests/support/library_builder.h"
#include "tests/support/temp_dir.h"

namespace vellumtide {
namespace {

using glyphbase::FakeFontRegistry;
using Calls = std::vector<std::string>;
using Paths = std::vector<std::string>;

class ActivationServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_shared<FakeAppHandle>();
    auto db = glyphbase::open_library_db(dir_.path() + "/library.db");
    ASSERT_TRUE(db) << db.message();
    state().db = std::move(*db);
    for (const char* path : {"/f/pair.ttc", "/f/one.ttf", "/f/two.ttf"}) registry_->put_file(path);
    restart();

    int64_t folder = glyphbase::add_folder(*state().db, "/f");
    glyphbase::StoredFile collection;
    collection.face_count = 2;
    int64_t pair = glyphbase::add_file(*state().db, folder, "/f/pair.ttc", collection);
    pair0_ = add_face(pair, 0);
    pair1_ = add_face(pair, 1);
    one_ = add_face(glyphbase::add_file(*state().db, folder, "/f/one.ttf"), 0);
    two_ = add_face(glyphbase::add_file(*state().db, folder, "/f/two.ttf"), 0);
    refused_ = add_face(glyphbase::add_file(*state().db, folder, "/f/refused.ttf"), 0);
  }

  // Start-up of the session table, as after a restart of the program.
  void restart() {
    (void)state().session_loads.init(dir_.path() + "/session-loads.json", registry_);
    registry_->clear_calls();
  }

  AppState& state() { return app_->state(); }
  int64_t add_face(int64_t file, uint32_t index, bool active = false) {
    glyphbase::StoredFace face;
    face.info = glyphbase::make_face_info("Face " + std::to_string(file));
    face.info.face_index = index;
    face.active = active;
    return glyphbase::add_face(*state().db, file, face);
  }
  // Ids of the faces whose active column is 1.
  std::vector<int64_t> active_ids() {
    auto stmt = state().db->prepare("SELECT id FROM faces WHERE active=1 ORDER BY id");
    std::vector<int64_t> ids;
    while (stmt && stmt->step().value()) ids.push_back(stmt->column_int64(0));
    return ids;
  }
  void set_active(const std::vector<int64_t>& ids) {
    ASSERT_TRUE(state().db->exec("UPDATE faces SET active=0"));
    for (int64_t id : ids) {
      ASSERT_TRUE(state().db->exec("UPDATE faces SET active=1 WHERE id=" + std::to_string(id)));
    }
  }

  glyphbase::TempDir dir_;
  std::shared_ptr<FakeAppHandle> app_;
  std::shared_ptr<FakeFontRegistry> registry_ = std::make_shared<FakeFontRegistry>();
  int64_t pair0_, pair1_, one_, two_, refused_;
};

TEST_F(ActivationServiceTest, ActivatesAndDeactivatesWholeFiles) {
  // Two faces of one collection file: one registration, one file written.
  auto on = set_faces_active(state(), {pair0_, 999, pair1_, pair0_}, true);
  ASSERT_TRUE(on) << on.message();
  EXPECT_EQ(on->changed, 1u);
  EXPECT_TRUE(on->failed.empty());
  EXPECT_EQ(registry_->calls(), (Calls{"add /f/pair.ttc", "broadcast"}));
  EXPECT_EQ(active_ids(), (std::vector<int64_t>{pair0_, pair1_}));

  // A refused file is answered in failed and its face stays inactive.
  auto mixed = set_faces_active(state(), {refused_, one_}, true);
  ASSERT_TRUE(mixed) << mixed.message();
  EXPECT_EQ(mixed->changed, 1u);
  EXPECT_EQ(mixed->failed, (Paths{"/f/refused.ttf"}));
  EXPECT_EQ(active_ids(), (std::vector<int64_t>{pair0_, pair1_, one_}));

  // Deactivation writes every file, registered or not, and refuses nothing.
  registry_->clear_calls();
  auto off = set_faces_active(state(), {pair1_, two_, refused_}, false);
  ASSERT_TRUE(off) << off.message();
  EXPECT_EQ(off->changed, 3u);
  EXPECT_TRUE(off->failed.empty());
  EXPECT_EQ(registry_->calls(), (Calls{"remove /f/pair.ttc", "broadcast"}));
  EXPECT_EQ(active_ids(), (std::vector<int64_t>{one_}));

  registry_->clear_calls();
  auto none = set_faces_active(state(), {}, true);
  ASSERT_TRUE(none) << none.message();
  EXPECT_EQ(none->changed, 0u);
  EXPECT_TRUE(none->failed.empty());
  EXPECT_TRUE(registry_->calls().empty());
}

TEST_F(ActivationServiceTest, WriteErrorChangesNoFace) {
  ASSERT_TRUE(state().db->exec(
      "CREATE TRIGGER refuse_two BEFORE UPDATE OF active ON faces WHEN old.id=" +
      std::to_string(two_) + " BEGIN SELECT RAISE(ABORT, 'face two is locked'); END"));
  auto result = set_faces_active(state(), {one_, two_, pair0_}, true);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.message(), "face two is locked");
  EXPECT_TRUE(active_ids().empty());
  EXPECT_FALSE(state().db->in_transaction());
  // The registrations made stay.
  EXPECT_EQ(registry_->registered().size(), 3u);
}

TEST_F(ActivationServiceTest, RestoreRegistersActiveFiles) {
  struct Case {
    const char* what;
    std::vector<int64_t> active;
    const char* event;  // nullptr: no event
    Calls calls;
  };
  const Case cases[] = {
      {"nothing active", {}, nullptr, {"keep"}},
      {"three faces in two files, one file missing",
       {pair0_, pair1_, refused_},
       "[1,1]",
       {"keep /f/pair.ttc /f/refused.ttf", "add /f/pair.ttc", "add /f/refused.ttf", "broadcast",
        "keep /f/pair.ttc /f/refused.ttf"}},
      {"every file there",
       {pair1_, one_},
       "[2,0]",
       {"keep /f/one.ttf /f/pair.ttc", "add /f/one.ttf", "add /f/pair.ttc", "broadcast",
        "keep /f/one.ttf /f/pair.ttc"}},
  };
  for (const auto& c : cases) {
    set_active(c.active);
    std::remove((dir_.path() + "/session-loads.json").c_str());
    registry_ = std::make_shared<FakeFontRegistry>();
    for (const char* path : {"/f/pair.ttc", "/f/one.ttf", "/f/two.ttf"}) registry_->put_file(path);
    restart();
    app_->clear_events();

    restore_activation(app_);
    auto events = app_->payloads(kActivationRestoredEvent);
    if (c.event) {
      EXPECT_EQ(events, (Paths{c.event})) << c.what;
    } else {
      EXPECT_TRUE(events.empty()) << c.what;
    }
    EXPECT_EQ(registry_->calls(), c.calls) << c.what;
    EXPECT_EQ(active_ids(), c.active) << c.what;  // the restore never writes active
  }
}

TEST_F(ActivationServiceTest, RestoreInTheSameSessionRegistersNothing) {
  ASSERT_TRUE(set_faces_active(state(), {pair0_, one_}, true));
  restart();  // same logon id: the saved counts are adopted
  ASSERT_TRUE(start_restore_thread(app_));
  ASSERT_TRUE(app_->wait_for(kActivationRestoredEvent));
  EXPECT_EQ(app_->payloads(kActivationRestoredEvent), (Paths{"[2,0]"}));
  EXPECT_EQ(registry_->calls(),
            (Calls{"keep /f/one.ttf /f/pair.ttc", "broadcast", "keep /f/one.ttf /f/pair.ttc"}));

  // Another session drops the counts, empties the store and registers anew.
  registry_->set_logon_id("4-5-6");
  restart();
  app_->clear_events();
  restore_activation(app_);
  EXPECT_EQ(app_->payloads(kActivationRestoredEvent), (Paths{"[2,0]"}));
  EXPECT_EQ(registry_->calls(), (Calls{"keep /f/one.ttf /f/pair.ttc", "add /f/one.ttf",
                                       "add /f/pair.ttc", "broadcast",
                                       "keep /f/one.ttf /f/pair.ttc"}));
}

// A face switched off while the restore registers its file: the restore
// leaves that file unregistered, as the library shows it.
TEST_F(ActivationServiceTest, RestoreDropsWhatWasSwitchedOffMeanwhile) {
  set_active({pair0_, one_});
  registry_->on_add([&](const std::string& path) {
    if (path != "/f/one.ttf") return;
    std::lock_guard<std::mutex> lock(state().db_mutex);
    EXPECT_TRUE(state().db->exec("UPDATE faces SET active=0 WHERE id=" + std::to_string(one_)));
  });
  restore_activation(app_);
  registry_->on_add(nullptr);
  EXPECT_EQ(registry_->registered(), (std::set<std::string>{"/f/pair.ttc"}));
  EXPECT_EQ(state().session_loads.counts().count("/f/one.ttf"), 0u);
}

// The system's font registry with a fault seam: the process is killed right
// after the n-th registration or removal, or at the font-change broadcast
// (the state file is saved by then, the library not yet written).
class KillingRegistry : public glyphbase::LinuxFontRegistry {
 public:
  struct Moment {
    int after_add = 0;     // 0: never
    int after_remove = 0;  // 0: never
    bool at_broadcast = false;
  };
  KillingRegistry(glyphbase::LinuxRegistryPaths paths, Moment moment)
      : LinuxFontRegistry(std::move(paths)), moment_(moment) {}

  uint32_t add_font(const std::string& path) override {
    uint32_t faces = LinuxFontRegistry::add_font(path);
    if (++adds_ == moment_.after_add) raise(SIGKILL);
    return faces;
  }
  bool remove_font(const std::string& path) override {
    bool removed = LinuxFontRegistry::remove_font(path);
    if (++removes_ == moment_.after_remove) raise(SIGKILL);
    return removed;
  }
  void broadcast_font_change() override {
    if (moment_.at_broadcast) raise(SIGKILL);
  }

 private:
  Moment moment_;
  int adds_ = 0;
  int removes_ = 0;
};

// A program killed while it switches fonts on or off: at its next start the
// fonts registered for the session are exactly those of the faces the
// library shows as active.
class KilledActivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(paths_.runtime_dir);
    fs::permissions(paths_.runtime_dir, fs::perms::owner_all);
    fs::create_directories(dir_.path() + "/fonts");
    std::ofstream(paths_.boot_id_file) << "0123456789abcdef0123456789abcdef\n";
    auto db = glyphbase::open_library_db(db_path_);
    ASSERT_TRUE(db) << db.message();
    int64_t folder = glyphbase::add_folder(**db, dir_.path() + "/fonts");
    for (int i = 0; i < 6; ++i) {
      std::string path = dir_.path() + "/fonts/f" + std::to_string(i) + ".ttf";
      fs::copy_file(VT_FIXTURE_DIR "/fonts/vellum-test.ttf", path);
      glyphbase::StoredFace face;
      face.info = glyphbase::make_face_info("Face " + std::to_string(i));
      ids_.push_back(glyphbase::add_face(**db, glyphbase::add_file(**db, folder, path), face));
    }
  }

  // A start of the program on the library: the session table set up from
  // the state file with `registry`, and the connection opened.
  std::shared_ptr<FakeAppHandle> start(std::shared_ptr<glyphbase::FontRegistry> registry) {
    auto app = std::make_shared<FakeAppHandle>();
    (void)app->state().session_loads.init(state_path_, std::move(registry));
    auto db = glyphbase::open_library_db(db_path_);
    EXPECT_TRUE(db) << db.message();
    if (db) app->state().db = std::move(*db);
    return app;
  }

  // Runs set_faces_active(every face, on) in a child process that the seam
  // kills at `moment` (or right after the call returns); true when the
  // child died by SIGKILL.
  bool killed_while(bool on, KillingRegistry::Moment moment) {
    pid_t pid = fork();
    if (pid == 0) {
      auto app = start(std::make_shared<KillingRegistry>(paths_, moment));
      (void)set_faces_active(app->state(), ids_, on);
      raise(SIGKILL);
      _exit(1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) &&
           WTERMSIG(status) == SIGKILL;
  }

  // The font files registered for the session: the targets of the store's links.
  std::set<std::string> registered() {
    std::set<std::string> files;
    std::string store = glyphbase::LinuxFontRegistry(paths_).store_dir();
    DIR* dir = opendir(store.c_str());
    while (dir) {
      dirent* entry = readdir(dir);
      if (!entry) break;
      std::error_code error;
      auto target = std::filesystem::read_symlink(store + "/" + entry->d_name, error);
      if (!error) files.insert(glyphbase::path_to_text(target.string()));
    }
    if (dir) closedir(dir);
    return files;
  }

  // The files of the faces that the library shows as active.
  static std::set<std::string> active_files(glyphbase::Connection& db) {
    std::set<std::string> files;
    auto stmt = db.prepare(
        "SELECT files.path FROM faces JOIN files ON files.id=faces.file_id WHERE faces.active=1");
    while (stmt && stmt->step().value()) files.insert(stmt->column_text(0));
    return files;
  }

  glyphbase::TempDir dir_;
  glyphbase::LinuxRegistryPaths paths_{dir_.path() + "/run", dir_.path() + "/config",
                                       dir_.path() + "/boot_id"};
  std::string db_path_ = dir_.path() + "/library.db";
  std::string state_path_ = dir_.path() + "/session-loads.json";
  std::vector<int64_t> ids_;
};

TEST_F(KilledActivationTest, NextStartAgreesWithTheLibrary) {
  struct Case {
    const char* what;
    bool on;  // switching on (from all off) or off (from all on)
    KillingRegistry::Moment moment;
    size_t active_after;  // faces the library shows active at the next start
  };
  const Case cases[] = {
      {"on: after the first registration", true, {.after_add = 1}, 0},
      {"on: after four of six registrations", true, {.after_add = 4}, 0},
      {"on: after every registration, before the state file", true, {.after_add = 6}, 0},
      {"on: after the state file, before the library", true, {.at_broadcast = true}, 0},
      {"on: after the library", true, {}, 6},
      {"off: after two of six removals", false, {.after_remove = 2}, 6},
      {"off: after the state file, before the library", false, {.at_broadcast = true}, 6},
      {"off: after the library", false, {}, 0},
  };
  auto system = [&] { return std::make_shared<glyphbase::LinuxFontRegistry>(paths_); };
  for (const Case& c : cases) {
    // From a clean session: every face off, or every face on and registered.
    glyphbase::LinuxFontRegistry(paths_).clear_registrations();
    std::remove(state_path_.c_str());
    {
      auto app = start(system());
      ASSERT_TRUE(set_faces_active(app->state(), ids_, !c.on)) << c.what;
      ASSERT_EQ(registered().size(), c.on ? 0u : 6u) << c.what;
    }  // closed: a connection must not cross the fork

    ASSERT_TRUE(killed_while(c.on, c.moment)) << c.what;

    // The next start, in the same session.
    auto app = start(system());
    restore_activation(app);
    std::set<std::string> active = active_files(*app->state().db);
    EXPECT_EQ(active.size(), c.active_after) << c.what;
    EXPECT_EQ(registered(), active) << c.what;
    std::set<std::string> counted;
    for (const auto& [key, count] : app->state().session_loads.counts()) counted.insert(key);
    EXPECT_EQ(counted, active) << c.what;

    // And "Deactivate all" leaves nothing registered.
    ASSERT_TRUE(set_faces_active(app->state(), ids_, false)) << c.what;
    EXPECT_TRUE(registered().empty()) << c.what;
  }
}

}  // namespace
}  // namespace vellumtide
