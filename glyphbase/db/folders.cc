/*
 * Registers library folders one by one, and removes a folder in a single transaction that also
 * gathers the paths of its files with active faces.
 */
#include "glyphbase/db/folders.h"

#include "glyphbase/db/store.h"

namespace glyphbase {

Result<std::vector<int64_t>> ensure_folders(Connection& db, const std::vector<std::string>& paths) {
  std::vector<int64_t> ids;
  ids.reserve(paths.size());
  for (const std::string& path : paths) {
    auto id = ensure_folder(db, path);
    if (!id) return id.error();
    ids.push_back(*id);
  }
  return ids;
}

Result<std::vector<std::string>> remove_folder(Connection& db, int64_t folder_id) {
  std::vector<std::string> active_files;
  Status removed = with_write_transaction(db, [&]() -> Status {
    // Must come first: files handed over no longer carry this folder's id, so the query below does
    // not list them and the delete does not take them.
    if (Status kept = hand_over_held_files(db, folder_id); !kept) return kept;
    // Read before the delete, whose cascade removes these very rows. DISTINCT gives a file with
    // two active faces once.
    auto select = db.prepare_cached(
        "SELECT DISTINCT files.path FROM faces JOIN files ON files.id=faces.file_id "
        "WHERE faces.active=1 AND files.folder_id=?1");
    if (!select) return select.status();
    select->bind(1, folder_id);
    for (;;) {
      auto row = select->step();
      if (!row) return row.status();
      if (!*row) break;
      active_files.push_back(select->column_text(0));
    }
    auto remove = db.prepare_cached("DELETE FROM folders WHERE id=?1");
    if (!remove) return remove.status();
    remove->bind(1, folder_id);
    return remove->run();
  });
  if (!removed) return removed.error();
  return active_files;
}

}  // namespace glyphbase
