#include "glyphbase/db/user_data.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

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
  if (Status status = read.status(); !status) return status;
  return row;
}

// The library statistics in one statement; the two flag counts alone, for
// when the rest is known.
constexpr const char* kLibraryStatsSql =
    "SELECT (SELECT COUNT(*) FROM files),\n"
    "(SELECT COUNT(*) FROM faces),\n"
    "(SELECT COUNT(DISTINCT family COLLATE NOCASE) FROM faces),\n"
    "(SELECT COUNT(*) FROM faces WHERE active=1),\n"
    "(SELECT COUNT(*) FROM faces WHERE favorite=1),\n"
    "(SELECT COUNT(*) FROM files WHERE face_count=0),\n"
    "(SELECT COUNT(*) FROM faces WHERE dup=1) - (SELECT COUNT(DISTINCT hash) FROM faces WHERE "
    "dup=1)";
constexpr const char* kFlagCountsSql =
    "SELECT (SELECT COUNT(*) FROM faces WHERE active=1),"
    " (SELECT COUNT(*) FROM faces WHERE favorite=1)";

// Temporary triggers (this connection's own writes only, cascades included;
// the library file is untouched) on every column the statistics and the
// folder rows are made of, apart from the active and favourite flags, which
// are counted at each call. Updates of the unique columns are watched too:
// an UPDATE OR REPLACE on them deletes rows without a delete trigger.
constexpr const char* kSmallReadsTriggers =
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_small_reads_fo_ai AFTER INSERT ON main.folders "
    "BEGIN SELECT vt_small_reads_touch(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_small_reads_fo_ad AFTER DELETE ON main.folders "
    "BEGIN SELECT vt_small_reads_touch(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_small_reads_fo_au AFTER UPDATE OF id, path "
    "ON main.folders BEGIN SELECT vt_small_reads_touch(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_small_reads_fi_ai AFTER INSERT ON main.files "
    "BEGIN SELECT vt_small_reads_touch(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_small_reads_fi_ad AFTER DELETE ON main.files "
    "BEGIN SELECT vt_small_reads_touch(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_small_reads_fi_au AFTER UPDATE OF id, path, folder_id, "
    "face_count ON main.files BEGIN SELECT vt_small_reads_touch(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_small_reads_fa_ai AFTER INSERT ON main.faces "
    "BEGIN SELECT vt_small_reads_touch(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_small_reads_fa_ad AFTER DELETE ON main.faces "
    "BEGIN SELECT vt_small_reads_touch(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_small_reads_fa_au AFTER UPDATE OF id, file_id, "
    "face_index, family, hash, dup ON main.faces BEGIN SELECT vt_small_reads_touch(); END;";

// The statistics and folder rows last read on a connection (its module
// state), with what the connection had seen then: other connections'
// commits (data_version) and its own writes to the counted columns
// (`generation`, bumped by the triggers).
// A result kept with what the connection had seen when it was read.
template <class T>
struct Kept {
  std::optional<T> value;
  int64_t data_version = -1;
  int64_t generation = -1;
};

struct SmallReadsState {
  int64_t generation = 0;
  bool hooked = false;
  Kept<LibraryStats> stats;  // active and favorites are read again
  Kept<std::vector<FolderRow>> folders;
};

void touch_small_reads(sqlite3_context* context, int, sqlite3_value**) {
  ++static_cast<SmallReadsState*>(sqlite3_user_data(context))->generation;
  sqlite3_result_null(context);
}

