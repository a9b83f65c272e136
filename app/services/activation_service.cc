#include "app/services/activation_service.h"

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "glyphbase/activation/session_loads.h"
#include "glyphbase/db/active_flags.h"
#include "glyphbase/db/user_data.h"

namespace vellumtide {
namespace {

using glyphbase::Error;
using glyphbase::FaceFile;
using glyphbase::Result;
using glyphbase::Status;

using FileList = std::vector<FaceFile>;

// Advances `at` to the next file of `files` whose path was not refused.
FileList::const_iterator next_unfailed_file(FileList::const_iterator at, const FileList& files,
                                            const std::unordered_set<std::string>& refused) {
  while (at != files.end() && refused.count(at->path) != 0) ++at;
  return at;
}

}  // namespace

Result<ActivationResult> set_faces_active(AppState& state, const std::vector<int64_t>& face_ids,
                                          bool on) {
  std::lock_guard<std::mutex> lock(state.db_mutex);
  glyphbase::Connection& db = *state.db;

  auto files = glyphbase::query_face_files(db, face_ids);
  if (!files) return files.error();

  std::vector<std::string> paths;
  paths.reserve(files->size());
  for (const FaceFile& file : *files) paths.push_back(file.path);
  glyphbase::LoadResult loaded =
      on ? state.session_loads.activate(paths) : state.session_loads.deactivate(paths);

  std::unordered_set<std::string> refused(loaded.failed.begin(), loaded.failed.end());
  std::vector<int64_t> written;
  for (auto file = next_unfailed_file(files->begin(), *files, refused); file != files->end();
       file = next_unfailed_file(std::next(file), *files, refused)) {
    written.push_back(file->id);
  }
  if (Status s = glyphbase::write_active_flags(db, written, on); !s) return s.error();
  return ActivationResult{written.size(), std::move(loaded.failed)};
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
