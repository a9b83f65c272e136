// The library folders and the scan: rescan, add_folder, add_folders,
// remove_folder, list_folders, suggested_folders, cancel_scan and
// is_scanning. start_scan takes pending_folders and (for a rescan) db
// itself, so it is only ever called after with_db has returned.
#include "app/commands/command.h"
#include "app/commands/folder_paths.h"
#include "app/commands/result_json.h"
#include "app/services/scan_thread.h"
#include "glyphbase/db/folders.h"
#include "glyphbase/db/store.h"
#include "glyphbase/db/user_data.h"
#include "glyphbase/util/system.h"

namespace vellumtide {
namespace {

using glyphbase::Connection;
using glyphbase::Error;
using glyphbase::Result;
using glyphbase::Status;

Reply answer_scan_start(const Result<bool>& started) { return answer(started, bool_json); }

Reply rescan(CommandContext& c) { return answer_scan_start(start_scan(c.app, std::nullopt)); }

Reply add_folder(CommandContext& c) {
  const std::string& path = c.args.text(0);
  if (auto refusal = check_folder_path(path)) return Error{*refusal};
  auto id = with_db(c.state, [&](Connection& db) { return glyphbase::ensure_folder(db, path); });
  if (!id) return id.error();
  return answer_scan_start(start_scan(c.app, std::vector<ScanFolder>{{*id, path}}));
}

Reply add_folders(CommandContext& c) {
  std::vector<std::string> accepted;
  std::optional<std::string> refusal;  // the first one met
  for (const std::string& path : c.args.texts(0)) {
    if (auto refused = check_folder_path(path)) {
      if (!refusal) refusal = std::move(refused);
    } else {
      accepted.push_back(path);
    }
  }
  if (accepted.empty()) return Error{refusal.value_or("No folders to add.")};
  // Folders inserted for earlier paths stay when a later one fails; nothing
  // is scanned then.
  auto ids =
      with_db(c.state, [&](Connection& db) { return glyphbase::ensure_folders(db, accepted); });
  if (!ids) return ids.error();
  std::vector<ScanFolder> folders;
  folders.reserve(accepted.size());
  for (size_t i = 0; i < accepted.size(); ++i) {
    folders.push_back(ScanFolder{(*ids)[i], accepted[i]});
  }
  return answer_scan_start(start_scan(c.app, std::move(folders)));
}

Reply remove_folder(CommandContext& c) {
  // db stays held while the fonts are unregistered, so no command sees the
  // folder's faces gone with their files still in the session.
  Status removed = with_db(c.state, [&](Connection& db) -> Status {
    // Files that another listed folder also holds stay, with their faces,
    // favourites, collections and active fonts.
    auto active_files = glyphbase::remove_folder(db, c.args.integer(0));
    if (!active_files) return active_files.status();  // nothing is unregistered
    // After the commit, so that the write lock is not held while the
    // activation table may be busy (a restore registering thousands of
    // files). A kill in between leaves registrations no active face holds,
    // which the next start drops. Refusals to unregister are not reported.
    if (!active_files->empty()) (void)c.state.session_loads.deactivate(*active_files);
    return Status::ok();
  });
  return answer_null(removed);
}

Reply list_folders(CommandContext& c) {
  auto rows = with_db(c.state, [](Connection& db) { return glyphbase::query_folders(db); });
  return answer(rows, folder_rows_json);
}

Reply suggested_folders(CommandContext&) {
  return string_list_json(suggested_font_folders(glyphbase::xdg_data_home()));
}

Reply cancel_scan(CommandContext& c) {
  c.state.cancel_flag->exchange(true);
  return std::string("null");
}

Reply is_scanning(CommandContext& c) { return bool_json(c.state.scanning_flag->load()); }

}  // namespace

std::span<const CommandSpec> folder_commands() {
  using K = ArgKind;
  static const std::vector<CommandSpec> table = {
      {"rescan", {}, rescan},
      {"add_folder", {{"path", K::kText}}, add_folder},
      {"add_folders", {{"paths", K::kTextList}}, add_folders},
      {"remove_folder", {{"id", K::kInteger}}, remove_folder},
      {"list_folders", {}, list_folders},
      {"suggested_folders", {}, suggested_folders},
      {"cancel_scan", {}, cancel_scan},
      {"is_scanning", {}, is_scanning},
  };
  return table;
}

}  // namespace vellumtide