// Installs the triggers once per connection; not inside a transaction, whose
// rollback would drop them (nothing is kept from such a call).
Status hook_small_reads(Connection& db, SmallReadsState& state) {
  if (state.hooked || db.in_transaction()) return Status::ok();
  int rc = sqlite3_create_function_v2(db.handle(), "vt_small_reads_touch", 0, SQLITE_UTF8, &state,
                                      touch_small_reads, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Error{db.last_error()};
  if (Status s = db.exec(kSmallReadsTriggers); !s) return s;
  state.hooked = true;
  return Status::ok();
}


// The first row of `sql`, `columns` integers.
Result<std::vector<int64_t>> read_one_row(Connection& db, const char* sql, int columns) {
  auto stmt = db.prepare(sql);
  if (!stmt) return stmt.error();
  auto row = stmt->step();
  if (!row) return row.error();
  if (!*row) return Error{"library statistics returned no row"};
  ColumnReader read(*stmt);
  std::vector<int64_t> values;
  for (int i = 0; i < columns; ++i) values.push_back(read.i64(i));
  if (Status status = read.status(); !status) return status;
  return values;
}

// The folder rows with their counts. Joining every face to its file costs a
// file lookup per face; reading the two tables in id order and matching them
// here gives the same counts for a fraction of that. As in the join, only
// integer ids match: a file's folder_id equals a folder's id, a face's file_id
// a file's id.
Result<std::vector<FolderRow>> read_folder_rows(Connection& db) {
  std::vector<std::pair<int64_t, int64_t>> file_folders;  // (file id, folder id)
  {
    auto stmt = db.prepare("SELECT id, folder_id FROM files");
    if (!stmt) return stmt.error();
    for (;;) {
      auto more = stmt->step();
      if (!more) return more.error();
      if (!*more) break;
      if (stmt->column_type(1) != SQLITE_INTEGER) continue;
      file_folders.emplace_back(stmt->column_int64(0), stmt->column_int64(1));
    }
  }
  std::sort(file_folders.begin(), file_folders.end());
  std::unordered_map<int64_t, std::pair<int64_t, int64_t>> counts;  // folder -> (files, faces)
  for (const auto& [file, folder] : file_folders) ++counts[folder].first;
  {
    auto stmt = db.prepare("SELECT file_id FROM faces ORDER BY file_id");
    if (!stmt) return stmt.error();
    size_t at = 0;
    for (;;) {
      auto more = stmt->step();
      if (!more) return more.error();
      if (!*more) break;
      if (stmt->column_type(0) != SQLITE_INTEGER) continue;
      // Integer file ids come in ascending order.
      const int64_t file = stmt->column_int64(0);
      while (at < file_folders.size() && file_folders[at].first < file) ++at;
      if (at < file_folders.size() && file_folders[at].first == file) {
        ++counts[file_folders[at].second].second;
      }
    }
  }
  auto rows = read_all<FolderRow>(db, "SELECT id, path FROM folders ORDER BY path COLLATE NOCASE",
                                  read_folder_row);
  if (!rows) return rows.error();
  for (FolderRow& row : *rows) {
    auto it = counts.find(row.id);
    if (it == counts.end()) continue;
    row.files = it->second.first;
    row.faces = it->second.second;
  }
  return rows;
}


// Reads a result at one moment of the library (in a read transaction of its
// own, or the caller's): the kept one, brought up to date by `refresh`, when
// no other connection committed and the connection wrote none of its counted
// columns since it was read; otherwise `fresh`, which is kept for the next
// call. Nothing read inside the caller's transaction is kept: it may include
// writes rolled back later.
template <class T, class Fresh, class Refresh>
Result<T> read_kept(Connection& db, SmallReadsState& state, Kept<T>& kept, Fresh fresh,
                    Refresh refresh) {
  const bool callers_transaction = db.in_transaction();
  if (!callers_transaction) {
    if (Status s = hook_small_reads(db, state); !s) return s.error();
  }
  T result;
  auto read = [&]() -> Status {
    auto version = db.data_version();
    if (!version) return version.status();
    if (kept.value && kept.data_version == *version && kept.generation == state.generation) {
      result = *kept.value;
      return refresh(result);
    }
    const int64_t generation = state.generation;
    auto value = fresh();
    if (!value) return value.status();
    result = std::move(*value);
    if (state.hooked && !callers_transaction) {
      kept = Kept<T>{result, *version, generation};
    }
    return Status::ok();
  };
  Status status = callers_transaction ? read() : with_transaction(db, read);
  if (!status) return status.error();
  return result;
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
  SmallReadsState& state = db.module_state<SmallReadsState>();
  return read_kept<LibraryStats>(
      db, state, state.stats,
      [&]() -> Result<LibraryStats> {
        auto row = read_one_row(db, kLibraryStatsSql, 7);
        if (!row) return row.error();
        const auto& v = *row;
        return LibraryStats{v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
      },
      [&](LibraryStats& stats) -> Status {
        // Only the flags may have changed: count them through their partial
        // indexes.
        auto flags = read_one_row(db, kFlagCountsSql, 2);
        if (!flags) return flags.status();
        stats.active = (*flags)[0];
        stats.favorites = (*flags)[1];
        return Status::ok();
      });
}

Result<std::vector<FolderRow>> query_folders(Connection& db) {
  SmallReadsState& state = db.module_state<SmallReadsState>();
  return read_kept<std::vector<FolderRow>>(
      db, state, state.folders, [&] { return read_folder_rows(db); },
      [](std::vector<FolderRow>&) { return Status::ok(); });
}

}  // namespace glyphbase
