#include "glyphbase/db/user_data.h"

#include "glyphbase/db/column_reader.h"

namespace glyphbase {
namespace {

// Runs `sql` once per face id inside one transaction, with ?1 and ?2 bound by
// `bind`. The statement comes from the connection's cache.
template <class Bind>
Status for_each_face(Connection& db, const std::string& sql, const std::vector<int64_t>& face_ids,
                     Bind bind) {
  return with_transaction(db, [&]() -> Status {
    auto stmt = db.prepare_cached(sql);
    if (!stmt) return stmt.status();
    for (int64_t face_id : face_ids) {
      bind(*stmt, face_id);
      if (Status s = stmt->run(); !s) return s;
      stmt->reset();
    }
    return Status::ok();
  });
}

// Reads every row of an uncached statement with `read_row`.
template <class Row, class ReadRow>
Result<std::vector<Row>> read_all(Connection& db, std::string_view sql, ReadRow read_row) {
  auto stmt = db.prepare(sql);
  if (!stmt) return stmt.error();
  std::vector<Row> rows;
  for (;;) {
    auto more = stmt->step();
    if (!more) return more.error();
    if (!*more) return rows;
    auto row = read_row(*stmt);
    if (!row) return row.error();
    rows.push_back(std::move(*row));
  }
}

Result<CollectionRow> read_collection_row(const Statement& stmt) {
  ColumnReader read(stmt);
  CollectionRow row;
  row.id = read.i64(0);
  row.name = read.text(1);
  if (!stmt.column_is_null(2)) row.parent_id = read.i64(2);
  if (!stmt.column_is_null(3)) row.color = read.text(3);
  row.faces = read.i64(4);
  if (Status status = read.status(); !status) return status;
  return row;
}

Result<ActiveFace> read_active_face_row(const Statement& stmt) {
  ColumnReader read(stmt);
  ActiveFace row{read.i64(0), read.text(1)};
  if (Status status = read.status(); !status) return status;
  return row;
}

Result<FolderRow> read_folder_row(const Statement& stmt) {
  ColumnReader read(stmt);
  FolderRow row;
  row.id = read.i64(0);
  row.path = read.text(1);
  row.files = read.i64(2);
  row.faces = read.i64(3);
  if (Status status = read.status(); !status) return status;
  return row;
}

}  // namespace

Status write_favorites(Connection& db, const std::vector<int64_t>& face_ids, bool flag) {
  return for_each_face(db, "UPDATE faces SET favorite=?2 WHERE id=?1", face_ids,
                       [flag](Statement& stmt, int64_t face_id) {
                         stmt.bind(1, face_id).bind(2, int64_t{flag ? 1 : 0});
                       });
}

Status add_to_collection(Connection& db, int64_t collection_id,
                         const std::vector<int64_t>& face_ids) {
  return for_each_face(
      db, "INSERT OR IGNORE INTO collection_faces(collection_id, face_id) VALUES (?1, ?2)",
      face_ids, [collection_id](Statement& stmt, int64_t face_id) {
        stmt.bind(1, collection_id).bind(2, face_id);
      });
}

Status remove_from_collection(Connection& db, int64_t collection_id,
                              const std::vector<int64_t>& face_ids) {
  return for_each_face(db, "DELETE FROM collection_faces WHERE collection_id=?1 AND face_id=?2",
                       face_ids, [collection_id](Statement& stmt, int64_t face_id) {
                         stmt.bind(1, collection_id).bind(2, face_id);
                       });
}

Result<std::vector<CollectionRow>> query_collections(Connection& db) {
  return read_all<CollectionRow>(
      db,
      "SELECT c.id, c.name, c.parent_id, c.color,"
      " (SELECT COUNT(*) FROM collection_faces WHERE collection_id=c.id)"
      " FROM collections c ORDER BY c.sort, c.name COLLATE NOCASE",
      read_collection_row);
}

Result<std::vector<ActiveFace>> query_active_faces(Connection& db) {
  return read_all<ActiveFace>(
      db,
      "SELECT faces.id, files.path FROM faces JOIN files ON files.id=faces.file_id"
      " WHERE faces.active=1",
      read_active_face_row);
}

Result<std::optional<FaceLocation>> query_face_location(Connection& db, int64_t face_id) {
  auto stmt = db.prepare_cached(
      "SELECT files.path, faces.face_index FROM faces JOIN files ON files.id=faces.file_id"
      " WHERE faces.id=?1");
  if (!stmt) return stmt.error();
  stmt->bind(1, face_id);
  auto row = stmt->step();
  if (!row) return row.error();
  if (!*row) return std::optional<FaceLocation>();
  ColumnReader read(*stmt);
  FaceLocation location;
  location.path = read.text(0);
  location.face_index = read.unsigned_int<uint32_t>(1);
  if (Status status = read.status(); !status) return status;
  return std::optional<FaceLocation>(std::move(location));
}

Result<LibraryStats> query_library_stats(Connection& db) {
  auto stmt = db.prepare(
      "SELECT (SELECT COUNT(*) FROM files),\n"
      "(SELECT COUNT(*) FROM faces),\n"
      "(SELECT COUNT(DISTINCT family COLLATE NOCASE) FROM faces),\n"
      "(SELECT COUNT(*) FROM faces WHERE active=1),\n"
      "(SELECT COUNT(*) FROM faces WHERE favorite=1),\n"
      "(SELECT COUNT(*) FROM files WHERE face_count=0),\n"
      "(SELECT COUNT(*) FROM faces WHERE dup=1) - (SELECT COUNT(DISTINCT hash) FROM faces WHERE "
      "dup=1)");
  if (!stmt) return stmt.error();
  auto row = stmt->step();
  if (!row) return row.error();
  if (!*row) return Error{"library statistics returned no row"};
  ColumnReader read(*stmt);
  LibraryStats stats{read.i64(0), read.i64(1), read.i64(2), read.i64(3),
                     read.i64(4), read.i64(5), read.i64(6)};
  if (Status status = read.status(); !status) return status;
  return stats;
}

Result<std::vector<FolderRow>> query_folders(Connection& db) {
  return read_all<FolderRow>(
      db,
      "SELECT f.id, f.path,"
      " (SELECT COUNT(*) FROM files WHERE folder_id=f.id),"
      " (SELECT COUNT(*) FROM faces JOIN files ON files.id=faces.file_id"
      " WHERE files.folder_id=f.id)"
      " FROM folders f ORDER BY f.path COLLATE NOCASE",
      read_folder_row);
}

}  // namespace glyphbase
