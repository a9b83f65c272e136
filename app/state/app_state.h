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

#include "glyphbase/db/sqlite.h"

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

  std::string db_path;  // read-only; each scan thread opens its own connection

  // font_cache: the font-file cache of the preview server joins here when
  // previews are built.

  std::shared_ptr<std::atomic<bool>> cancel_flag = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> scanning_flag = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<PendingFolders> pending_folders = std::make_shared<PendingFolders>();
};

}  // namespace vellumtide
