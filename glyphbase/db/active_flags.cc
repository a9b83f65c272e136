/*
 * Looks up the file of each face with one cached query run per id, and sets the active flag file
 * by file inside a single transaction.
 */
#include "glyphbase/db/active_flags.h"

#include <unordered_set>

namespace glyphbase {

Result<std::vector<FaceFile>> query_face_files(Connection& db,
                                               const std::vector<int64_t>& face_ids) {
  auto select = db.prepare_cached(
      "SELECT files.id, files.path FROM faces JOIN files ON files.id=faces.file_id"
      " WHERE faces.id=?1");
  if (!select) return select.error();
  std::vector<FaceFile> files;
  std::unordered_set<int64_t> met;
  for (int64_t face_id : face_ids) {
    select->bind(1, face_id);
    auto row = select->step();
    // An error, a missing row and a file already met are all passed over. The insert comes last,
    // so only ids that were read are remembered: two faces of file 3 give one entry.
    if (row && *row && met.insert(select->column_int64(0)).second) {
      files.push_back(FaceFile{select->column_int64(0), select->column_text(1)});
    }
    select->reset();
  }
  return files;
}

Status write_active_flags(Connection& db, const std::vector<int64_t>& file_ids, bool on) {
  return with_write_transaction(db, [&]() -> Status {
    auto update = db.prepare_cached("UPDATE faces SET active=?2 WHERE file_id=?1");
    if (!update) return update.status();
    for (int64_t file_id : file_ids) {
      update->bind(1, file_id).bind(2, int64_t{on ? 1 : 0});
      // Returning the error rolls back the files updated before it. An id without faces changes no
      // row and is no error.
      if (Status s = update->run(); !s) return s;
      update->reset();
    }
    return Status::ok();
  });
}

}  // namespace glyphbase
