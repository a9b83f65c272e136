#include "app/state/setup_app.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <cstdlib>

#include "app/services/activation_service.h"
#include "app/services/scan_thread.h"
#include "glyphbase/db/library.h"

namespace vellumtide {

using glyphbase::Error;
using glyphbase::Result;
using glyphbase::Status;

Result<std::string> resolve_data_folder(const std::string& identifier) {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data_home && data_home[0] == '/') {
    base = data_home;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return Error{"unknown path"};
    base = std::string(home) + "/.local/share";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/" + identifier;
}

Status create_folder_all(const std::string& path) {
  // mkdir each component in turn; an existing directory is fine.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      return Error{strerror(errno)};
    }
    if (slash == std::string::npos) break;
  }
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return Error{strerror(errno)};
  if (!S_ISDIR(info.st_mode)) return Error{strerror(EEXIST)};
  return Status::ok();
}

Status setup_app(ShellHost& shell, const AppConfig& config) {
  auto folder = resolve_data_folder(config.identifier);
  if (!folder) return folder.status();
  if (Status created = create_folder_all(*folder); !created) return created;

  std::string db_path = *folder + "/library.db";
  std::string state_path = *folder + "/session-loads.json";

  auto state = std::make_unique<AppState>();
  // Read before the library opens; problems with the file are handled inside.
  state->session_loads.init(state_path, nullptr);

  auto db = glyphbase::open_library_db(db_path);
  if (!db) return db.status();

  // The font-file cache (384 entries) joins AppState with the preview server.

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
  return Status::ok();
}

}  // namespace vellumtide
