#include "app/services/activation_service.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "glyphbase/activation/session_loads.h"
#include "glyphbase/db/library.h"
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
    state().session_loads.init(dir_.path() + "/session-loads.json", registry_);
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
      {"nothing active", {}, nullptr, {}},
      {"three faces in two files, one file missing",
       {pair0_, pair1_, refused_},
       "[1,1]",
       {"add /f/pair.ttc", "add /f/refused.ttf", "broadcast"}},
      {"every file there",
       {pair1_, one_},
       "[2,0]",
       {"add /f/one.ttf", "add /f/pair.ttc", "broadcast"}},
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
  EXPECT_EQ(registry_->calls(), (Calls{"broadcast"}));

  // Another session drops the counts, empties the store and registers anew.
  registry_->set_logon_id("4-5-6");
  restart();
  app_->clear_events();
  restore_activation(app_);
  EXPECT_EQ(app_->payloads(kActivationRestoredEvent), (Paths{"[2,0]"}));
  EXPECT_EQ(registry_->calls(), (Calls{"add /f/one.ttf", "add /f/pair.ttc", "broadcast"}));
}

}  // namespace
}  // namespace vellumtide
