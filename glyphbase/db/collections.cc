/*
 * Each function prepares its statement through the connection's cache, binds the numbered
 * parameters and runs it once, returning early when a step fails.
 */
#include "glyphbase/db/collections.h"

namespace glyphbase {

Result<int64_t> create_collection(Connection& db, const std::string& name,
                                  const std::optional<std::string>& color) {
  auto stmt = db.prepare_cached(
      "INSERT INTO collections(name, parent_id, color, sort) VALUES (?1, ?2, ?3, "
      "(SELECT COALESCE(MAX(sort),0)+1 FROM collections))");
  if (!stmt) return stmt.error();
  stmt->bind(1, name).bind_null(2);
  // An empty colour is bound as text and stays distinct from NULL, which is stored only when no
  // colour is given.
  if (color) {
    stmt->bind(3, *color);
  } else {
    stmt->bind_null(3);
  }
  if (Status inserted = stmt->run(); !inserted) return inserted.error();
  // Read straight after the insert: a later insert on this connection would replace the value.
  return db.last_insert_rowid();
}

Status rename_collection(Connection& db, int64_t id, const std::string& name) {
  auto stmt = db.prepare_cached("UPDATE collections SET name=?2 WHERE id=?1");
  if (!stmt) return stmt.status();
  stmt->bind(1, id).bind(2, name);
  return stmt->run();
}

Status delete_collection(Connection& db, int64_t id) {
  auto stmt = db.prepare_cached("DELETE FROM collections WHERE id=?1");
  if (!stmt) return stmt.status();
  stmt->bind(1, id);
  return stmt->run();
}

}  // namespace glyphbase
