#include "app/services/activation_service.h"

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "glyphbase/activation/session_loads.h"
#include "glyphbase/db/user_data.h"

namespace vellumtide {
namespace {

using glyphbase::Error;
using glyphbase::Result;
using glyphbase::Status;

using FileMap = std::unordered_map<int64_t, std::string>;

// Advances `at` to the next file of `files` whose path was not refused.
FileMap::const_iterator next_unfailed_file(FileMap::const_iterator at, const FileMap& files,
                                           const std::unordered_set<std::string>& refused) {
  while (at != files.end() && refused.count(at->second) != 0) ++at;
  return at;
}

}  // namespace

Result<ActivationResult> set_faces_active(AppState& state, const std::vector<int64_t>& face_ids,
                                          bool on) {
  std::lock_guard<std::mutex> lock(state.db_mutex);
  glyphbase::Connection& db = *state.db;

  FileMap files;
  {
    auto select = db.prepare_cached(
        "SELECT files.id, files.path FROM faces JOIN files ON files.id=faces.file_id"
        " WHERE faces.id=?1");
    if (!select) return select.error();
    for (int64_t face_id : face_ids) {
      select->bind(1, face_id);
      auto row = select->step();
      // A face without a row, or one whose query fails, is skipped.
      if (row && *row) files.emplace(select->column_int64(0), select->column_text(1));
      select->reset();
    }
  }

  std::vector<std::string> paths;
  paths.reserve(files.size());
  for (const auto& [file_id, path] : files) paths.push_back(path);
  glyphbase::LoadResult loaded =
      on ? state.session_loads.activate(paths) : state.session_loads.deactivate(paths);

  std::unordered_set<std::string> refused(loaded.failed.begin(), loaded.failed.end());
  uint64_t changed = 0;
  Status written = glyphbase::with_write_transaction(db, [&]() -> Status {
    auto update = db.prepare_cached("UPDATE faces SET active=?2 WHERE file_id=?1");
    if (!update) return update.status();
    for (auto file = next_unfailed_file(files.begin(), files, refused); file != files.end();
         file = next_unfailed_file(std::next(file), files, refused)) {
      update->bind(1, file->first).bind(2, int64_t{on ? 1 : 0});
      if (Status s = update->run(); !s) return s;
      update->reset();
      ++changed;
    }
    return Status::ok();
  });
  if (!written) return written.error();
  return ActivationResult{changed, std::move(loaded.failed)};
}

std::string restore_summary_json(const RestoreSummary& summary) {
  return "[" + std::to_string(summary.loaded) + "," + std::to_string(summary.refused) + "]";
}

namespace {

// The active faces, read under db, and the session's registrations made to
// agree with them while db is still held (no command can switch a font on
// or off in between): a registration that no active face holds goes. Such
// registrations are left when the program is killed while it activates:
// files are registered, and the state file saved, before the library marks
// their faces active.
Result<std::vector<glyphbase::ActiveFace>> agree_with_library(AppState& state) {
  std::lock_guard<std::mutex> lock(state.db_mutex);
  auto active = glyphbase::query_active_faces(*state.db);
  if (!active) return active;
  std::vector<std::string> paths;
  paths.reserve(active->size());
  for (const auto& face : *active) paths.push_back(face.path);
  state.session_loads.retain(paths);
  return active;
}

}  // namespace

void restore_activation(AppHandlePtr app) {
  AppState& state = app->state();
  auto active = agree_with_library(state);
  if (!active || active->empty()) return;

  std::vector<std::string> paths;
  paths.reserve(active->size());
  for (const auto& face : *active) paths.push_back(face.path);
  glyphbase::LoadResult loaded = state.session_loads.activate(paths);
  // A command may have switched fonts off between the query and these
  // registrations: theirs go again.
  (void)agree_with_library(state);
  app->emit_event(kActivationRestoredEvent,
                  restore_summary_json({loaded.count, loaded.failed.size()}));
}

Status start_restore_thread(AppHandlePtr app) {
  try {
    std::thread([app = std::move(app)]() mutable {
      // Nothing may escape the thread; the restore reports only through its event.
      try {
        restore_activation(std::move(app));
      } catch (...) {
      }
    }).detach();
  } catch (const std::system_error&) {
    return Error{"failed to spawn thread"};
  }
  return Status::ok();
}

}  // namespace vellumtide
