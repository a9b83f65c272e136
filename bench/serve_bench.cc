// vt-bench serve: the preview requests of the first pages of the family list
// (the list's default request: sample text, s=54, w=1024, h=81) through
// preview_protocol and serve_preview on the worker pool, as the shell hands
// them over, with a cold and then a warm font-file cache.
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "app/services/preview_server.h"
#include "bench/bench.h"
#include "glyphbase/db/library.h"
#include "glyphbase/db/listings.h"
#include "glyphbase/db/store.h"
#include "glyphbase/library/folder_scan.h"
#include "glyphbase/model/script_table.h"

namespace {

using Clock = std::chrono::steady_clock;
using vellumtide::AppState;

class BenchAppHandle final : public vellumtide::AppHandle {
 public:
  AppState& state() override { return state_; }
  void emit_event(const std::string&, std::string) override {}

 private:
  AppState state_;
};

// Collects the answers of one batch of requests.
struct Batch {
  std::mutex mutex;
  std::condition_variable changed;
  size_t answered = 0;
  std::map<int, size_t> statuses;
  std::vector<double> latencies_ms;  // in the order of the answers
  Clock::time_point start;

  void wait_for(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return answered >= count; });
  }
};

class TimingResponder final : public vellumtide::PreviewResponder {
 public:
  TimingResponder(Batch& batch, Clock::time_point sent) : batch_(batch), sent_(sent) {}
  void respond(vellumtide::PreviewResponse response) override {
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent_).count();
    std::lock_guard<std::mutex> lock(batch_.mutex);
    ++batch_.answered;
    ++batch_.statuses[response.status];
    batch_.latencies_ms.push_back(ms);
    batch_.changed.notify_all();
  }

 private:
  Batch& batch_;
  Clock::time_point sent_;
};

// The list's address for a row, at a device-pixel ratio of 1.5 and size 36.
std::string row_uri(const glyphbase::FamilyRow& row) {
  std::string_view text = "The quick brown fox jumps over the lazy dog";
  if (row.primary_script >= 1 && row.primary_script < glyphbase::kScriptCount) {
    text = glyphbase::ScriptTable[row.primary_script].sample;
  }
  std::string encoded;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += static_cast<char>(c);
    } else if (c == ' ') {
      encoded += '+';
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  return "ts://localhost/line/" + std::to_string(row.face_id) + "?t=" + encoded +
         "&s=54&c=F2F7FC&w=1536&d=1&h=81";
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// Sends `uris` with at most `window` requests in flight (0: all at once) and
// waits for every answer. A batch may be run several times; its figures then
// cover every run.
void run_batch(vellumtide::AppHandlePtr app, const std::vector<std::string>& uris, size_t window, Batch& batch) {
  size_t base = 0;
  {
    std::lock_guard<std::mutex> lock(batch.mutex);
    base = batch.answered;
  }
  if (base == 0) batch.start = Clock::now();
  for (size_t i = 0; i < uris.size(); ++i) {
    if (window > 0 && i >= window) batch.wait_for(base + i - window + 1);
    vellumtide::preview_protocol(app, uris[i], std::make_unique<TimingResponder>(batch, Clock::now()));
  }
  batch.wait_for(base + uris.size());
}

void print_batch(const char* name, Batch& batch) {
  double seconds = std::chrono::duration<double>(Clock::now() - batch.start).count();
  std::printf("%s_requests: %zu\n", name, batch.answered);
  std::printf("%s_requests_per_second: %.0f\n", name, static_cast<double>(batch.answered) / seconds);
  std::printf("%s_median_ms: %.2f\n", name, percentile(batch.latencies_ms, 0.5));
  std::printf("%s_p99_ms: %.2f\n", name, percentile(batch.latencies_ms, 0.99));
  std::printf("%s_max_ms: %.2f\n", name, percentile(batch.latencies_ms, 1.0));
  std::string statuses;
  for (auto [status, count] : batch.statuses) statuses += " " + std::to_string(status) + "x" + std::to_string(count);
  std::printf("%s_statuses:%s\n", name, statuses.c_str());
}

}  // namespace

