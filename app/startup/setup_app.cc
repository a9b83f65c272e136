#include "app/startup/setup_app.h"

#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>

#include "app/services/activation_service.h"
#include "app/services/scan_thread.h"
#include "app/state/data_folder.h"
#include "glyphbase/db/library.h"
#include "glyphbase/db/list_cache.h"
#include "glyphbase/db/user_data.h"

namespace vellumtide {

using glyphbase::Status;

void report_cannot_save(const std::string& problem) {
  std::fprintf(stderr, "Vellumtide cannot save its data: %s\n", problem.c_str());
  std::fflush(stderr);
}

Status setup_app(ShellHost& shell, const AppConfig& config) {
  auto folder = resolve_data_folder(config.identifier);
  if (!folder) return folder.status();
  if (Status created = create_folder_all(*folder); !created) return created;

  std::string db_path = *folder + "/library.db";
  std::string state_path = *folder + "/session-loads.json";

  auto state = std::make_unique<AppState>();
  // Read before the library opens; problems with the file are handled inside.
  Status saved = state->session_loads.init(state_path, nullptr);

  auto db = glyphbase::open_library_db(db_path);
  if (!db) return db.status();
  (*db)->share_write_turns(state->write_turns);
  // The family list is the page's first question: its order is read while the
  // window and the web view start. A failure here only means it is read later.
  (void)glyphbase::warm_list_cache(**db);

  // A library that cannot be written, or a full disk that the state file
  // met, does not stop the program, but the user must hear of it: once.
  if (Status writable = glyphbase::check_library_writable(**db); !writable) {
    report_cannot_save("library.db: " + writable.message());
  } else if (!saved) {
    report_cannot_save(saved.message());
  }

  // The font-file cache, 384 entries, is made with AppState above.

  state->db = std::move(db.value());
  state->db_path = db_path;
  shell.register_state(std::move(state));

  for (const auto& window : config.windows) {
    if (window.label != "main") continue;
    if (Status built = shell.build_window(window); !built) return built;
    break;
  }

  if (Status started = start_restore_thread(shell.handle()); !started) return started;

  // A scan of every folder; a failure to start it is not an error of set-up.
  (void)start_scan(shell.handle(), std::nullopt);

  // The page's first questions include the library's counts: a thread reads
  // them while the web view starts, and they are kept on the connection. It
  // starts last, after the scan has read the folders under the same lock, so
  // that the UI thread stays free for the starting web process. Reads that
  // fail here, or a thread that cannot start, only mean that they are read
  // when the page asks.
  try {
    std::thread([app = shell.handle()] {
      AppState& state = app->state();
      std::lock_guard<std::mutex> lock(state.db_mutex);
      (void)glyphbase::query_library_stats(*state.db);
      (void)glyphbase::query_folders(*state.db);
    }).detach();
  } catch (const std::system_error&) {
  }
  return Status::ok();
}

}  // namespace vellumtide
