// The one application state, built once by setup_app and shared by every
// command, the preview server, the scan starter and the restore thread. It is
// never replaced and lives until the process ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <oneapi/tbb/task_arena.h>

#include "app/state/allocator.h"
#include "glyphbase/activation/session_loads.h"
#include "glyphbase/db/sqlite.h"
#include "glyphbase/render/font_file_cache.h"

namespace vellumtide {

// One folder to scan.
struct ScanFolder {
  int64_t id = 0;
  std::string path;
};

// Folders queued while a scan runs. The mutex also orders the start and the
// end of a scan: scanning_flag is read and set, and cleared, under it.
struct PendingFolders {
  std::mutex mutex;
  std::vector<ScanFolder> folders;  // guarded by mutex
};

// Fields in their declared order.
struct AppState {
  // The command side's connection; take db_mutex only around SQL. Lock order:
  // db before the activation table; never held together with font_cache.
  std::mutex db_mutex;
  std::unique_ptr<glyphbase::Connection> db;  // guarded by db_mutex
  // Fair turns at the library's write lock, shared by db and each scan's own
  // connection, so that a user's write is not kept waiting behind a scan's
  // batches. Thread-safe.
  std::shared_ptr<glyphbase::WriteTurns> write_turns = std::make_shared<glyphbase::WriteTurns>();

  std::string db_path;  // read-only; each scan thread opens its own connection

  // The font files of recent previews; its own mutex. Never taken while
  // db_mutex is held.
  glyphbase::FontFileCache font_cache;

  std::shared_ptr<std::atomic<bool>> cancel_flag = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> scanning_flag = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<PendingFolders> pending_folders = std::make_shared<PendingFolders>();

  // The activation table: registrations per font file in this logon session.
  // Its own mutex; taken after db_mutex when both are held.
  glyphbase::SessionLoads session_loads;

  // The worker pool (one worker per logical processor): scan batches and
  // preview jobs share it.
  std::shared_ptr<tbb::task_arena> workers = std::make_shared<tbb::task_arena>();
  // The preview jobs in flight on `workers`; the last to end trims the
  // allocator's free memory. Thread-safe.
  std::shared_ptr<IdleTrim> preview_trim = std::make_shared<IdleTrim>();
};

}  // namespace vellumtide
