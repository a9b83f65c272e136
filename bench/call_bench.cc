// vt-bench call: runs one IPC command through dispatch_command on a library
// file, with a real AppState and no window, and prints the reply (or the
// rejection on standard error, exit status 1). A scan that the command
// starts runs to its end before the program exits.
//
// With --other-commit, another connection commits a change of no value (a
// face's added_at set to itself) before each run after the first, as a scan
// batch does, so each timed call is the first after another connection's
// commit. With --read-ahead as well, the library's counts are then read
// ahead and waited for, as the scan does before it reports its end.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/commands/dispatcher.h"
#include "bench/bench.h"
#include "glyphbase/db/background_reader.h"
#include "glyphbase/db/library.h"
#include "glyphbase/db/user_data.h"

namespace {

using namespace vellumtide;

class BenchHandle : public AppHandle {
 public:
  AppState& state() override { return state_; }
  // Events go nowhere; the page is not there.
  void emit_event(const std::string&, std::string) override {}

 private:
  AppState state_;
};

class BenchResponder : public IpcResponder {
 public:
  void resolve(std::string json) override {
    ok = true;
    text = std::move(json);
  }
  void reject(std::string error) override {
    ok = false;
    text = std::move(error);
  }
  bool ok = false;
  std::string text;
};

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int usage() {
  std::fprintf(stderr,
               "usage: vt-bench call --db FILE [--repeat N] [--other-commit [--read-ahead]] NAME [ARGS_JSON]\n");
  return 2;
}

}  // namespace

int bench_call(int argc, char** argv) {
  std::string db_path;
  int repeat = 0;
  bool other_commit = false;
  bool read_ahead = false;
  std::vector<std::string> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--db") == 0 && i + 1 < argc) {
      db_path = argv[++i];
    } else if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc) {
      repeat = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--other-commit") == 0) {
      other_commit = true;
    } else if (std::strcmp(argv[i], "--read-ahead") == 0) {
      read_ahead = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (db_path.empty() || rest.empty() || rest.size() > 2 || repeat < 0) return usage();
  const std::string name = rest[0];
  const std::string args = rest.size() == 2 ? rest[1] : "{}";

  auto app = std::make_shared<BenchHandle>();
  AppState& state = app->state();
  // The activation table keeps its state file beside the library, as the
  // program does in its data folder.
  glyphbase::Status loads =
      state.session_loads.init(folder_of(db_path) + "/session-loads.json", nullptr);
  if (!loads) std::fprintf(stderr, "session-loads.json: %s\n", loads.message().c_str());
  auto db = glyphbase::open_library_db(db_path);
  if (!db) {
    std::fprintf(stderr, "%s\n", db.message().c_str());
    return 1;
  }
  state.db = std::move(*db);
  state.db_path = db_path;

  std::unique_ptr<glyphbase::Connection> other;
  if (other_commit) {
    auto opened = glyphbase::open_library_db(db_path);
    if (!opened) {
      std::fprintf(stderr, "%s\n", opened.message().c_str());
      return 1;
    }
    other = std::move(*opened);
  }

  auto responder = std::make_shared<BenchResponder>();
  std::vector<double> millis;
  const AppHandlePtr handle = app;
  for (int run = 0; run < std::max(repeat, 1); ++run) {
    if (other && run > 0) {
      glyphbase::Status committed =
          other->exec("UPDATE faces SET added_at=added_at WHERE id=(SELECT MIN(id) FROM faces)");
      if (!committed) {
        std::fprintf(stderr, "%s\n", committed.message().c_str());
        return 1;
      }
      if (read_ahead) {
        glyphbase::ReadsAhead ahead = glyphbase::read_library_ahead(*state.db);
        if (!ahead.status()) {
          std::fprintf(stderr, "%s\n", ahead.status().message().c_str());
          return 1;
        }
        ahead.wait();
      }
    }
    auto start = std::chrono::steady_clock::now();
    bool matched = dispatch_command(handle, CommandCall{name, args, "main", responder});
    millis.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    if (!matched) {
      std::fprintf(stderr, "command %s not found\n", name.c_str());
      return 1;
    }
  }

  // A scan thread holds the handle until it has ended.
  while (app.use_count() > 2 || state.scanning_flag->load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  if (responder->ok) {
    std::fwrite(responder->text.data(), 1, responder->text.size(), stdout);
    std::fputc('\n', stdout);
  } else {
    std::fprintf(stderr, "%s\n", responder->text.c_str());
  }
  if (repeat > 0) {
    double best = millis[0], worst = millis[0];
    for (double m : millis) {
      best = std::min(best, m);
      worst = std::max(worst, m);
    }
    std::fprintf(stderr, "first_millis: %.3f\nbest_millis: %.3f\nworst_millis: %.3f\n", millis[0],
                 best, worst);
    if (millis.size() > 1) {
      double later_worst = 0;
      for (size_t i = 1; i < millis.size(); ++i) later_worst = std::max(later_worst, millis[i]);
      std::fprintf(stderr, "worst_after_first_millis: %.3f\n", later_worst);
    }
  }
  return responder->ok ? 0 : 1;
}
