// vt-bench scan --db FILE [--kill-after-batch N] FOLDER...: adds the folders
// to the library at FILE and scans them one after another as the scan thread
// does, then prints the summed report, the wall time and the peak resident
// memory. --kill-after-batch N ends the process with SIGKILL right after the
// N-th stored batch of a folder (0: the folder's last batch), before the
// refresh of duplicates and categories: a crash at a chosen moment.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench.h"
#include "glyphbase/db/library.h"
#include "glyphbase/db/store.h"
#include "glyphbase/library/folder_scan.h"

namespace {

// Resident memory in KiB from /proc/self/status: {anonymous, file-backed}.
std::pair<long, long> resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long anon = 0, file = 0;
  while (status >> key) {
    if (key == "RssAnon:") status >> anon;
    if (key == "RssFile:") status >> file;
  }
  return {anon, file};
}

}  // namespace

int bench_scan(int argc, char** argv) {
  std::string db_path;
  std::vector<std::string> folders;
  long kill_after_batch = -1;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--db") == 0 && i + 1 < argc) {
      db_path = argv[++i];
    } else if (std::strcmp(argv[i], "--kill-after-batch") == 0 && i + 1 < argc) {
      kill_after_batch = std::strtol(argv[++i], nullptr, 10);
    } else {
      folders.emplace_back(argv[i]);
    }
  }
  if (db_path.empty() || folders.empty()) {
    std::fprintf(stderr, "usage: vt-bench scan --db FILE [--kill-after-batch N] FOLDER...\n");
    return 2;
  }

  auto db = glyphbase::open_scan_db(db_path);
  if (!db) {
    std::fprintf(stderr, "vt-bench scan: %s\n", db.message().c_str());
    return 1;
  }
  std::vector<int64_t> ids;
  for (const std::string& folder : folders) {
    auto id = glyphbase::ensure_folder(**db, folder);
    if (!id) {
      std::fprintf(stderr, "vt-bench scan: %s\n", id.message().c_str());
      return 1;
    }
    ids.push_back(*id);
  }

  std::atomic<bool> cancel{false};
  glyphbase::ScanReport sums;
  int status = 0;
  double walk_seconds = 0, store_seconds = 0, finish_seconds = 0;
  // Samples private and file-backed resident memory every 10 ms.
  std::atomic<long> peak_anon{0}, peak_file{0};
  std::atomic<bool> sampling{true};
  std::thread sampler([&] {
    while (sampling.load()) {
      auto [anon, file] = resident_kib();
      if (anon > peak_anon.load()) peak_anon = anon;
      if (file > peak_file.load()) peak_file = file;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < folders.size(); ++i) {
    // Phase times: the walk ends at the first reading report, parsing and
    // storing at the last one; what follows is removal and the refreshes.
    using Clock = std::chrono::steady_clock;
    Clock::time_point folder_start = Clock::now(), walked = folder_start, stored = folder_start;
    long batches = 0;
    auto phases = [&](const glyphbase::FolderProgress& p) {
      if (p.phase == glyphbase::ScanPhase::kReading) {
        if (p.done == 0) walked = Clock::now();
        stored = Clock::now();
        if (p.done != 0) ++batches;
        bool last = p.done == p.total;
        if (p.done != 0 && kill_after_batch >= 0 &&
            (batches == kill_after_batch || (kill_after_batch == 0 && last))) {
          std::fflush(stdout);
          kill(getpid(), SIGKILL);
        }
      }
    };
    auto report = glyphbase::scan_folder(**db, ids[i], folders[i], phases, cancel);
    const auto folder_end = Clock::now();
    walk_seconds += std::chrono::duration<double>(walked - folder_start).count();
    store_seconds += std::chrono::duration<double>(stored - walked).count();
    finish_seconds += std::chrono::duration<double>(folder_end - stored).count();
    if (!report) {
      std::fprintf(stderr, "vt-bench scan: %s: %s\n", folders[i].c_str(),
                   report.message().c_str());
      status = 1;
      continue;
    }
    sums.found += report->found;
    sums.unchanged += report->unchanged;
    sums.added_or_changed += report->added_or_changed;
    sums.removed += report->removed;
    sums.faces += report->faces;
    sums.errors += report->errors;
    sums.millis += report->millis;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sampling = false;
  sampler.join();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);

  std::printf("folders: %zu\n", folders.size());
  std::printf("found: %llu\n", static_cast<unsigned long long>(sums.found));
  std::printf("unchanged: %llu\n", static_cast<unsigned long long>(sums.unchanged));
  std::printf("added_or_changed: %llu\n", static_cast<unsigned long long>(sums.added_or_changed));
  std::printf("removed: %llu\n", static_cast<unsigned long long>(sums.removed));
  std::printf("faces: %llu\n", static_cast<unsigned long long>(sums.faces));
  std::printf("errors: %llu\n", static_cast<unsigned long long>(sums.errors));
  std::printf("millis: %llu\n", static_cast<unsigned long long>(sums.millis));
  std::printf("wall_seconds: %.3f\n", seconds);
  std::printf("walk_and_compare_seconds: %.3f\n", walk_seconds);
  std::printf("parse_and_store_seconds: %.3f\n", store_seconds);
  std::printf("remove_and_refresh_seconds: %.3f\n", finish_seconds);
  std::printf("found_per_second: %.0f\n", seconds > 0 ? sums.found / seconds : 0.0);
  std::printf("parsed_per_second: %.0f\n", seconds > 0 ? sums.added_or_changed / seconds : 0.0);
  std::printf("peak_rss_mib: %.1f\n", usage.ru_maxrss / 1024.0);
  std::printf("peak_private_mib: %.1f\n", peak_anon.load() / 1024.0);
  std::printf("peak_file_backed_mib: %.1f\n", peak_file.load() / 1024.0);
  return status;
}
