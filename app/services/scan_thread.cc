#include "app/services/scan_thread.h"

#include <pthread.h>

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/services/library_reads.h"
#include "glyphbase/db/library.h"
#include "glyphbase/db/user_data.h"
#include "glyphbase/util/json_writer.h"

namespace vellumtide {
namespace {

using glyphbase::FolderProgress;
using glyphbase::ScanPhase;
using glyphbase::ScanReport;

constexpr auto kProgressInterval = std::chrono::milliseconds(80);

// Event delivery failures are ignored: the scan goes on either way.
void emit(AppHandle& app, const char* name, std::string payload) {
  try {
    app.emit_event(name, std::move(payload));
  } catch (...) {
  }
}

void add_report(ScanReport& sums, const ScanReport& folder) {
  sums.found += folder.found;
  sums.unchanged += folder.unchanged;
  sums.added_or_changed += folder.added_or_changed;
  sums.removed += folder.removed;
  sums.faces += folder.faces;
  sums.errors += folder.errors;
  sums.millis += folder.millis;
  if (folder.cancelled) sums.cancelled = true;
}

// Ends a scan that stops before its normal end: the queue is dropped and the
// flag cleared under the pending_folders lock, so that a folder added at this
// moment either was dropped with the queue or starts a new scan.
void stop_scanning(PendingFolders& pending, std::atomic<bool>& scanning_flag) {
  std::lock_guard<std::mutex> lock(pending.mutex);
  pending.folders.clear();
  scanning_flag.store(false);
}

// False when the folder's row is gone or names another folder (SQLite may
// give a removed folder's id to one added later): the user removed the folder
// while it was being scanned, and its writes stopped. True when the row is
// there or the question cannot be answered.
bool folder_still_listed(glyphbase::Connection& db, const ScanFolder& folder) {
  auto matches = glyphbase::folder_row_matches(db, folder.id, folder.path);
  return !matches || *matches;
}

}  // namespace

std::string scan_progress_json(const std::string& folder, ScanPhase phase, uint64_t done,
                               uint64_t total) {
  glyphbase::JsonWriter w;
  w.begin_object();
  w.key("folder").value(folder);
  w.key("phase").value(glyphbase::scan_phase_text(phase));
  w.key("done").value(done);
  w.key("total").value(total);
  w.end_object();
  return w.take();
}

std::string scan_done_json(uint64_t folders, const ScanReport& report,
                           const std::optional<std::string>& error) {
  glyphbase::JsonWriter w;
  w.begin_object();
  w.key("folders").value(folders);
  w.key("report").begin_object();
  w.key("found").value(report.found);
  w.key("unchanged").value(report.unchanged);
  w.key("added_or_changed").value(report.added_or_changed);
  w.key("removed").value(report.removed);
  w.key("faces").value(report.faces);
  w.key("errors").value(report.errors);
  w.key("cancelled").value(report.cancelled);
  w.key("millis").value(report.millis);
  w.end_object();
  w.key("error");
  if (error) {
    w.value(*error);
  } else {
    w.null();
  }
  w.end_object();
  return w.take();
}

void emit_scan_progress(ScanProgressState& state, const FolderProgress& progress) {
  const ScanClock::time_point now = state.now ? state.now() : ScanClock::now();
  uint64_t done = progress.done;
  uint64_t total = progress.total;
  if (progress.phase != ScanPhase::kDone) {
    auto elapsed = now > state.last_sent ? now - state.last_sent : ScanClock::duration::zero();
    if (std::chrono::duration_cast<std::chrono::milliseconds>(elapsed) <= kProgressInterval) {
      return;
    }
  }
  state.last_sent = now;
  if (progress.phase == ScanPhase::kDone || progress.phase == ScanPhase::kReading) {
    done += state.base_done;
    total = state.more_follow ? 0 : total + state.base_total;
  }
  if (state.app) {
    emit(*state.app, kScanProgressEvent,
         scan_progress_json(state.folder, progress.phase, done, total));
  }
}

void run_scan_worker(AppHandlePtr app, std::vector<ScanFolder> folders, std::string db_path,
                     std::shared_ptr<std::atomic<bool>> cancel_flag,
                     std::shared_ptr<std::atomic<bool>> scanning_flag,
                     std::shared_ptr<PendingFolders> pending_folders,
                     std::shared_ptr<tbb::task_arena> workers) {
  glyphbase::ScanTuning tuning;
  tuning.workers = workers.get();
  uint64_t folders_run = 0;
  ScanReport sums;
  std::optional<std::string> last_error;
  bool flag_cleared = false;
  try {
    auto db = glyphbase::open_scan_db(db_path);
    // The user's writes go between this scan's batches, not after them all.
    if (db) (*db)->share_write_turns(app->state().write_turns);
    // A library that cannot be written fails every scan at once, even one
    // that finds nothing to store: the user must learn of it.
    glyphbase::Status usable = db ? glyphbase::check_library_writable(**db) : db.status();
    if (!usable) {
      stop_scanning(*pending_folders, *scanning_flag);
      emit(*app, kScanDoneEvent, scan_done_json(0, ScanReport{}, usable.message()));
      return;
    }
    uint64_t base_done = 0;
    uint64_t base_total = 0;
    for (std::vector<ScanFolder> list = std::move(folders);;) {
      for (size_t i = 0; i < list.size(); ++i) {
        ScanProgressState progress;
        progress.app = app.get();
        progress.folder = list[i].path;
        progress.last_sent = ScanClock::now() - std::chrono::seconds(1);
        progress.base_done = base_done;
        progress.base_total = base_total;
        progress.more_follow = i + 1 < list.size();
        auto report = glyphbase::scan_folder(
            **db, list[i].id, list[i].path,
            [&](const FolderProgress& p) { emit_scan_progress(progress, p); }, *cancel_flag,
            tuning);
        if (report) {
          base_done += report->added_or_changed;
          base_total += report->added_or_changed;
          add_report(sums, *report);
        } else if (folder_still_listed(**db, list[i])) {
          last_error = report.message();
        }  // else: removed meanwhile; the scan goes on with the other folders
        ++folders_run;
        if (cancel_flag->load()) break;
      }
      std::lock_guard<std::mutex> lock(pending_folders->mutex);
      if (!pending_folders->folders.empty() && !cancel_flag->load() && !last_error) {
        list = std::move(pending_folders->folders);
        pending_folders->folders.clear();
        continue;
      }
      pending_folders->folders.clear();
      scanning_flag->store(false);
      flag_cleared = true;
      break;
    }
    const bool wrote = sqlite3_total_changes64((*db)->handle()) > 0;
    db->reset();  // closes the connection before the done event
    // The list the interface reads on the done event shows the last batch.
    if (wrote) settle_library_reads(app->state());
  } catch (const std::exception& e) {
    // Out of memory or the like: never leave the flag set, or no scan could
    // ever start again.
    if (!flag_cleared) stop_scanning(*pending_folders, *scanning_flag);
    last_error = e.what();
  } catch (...) {
    if (!flag_cleared) stop_scanning(*pending_folders, *scanning_flag);
    last_error = "scan failed";
  }
  emit(*app, kScanDoneEvent, scan_done_json(folders_run, sums, last_error));
}

glyphbase::Result<bool> start_scan(AppHandlePtr app,
                                   std::optional<std::vector<ScanFolder>> folders) {
  AppState& state = app->state();
  {
    std::lock_guard<std::mutex> lock(state.pending_folders->mutex);
    if (state.scanning_flag->load()) {
      if (!folders) return false;
      auto& queue = state.pending_folders->folders;
      queue.insert(queue.end(), folders->begin(), folders->end());
      return true;
    }
    state.scanning_flag->exchange(true);
  }
  state.cancel_flag->exchange(false);

  const auto fail = [&](std::string text) -> glyphbase::Result<bool> {
    stop_scanning(*state.pending_folders, *state.scanning_flag);
    return glyphbase::Error{std::move(text)};
  };

  std::vector<ScanFolder> list;
  if (folders) {
    list = std::move(*folders);
  } else {
    // db is released before fail() takes pending_folders.
    glyphbase::Result<std::vector<glyphbase::FolderRow>> rows = glyphbase::Error{"the library is not open"};
    {
      std::lock_guard<std::mutex> lock(state.db_mutex);
      if (state.db) rows = glyphbase::query_folders(*state.db);
    }
    if (!rows) return fail(rows.message());
    for (auto& row : *rows) list.push_back(ScanFolder{row.id, std::move(row.path)});
  }

  try {
    std::thread([app, list = std::move(list), db_path = state.db_path,
                 cancel = state.cancel_flag, scanning = state.scanning_flag,
                 pending = state.pending_folders, workers = state.workers]() mutable {
      pthread_setname_np(pthread_self(), "scan");
      run_scan_worker(std::move(app), std::move(list), std::move(db_path), std::move(cancel),
                      std::move(scanning), std::move(pending), std::move(workers));
    }).detach();
  } catch (const std::system_error& e) {
    return fail(e.code().message());
  }
  return true;
}

}  // namespace vellumtide
