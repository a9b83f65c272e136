/*
 * Fills a library database one row at a time, with statements from the connection's cache whose
 * values are bound by position. The id from one call is the input of the next, so a library is
 * built folder first, then file, then face, then collection membership. A failure is recorded
 * without stopping the test, which goes on with -1 as the id.
 */
#include "tests/support/library_builder.h"

#include "glyphbase/db/store.h"

#include <gtest/gtest.h>

#include <functional>

#include "glyphbase/util/json_writer.h"

namespace glyphbase {
namespace {

int64_t run_insert(Connection& db, Statement& stmt) {
  auto row = stmt.step();
  if (!row) {
    ADD_FAILURE() << "insert failed: " << row.message();
    return -1;
  }
  // Read straight after the step, since the next insert on this connection replaces the value.
  return db.last_insert_rowid();
}

// A failed result is passed on after it is reported, so callers must test it before using the
// statement.
Result<Statement> prepare_or_fail(Connection& db, const std::string& sql) {
  auto stmt = db.prepare_cached(sql);
  if (!stmt) ADD_FAILURE() << "prepare failed: " << stmt.message() << "\n" << sql;
  return stmt;
}

}  // namespace

FaceInfo make_face_info(const std::string& family, const std::string& style) {
  FaceInfo info;
  info.family = family;
  info.style = style;
  info.full_name = family + " " + style;
  std::string ps;
  // PostScript names hold no spaces: "Test Sans" with "Bold Italic" gives "TestSans-BoldItalic",
  // while the full name keeps its spaces.
  for (char c : family + "-" + style) {
    if (c != ' ') ps += c;
  }
  info.postscript = ps;
  info.version = "Version 1.000";
  return info;
}

int64_t add_folder(Connection& db, const std::string& path) {
  auto stmt = prepare_or_fail(db, "INSERT INTO folders(path) VALUES (?1)");
  if (!stmt) return -1;
  stmt->bind(1, path);
  return run_insert(db, *stmt);
}

int64_t add_file(Connection& db, int64_t folder_id, const std::string& path,
                 const StoredFile& file) {
  auto stmt =
      prepare_or_fail(db,
                      "INSERT INTO files(path, folder_id, size, mtime, hash, face_count, error) "
                      "VALUES (?1,?2,?3,?4,?5,?6,?7)");
  if (!stmt) return -1;
  // Files that should count as having the same content need an explicit, equal hash. The
  // path-based value depends on the standard library in use, so a test should not spell it out as
  // a number.
  uint64_t hash = file.hash ? *file.hash : std::hash<std::string>()(path);
  stmt->bind(1, path).bind(2, folder_id).bind(3, static_cast<int64_t>(file.size));
  // SQLite integers are signed, so a hash with the top bit set is stored as a negative number;
  // add_face casts it back to the same 64 bits.
  stmt->bind(4, file.mtime).bind(5, static_cast<int64_t>(hash)).bind(6, file.face_count);
  if (file.error) {
    stmt->bind(7, *file.error);
  } else {
    stmt->bind_null(7);
  }
  return run_insert(db, *stmt);
}

int64_t add_face(Connection& db, int64_t file_id, const StoredFace& face) {
  const FaceInfo& info = face.info;
  int64_t hash = 0;
  if (face.hash) {
    hash = *face.hash;
  } else {
    // Without an explicit hash the fingerprint comes from the stored file hash and the face index,
    // so the file row must be inserted first. With an explicit hash this lookup is skipped.
    auto read = db.prepare_cached("SELECT hash FROM files WHERE id=?1");
    if (!read) return -1;
    read->bind(1, file_id);
    auto row = read->step();
    // The first test catches a failed step, the second a query that found no row.
    if (!row || !*row) {
      ADD_FAILURE() << "add_face: no file " << file_id;
      return -1;
    }
    hash = static_cast<int64_t>(face_fingerprint(info.face_index, static_cast<uint64_t>(read->column_int64(0))));
  }
  // Naming added_at in the column list switches off its column default, even for a bound null, so
  // coalesce supplies the current time when parameter 33 is null.
  auto stmt = prepare_or_fail(
      db,
      "INSERT INTO faces(file_id, face_index, family, style, full_name, postscript, version,"
      " designer, foundry, vendor, license, license_url, copyright, weight, width, italic, mono,"
      " category, variable, axes, instances, glyphs, chars, scripts, primary_script, outline,"
      " color, fs_type, hash, favorite, active, dup, added_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,"
      "?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,?23,?24,?25,?26,?27,?28,?29,?30,"
      "?31,?32,coalesce(?33, unixepoch()))");
  if (!stmt) return -1;
  auto text = [&](int index, const std::string& value) { stmt->bind(index, value); };
  auto num = [&](int index, int64_t value) { stmt->bind(index, value); };
  num(1, file_id);
  num(2, info.face_index);
  text(3, info.family.empty() ? "Fixture" : info.family);
  text(4, info.style.empty() ? "Regular" : info.style);
  text(5, info.full_name);
  text(6, info.postscript);
  text(7, info.version);
  text(8, info.designer);
  text(9, info.foundry);
  text(10, info.vendor);
  text(11, info.license);
  text(12, info.license_url);
  text(13, info.copyright);
  num(14, info.weight);
  num(15, info.width);
  num(16, info.italic);
  num(17, info.mono);
  num(18, info.category);
  num(19, info.variable);
  // Text given in axes_json is stored unparsed, which lets a test store axes that differ from
  // info.axes.
  text(20, face.axes_json ? *face.axes_json : axes_json(info.axes));
  num(21, info.instances);
  num(22, info.glyphs);
  num(23, info.chars);
  num(24, static_cast<int64_t>(info.scripts));
  num(25, info.primary_script);
  num(26, info.outline);
  num(27, info.color);
  num(28, info.fs_type);
  num(29, hash);
  num(30, face.favorite);
  num(31, face.active);
  num(32, face.dup);
  if (face.added_at) {
    num(33, *face.added_at);
  } else {
    stmt->bind_null(33);
  }
  return run_insert(db, *stmt);
}

int64_t add_collection(Connection& db, const std::string& name) {
  auto stmt = prepare_or_fail(db, "INSERT INTO collections(name) VALUES (?1)");
  if (!stmt) return -1;
  stmt->bind(1, name);
  return run_insert(db, *stmt);
}

void add_collection_member(Connection& db, int64_t collection_id, int64_t face_id) {
  // OR IGNORE skips a row that would break a uniqueness constraint, and such a skip is no test
  // failure. It would leave last_insert_rowid at an older row, so no id is returned here.
  auto stmt = prepare_or_fail(
      db, "INSERT OR IGNORE INTO collection_faces(collection_id, face_id) VALUES (?1,?2)");
  if (!stmt) return;
  stmt->bind(1, collection_id).bind(2, face_id);
  if (Status s = stmt->run(); !s) ADD_FAILURE() << "collection insert failed: " << s.message();
}

}  // namespace glyphbase