int bench_serve(int argc, char** argv) {
  std::string db_path;
  std::string scan_folder;
  size_t requests = 360;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--db") == 0 && i + 1 < argc) {
      db_path = argv[++i];
    } else if (std::strcmp(argv[i], "--requests") == 0 && i + 1 < argc) {
      requests = std::strtoul(argv[++i], nullptr, 10);
    } else if (std::strcmp(argv[i], "--scan") == 0 && i + 1 < argc) {
      scan_folder = argv[++i];
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (db_path.empty() || requests == 0) {
    std::fprintf(stderr, "usage: vt-bench serve --db FILE [--requests N] [--scan FOLDER]\n");
    return 2;
  }
  auto app = std::make_shared<BenchAppHandle>();
  auto db = glyphbase::open_library_db(db_path);
  if (!db) {
    std::fprintf(stderr, "%s\n", db.message().c_str());
    return 1;
  }
  app->state().db = std::move(*db);

  // The first three pages of the family list, default filter.
  std::vector<std::string> rows;
  for (int64_t page = 0; page < 3; ++page) {
    auto result = glyphbase::search_families(*app->state().db, glyphbase::Filter{}, page * 120, 120);
    if (!result) {
      std::fprintf(stderr, "%s\n", result.message().c_str());
      return 1;
    }
    for (const auto& row : result->rows) rows.push_back(row_uri(row));
  }
  if (rows.empty()) {
    std::fprintf(stderr, "the library has no families\n");
    return 1;
  }
  std::vector<std::string> uris;
  while (uris.size() < requests) uris.push_back(rows[uris.size() % rows.size()]);
  std::printf("rows: %zu\n", rows.size());
  std::printf("workers: %d\n", app->state().workers->max_concurrency());

  // Cold: the first 40 rows at once, as the list asks for its visible rows,
  // on an empty font-file cache; then the rest of the cold pass.
  size_t first = std::min<size_t>(40, uris.size());
  Batch cold_first;
  run_batch(app, std::vector<std::string>(uris.begin(), uris.begin() + first), 0, cold_first);
  std::printf("cold_first40_all_answered_ms: %.1f\n",
              std::chrono::duration<double, std::milli>(Clock::now() - cold_first.start).count());
  print_batch("cold_first40", cold_first);
  Batch cold_rest;
  run_batch(app, std::vector<std::string>(uris.begin() + first, uris.end()), 0, cold_rest);
  print_batch("cold_rest", cold_rest);

  // Warm: every request again, at most one in flight per worker, so that
  // the latency is the service time and not the queue.
  Batch warm;
  run_batch(app, uris, static_cast<size_t>(app->state().workers->max_concurrency()), warm);
  print_batch("warm", warm);
  // Warm, all at once: the throughput of a burst.
  Batch burst;
  run_batch(app, uris, 0, burst);
  print_batch("warm_burst", burst);

  if (!scan_folder.empty()) {
    // The visible rows asked for again and again while a first scan of
    // FOLDER (into a library file of its own) parses on the same pool.
    std::string scan_db = "/tmp/vt-bench-serve-scan-" + std::to_string(getpid()) + ".db";
    std::atomic<bool> scanning{true}, cancel{false};
    std::string scan_error;
    std::thread scanner([&] {
      auto db = glyphbase::open_library_db(scan_db);
      if (db) {
        auto id = glyphbase::ensure_folder(**db, scan_folder);
        glyphbase::ScanTuning tuning;
        tuning.workers = app->state().workers.get();
        auto report = id ? glyphbase::scan_folder(**db, *id, scan_folder, {}, cancel, tuning)
                         : glyphbase::Result<glyphbase::ScanReport>(id.error());
        if (!report) scan_error = report.message();
      } else {
        scan_error = db.message();
      }
      scanning = false;
    });
    std::vector<std::string> visible(uris.begin(), uris.begin() + first);
    Batch during;
    size_t rounds = 0;
    double worst_round = 0;
    while (scanning) {
      auto start = Clock::now();
      run_batch(app, visible, 0, during);
      worst_round = std::max(worst_round, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      ++rounds;
    }
    scanner.join();
    for (const char* suffix : {"", "-wal", "-shm"}) unlink((scan_db + suffix).c_str());
    if (!scan_error.empty()) std::printf("scan_error: %s\n", scan_error.c_str());
    std::printf("during_scan_rounds_of_%zu: %zu\n", first, rounds);
    std::printf("during_scan_worst_round_ms: %.1f\n", worst_round);
    print_batch("during_scan", during);
  }

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak_rss_mib: %.1f\n", usage.ru_maxrss / 1024.0);
  return 0;
}
