// Driving dispatch_command in tests: an application with a temporary library
// and a fake font registry, a responder that records the answer and whether
// the db lock was free when it was written, and a table runner.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/dispatcher.h"
#include "glyphbase/activation/session_loads.h"
#include "glyphbase/db/library.h"
#include "tests/support/fake_app_handle.h"
#include "tests/support/fake_font_registry.h"
#include "tests/support/library_builder.h"
#include "tests/support/temp_dir.h"

namespace vellumtide {

// True when no thread holds `mutex`: probed from another thread, because a
// thread may not try a std::mutex it holds itself.
inline bool lock_is_free(std::mutex& mutex) {
  return std::async(std::launch::async,
                    [&mutex] {
                      if (!mutex.try_lock()) return false;
                      mutex.unlock();
                      return true;
                    })
      .get();
}

class RecordingResponder : public IpcResponder {
 public:
  explicit RecordingResponder(AppState& state) : state_(state) {}
  void resolve(std::string json) override { record("ok " + json); }
  void reject(std::string error) override { record("error " + error); }

  int answers = 0;
  std::string answer;  // "ok <json>" or "error <text>"
  bool db_free_at_answer = false;

 private:
  void record(std::string text) {
    ++answers;
    answer = std::move(text);
    db_free_at_answer = lock_is_free(state_.db_mutex);
  }
  AppState& state_;
};

// One row of a command table: the call, and the exact answer expected
// ("ok <json>" or "error <text>").
struct CommandCase {
  std::string name;
  std::string args;
  std::string expected;
};

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_shared<FakeAppHandle>();
    state().db_path = dir_.path() + "/library.db";
    auto db = glyphbase::open_library_db(state().db_path);
    ASSERT_TRUE(db) << db.message();
    state().db = std::move(*db);
    glyphbase::Status loads =
        state().session_loads.init(dir_.path() + "/session-loads.json", registry_);
    ASSERT_TRUE(loads) << loads.message();
    registry_->clear_calls();
  }

  // Scan threads hold the handle until they end; the library folder must
  // outlive them.
  void TearDown() override {
    for (int i = 0; i < 2000 && app_.use_count() > 1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  AppState& state() { return app_->state(); }
  glyphbase::Connection& db() { return *state().db; }

  // Runs one call; the answer, or "unmatched" when the name matched nothing.
  // Every answer must come exactly once and with db free.
  std::string call(const std::string& name, const std::string& args = "{}") {
    auto responder = std::make_shared<RecordingResponder>(state());
    AppHandlePtr app = app_;
    bool matched = dispatch_command(app, CommandCall{name, args, "main", responder});
    if (!matched) {
      EXPECT_EQ(responder->answers, 0) << name;
      return "unmatched";
    }
    EXPECT_EQ(responder->answers, 1) << name << " " << args;
    if (check_db_free_) {
      EXPECT_TRUE(responder->db_free_at_answer) << name << " answered while db was held";
    }
    return responder->answer;
  }

  void run_table(const std::vector<CommandCase>& cases) {
    for (size_t i = 0; i < cases.size(); ++i) {
      const CommandCase& c = cases[i];
      EXPECT_EQ(call(c.name, c.args), c.expected)
          << "case " << i << ": " << c.name << " " << c.args;
    }
  }

  // Waits for the n-th "scan://done" and returns its payload.
  std::string wait_scan_done(size_t n = 1) {
    EXPECT_TRUE(app_->wait_for("scan://done", n));
    auto done = app_->payloads("scan://done");
    return done.size() >= n ? done[n - 1] : "";
  }

  int64_t add_face(int64_t file_id, const std::string& family, const std::string& style,
                   bool active = false) {
    glyphbase::StoredFace face;
    face.info = glyphbase::make_face_info(family, style);
    face.active = active;
    return glyphbase::add_face(db(), file_id, face);
  }

  // Whether call() checks that db is free at each answer; only meaningful
  // while no other thread of the test uses db.
  bool check_db_free_ = true;
  glyphbase::TempDir dir_;
  std::shared_ptr<FakeAppHandle> app_;
  std::shared_ptr<glyphbase::FakeFontRegistry> registry_ =
      std::make_shared<glyphbase::FakeFontRegistry>();
};

}  // namespace vellumtide
