// The scan thread: start_scan starts one thread named "scan" at a time (or
// queues folders for the running one); the thread scans its folders with a
// connection of its own and reports through the events "scan://progress" and
// "scan://done".
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/app_handle.h"
#include "glyphbase/library/folder_scan.h"
#include "glyphbase/util/result.h"

namespace vellumtide {

inline constexpr const char* kScanProgressEvent = "scan://progress";
inline constexpr const char* kScanDoneEvent = "scan://done";

using ScanClock = std::chrono::steady_clock;

// Progress state of the folder being scanned; lives on the scan thread.
struct ScanProgressState {
  AppHandle* app = nullptr;  // emits the events; outlives the state
  std::string folder;        // the folder's path text
  ScanClock::time_point last_sent;
  // Sums of the earlier folders' added_or_changed, added to reading and done
  // counts so that they continue across the folders of one scan.
  uint64_t base_done = 0;
  uint64_t base_total = 0;
  bool more_follow = false;  // folders of the current list follow this one
  std::function<ScanClock::time_point()> now;  // empty: ScanClock::now
};

// The progress callback of scan_folder: emits "scan://progress", at most one
// walking, reading or writing event per 81 ms of one folder; the done event
// is always emitted. Called on the scan thread.
void emit_scan_progress(ScanProgressState& state, const glyphbase::FolderProgress& progress);

// Payload of "scan://progress": {"folder","phase","done","total"}.
std::string scan_progress_json(const std::string& folder, glyphbase::ScanPhase phase,
                               uint64_t done, uint64_t total);

// Payload of "scan://done": {"folders","report":{...},"error"}.
std::string scan_done_json(uint64_t folders, const glyphbase::ScanReport& report,
                           const std::optional<std::string>& error);

// Starts a scan of `folders` (all library folders when none are given) on a
// new thread, or, while a scan runs, queues the given folders for it.
// Returns true when a thread was started or the folders were queued, false
// when a scan runs and no list was given, or the error text when the folder
// list could not be read or the thread could not be created (the scanning
// flag is then clear again). Called on the UI thread; takes pending_folders,
// releases it, and only then takes db.
glyphbase::Result<bool> start_scan(AppHandlePtr app,
                                   std::optional<std::vector<ScanFolder>> folders);

// The body of the scan thread: opens its own connection on `db_path`, scans
// each folder (parsing on `workers`, which may be null), takes on the folders queued meanwhile (unless the scan was
// cancelled or a folder failed, which drops them), clears `scanning_flag`
// under the pending_folders lock, brings the command connection's library
// reads up to date when it wrote anything (settle_library_reads) and emits
// "scan://done".
void run_scan_worker(AppHandlePtr app, std::vector<ScanFolder> folders, std::string db_path,
                     std::shared_ptr<std::atomic<bool>> cancel_flag,
                     std::shared_ptr<std::atomic<bool>> scanning_flag,
                     std::shared_ptr<PendingFolders> pending_folders,
                     std::shared_ptr<tbb::task_arena> workers);

}  // namespace vellumtide
