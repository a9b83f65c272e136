#include "glyphbase/db/user_data.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>

#include "glyphbase/db/background_reader.h"
#include "glyphbase/db/column_reader.h"

namespace glyphbase {
namespace {

// Runs `sql` once per face id inside one transaction, with ?1 and ?2 bound by
// `bind`. The statement comes from the connection's cache.
template <class Bind>
Status for_each_face(Connection& db, const std::string& sql, const std::vector<int64_t>& face_ids,
                     Bind bind) {
  return with_write_transaction(db, [&]() -> Status {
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

// The library statistics, the last column the number of faces marked
// duplicate (the distinct fingerprints among them are counted apart); the
// two flag counts alone, for when the rest is known.
constexpr const char* kLibraryStatsSql =
    "SELECT (SELECT COUNT(*) FROM files),\n"
    "(SELECT COUNT(*) FROM faces),\n"
    "(SELECT COUNT(DISTINCT family COLLATE NOCASE) FROM faces),\n"
    "(SELECT COUNT(*) FROM faces WHERE active=1),\n"
    "(SELECT COUNT(*) FROM faces WHERE favorite=1),\n"
    "(SELECT COUNT(*) FROM files WHERE face_count=0),\n"
    "(SELECT COUNT(*) FROM faces WHERE dup=1)";
constexpr const char* kDistinctDuplicateHashesSql =
    "SELECT COUNT(DISTINCT hash) FROM faces WHERE dup=1";
constexpr const char* kFlagCountsSql =
    "SELECT (SELECT COUNT(*) FROM faces WHERE active=1),"
    " (SELECT COUNT(*) FROM faces WHERE favorite=1)";

// The counts are the connection's view while no other connection committed
// and the connection wrote none of the counted columns of files and faces,
// the flags or the folders since they were read.
bool same_counts_view(const ReaderStamp& a, const ReaderStamp& b) {
  return a.data_version == b.data_version && a.counted == b.counted && a.flags == b.flags &&
         a.folders == b.folders;
}

// Files and faces per folder id (ids without a folder row included):
// (files, faces).
using FolderCounts = std::unordered_map<int64_t, std::pair<int64_t, int64_t>>;

// The folder rows and the counts they were made from.
struct FolderListing {
  std::vector<FolderRow> rows;
  FolderCounts counts;
};

// A result kept with what the connection had seen when it was read (or,
// for a read ahead, when that was started or last asked again). `synced`:
// it was the connection's view at `seen.data_version`. `order` grows with
// the time a read was begun.
template <class T>
struct Kept {
  std::optional<T> value;
  ReaderStamp seen;
  bool synced = false;
  uint64_t order = 0;
};

// Both results at one moment of the library.
struct Moment {
  LibraryStats stats;
  FolderListing folders;
};

// Everything the small reads keep for one connection: a user of its
// background reader.
struct SmallReadsState final : ReaderUser {
  int64_t faces_seen = -1;  // faces in the library at the last read, -1 before
  uint64_t next_order = 1;
  Kept<LibraryStats> stats;
  Kept<FolderListing> folders;
  bool read_failed = false;  // the last read ahead failed: read here next time

  // The read ahead under way: its order, and its result, which is its
  // thread's from the start of the read until the read ends.
  uint64_t reading_order = 0;
  Moment reading;

  Result<std::optional<std::shared_future<void>>> read_ahead(Connection& db,
                                                             BackgroundReader& reader) override;
};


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

// The folder rows, with their counts taken from `counts`.
Result<std::vector<FolderRow>> read_folder_table(Connection& db, const FolderCounts& counts) {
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

// The folder rows with their counts. Joining every face to its file costs a
// file lookup per face; reading the two tables in id order and matching them
// here gives the same counts for a fraction of that. As in the join, only
// integer ids match: a file's folder_id equals a folder's id, a face's file_id
// a file's id.
Result<FolderListing> read_folder_listing(Connection& db) {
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
  FolderListing listing;
  FolderCounts& counts = listing.counts;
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
  auto rows = read_folder_table(db, counts);
  if (!rows) return rows.error();
  listing.rows = std::move(*rows);
  return listing;
}

// The number of distinct fingerprints among the faces marked duplicate, by
// walking the fingerprint index and keeping the marked ids; none when a
// fingerprint is not an integer (the statement then counts, by SQL's own
// comparison). Where most faces are marked, this avoids reading each marked
// row for its fingerprint, which costs a long row's overflow pages.
Result<std::optional<int64_t>> distinct_duplicate_hashes_by_index(Connection& db) {
  std::vector<int64_t> marked;
  {
    auto stmt = db.prepare("SELECT id FROM faces WHERE dup=1");
    if (!stmt) return stmt.error();
    for (;;) {
      auto more = stmt->step();
      if (!more) return more.error();
      if (!*more) break;
      marked.push_back(stmt->column_int64(0));
    }
  }
  std::sort(marked.begin(), marked.end());
  auto stmt = db.prepare("SELECT hash, id FROM faces INDEXED BY faces_hash ORDER BY hash");
  if (!stmt) return stmt.error();
  int64_t distinct = 0;
  std::optional<int64_t> last;
  for (;;) {
    auto more = stmt->step();
    if (!more) return more.error();
    if (!*more) break;
    if (stmt->column_type(0) != SQLITE_INTEGER) return std::optional<int64_t>();
    if (!std::binary_search(marked.begin(), marked.end(), stmt->column_int64(1))) continue;
    const int64_t hash = stmt->column_int64(0);
    if (last != hash) ++distinct;
    last = hash;
  }
  return std::optional<int64_t>(distinct);
}

// The library statistics, read afresh.
Result<LibraryStats> read_stats(Connection& db) {
  auto row = read_one_row(db, kLibraryStatsSql, 7);
  if (!row) return row.error();
  const auto& v = *row;
  LibraryStats stats{v[0], v[1], v[2], v[3], v[4], v[5], 0};
  const int64_t marked = v[6];
  std::optional<int64_t> distinct;
  // Few marked faces: reading their rows is cheaper than the index walk.
  if (marked > stats.faces / 8) {
    auto walked = distinct_duplicate_hashes_by_index(db);
    if (!walked) return walked.error();
    distinct = *walked;
  }
  if (!distinct) {
    auto counted = read_one_row(db, kDistinctDuplicateHashesSql, 1);
    if (!counted) return counted.error();
    distinct = (*counted)[0];
  }
  stats.duplicates = marked - *distinct;
  return stats;
}

// ---------------------------------------------------------------------------
// Reads ahead, on the background reader.

// Starts a read of the library's current moment on the background reader
// (`now` is what the connection has seen, outside a write of its own): both
// results in one read transaction. False when the database has no file a
// reader can open.
Result<bool> launch_read(Connection& db, BackgroundReader& reader, SmallReadsState& state,
                         const ReaderStamp& now) {
  if (!reader.has_file(db)) return false;
  state.reading_order = state.next_order++;
  Moment* out = &state.reading;
  auto started = reader.start(db, state, now, [out](Connection& on) -> Status {
    return with_transaction(on, [&]() -> Status {
      auto stats = read_stats(on);
      if (!stats) return stats.status();
      auto folders = read_folder_listing(on);
      if (!folders) return folders.status();
      *out = Moment{*stats, std::move(*folders)};
      return Status::ok();
    });
  });
  if (!started) return started.error();
  return true;
}

// A read's result replaces the kept one when it began later and no own write
// that it may have missed happened since it began; it is the connection's
// view when no other connection committed since either.
template <class T>
void install(Kept<T>& kept, T value, const ReaderStamp& launched, uint64_t order,
             const ReaderStamp& now, int64_t ReaderStamp::*own) {
  const bool valid = launched.counted == now.counted && launched.*own == now.*own;
  if (!valid || order <= kept.order) return;
  kept = Kept<T>{std::move(value), launched, launched.data_version == now.data_version, order};
}

// Takes the result of the read ahead once it has ended (`wait`: waits for it).
void collect_reads(BackgroundReader& reader, SmallReadsState& state, const ReaderStamp& now,
                   bool wait = false) {
  auto ended = reader.collect(state, wait);
  if (!ended) return;
  state.read_failed = !ended->status;
  if (ended->status) {
    state.faces_seen = state.reading.stats.faces;
    install(state.stats, std::move(state.reading.stats), ended->launched, state.reading_order,
            now, &ReaderStamp::flags);
    install(state.folders, std::move(state.reading.folders), ended->launched,
            state.reading_order, now, &ReaderStamp::folders);
  }
  reader.give_back(std::move(ended->reader));
}

// Reads a result at one moment of the library, in a read transaction of its
// own (or the caller's):
// - the kept one when it is the connection's view (no other connection
//   committed and the connection wrote none of the counted columns of files
//   and faces since it was read), brought up to date by `refresh` (told
//   whether the connection wrote the result's `own` columns since: flags or
//   folders);
// - after another connection's commit, in a library of at least the sync
//   limit of faces, the kept one as it is, while the background reader
//   reads the new moment ahead; unless the connection wrote those columns or
//   its `own` since, which must show at once;
// - otherwise the result of a read ahead begun after the connection's last
//   such write, waited for; or `fresh`, read here.
// Inside the caller's transaction only the first or the last is used and
// nothing is kept: it may include writes rolled back later.
template <class T, class Fresh, class Refresh>
Result<T> read_kept(Connection& db, BackgroundReader& reader, SmallReadsState& state,
                    Kept<T>& kept, int64_t ReaderStamp::*own, Fresh fresh, Refresh refresh) {
  const bool callers_transaction = db.in_transaction();
  if (!callers_transaction) {
    if (Status s = reader.hook(db); !s) return s.error();
  }
  T result;
  auto read = [&]() -> Status {
    auto now = reader.stamp(db);
    if (!now) return now.status();
    if (!callers_transaction) collect_reads(reader, state, *now);
    auto same_writes = [&] {
      return kept.value && kept.seen.counted == now->counted && kept.seen.*own == (*now).*own;
    };
    if (kept.value && kept.synced && kept.seen.data_version == now->data_version &&
        kept.seen.counted == now->counted) {
      result = *kept.value;
      if (Status s = refresh(result, kept.seen.*own != (*now).*own); !s) return s;
      if (!callers_transaction) {
        kept.value = result;
        kept.seen = *now;
      }
      return Status::ok();
    }
    if (!callers_transaction) {
      const bool large = state.faces_seen >= static_cast<int64_t>(reader.sync_limit());
      if (same_writes() && large && !state.read_failed && reader.has_file(db)) {
        if (reader.under_way(state)) {
          result = *kept.value;
          return Status::ok();
        }
        auto launched = launch_read(db, reader, state, *now);
        if (launched && *launched) {
          result = *kept.value;
          return Status::ok();
        }
      }
      if (reader.under_way(state)) {
        const ReaderStamp& began = reader.launched(state);
        if (began.counted == now->counted && began.*own == (*now).*own) {
          collect_reads(reader, state, *now, true);
          if (same_writes()) {
            result = *kept.value;
            return Status::ok();
          }
        }
      }
    }
    const uint64_t order = state.next_order++;
    auto value = fresh();
    if (!value) return value.status();
    result = std::move(*value);
    if (reader.hooked() && !callers_transaction) {
      kept = Kept<T>{result, *now, true, order};
      state.read_failed = false;
    }
    return Status::ok();
  };
  Status status = callers_transaction ? read() : with_transaction(db, read);
  if (!status) return status.error();
  return result;
}

Result<std::optional<std::shared_future<void>>> SmallReadsState::read_ahead(
    Connection& db, BackgroundReader& reader) {
  using Ahead = std::optional<std::shared_future<void>>;
  if (db.in_transaction()) return Ahead();
  if (Status s = reader.hook(db); !s) return s.error();
  auto now = reader.stamp(db);
  if (!now) return now.error();
  collect_reads(reader, *this, *now);
  auto current = [&](const auto& kept) {
    return kept.value && kept.synced && kept.seen.data_version == now->data_version &&
           kept.seen.counted == now->counted;
  };
  if (current(stats) && current(folders)) return Ahead();
  if (reader.under_way(*this)) {
    // Begun before the newest change: it reads once more before it ends.
    const bool again = !same_counts_view(reader.launched(*this), *now);
    if (auto ended = reader.join(*this, *now, again)) {
      if (again) reading_order = next_order++;
      return Ahead(*ended);
    }
    collect_reads(reader, *this, *now, true);  // ended just now
    if (current(stats) && current(folders)) return Ahead();
  }
  auto launched = launch_read(db, reader, *this, *now);
  if (!launched) return launched.error();
  if (!*launched) return Ahead();
  return Ahead(reader.ended(*this));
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
  BackgroundReader& reader = BackgroundReader::of(db);
  SmallReadsState& state = reader.user<SmallReadsState>();
  return read_kept<LibraryStats>(
      db, reader, state, state.stats, &ReaderStamp::flags,
      [&]() -> Result<LibraryStats> {
        auto stats = read_stats(db);
        if (stats) state.faces_seen = stats->faces;
        return stats;
      },
      [&](LibraryStats& stats, bool) -> Status {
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
  BackgroundReader& reader = BackgroundReader::of(db);
  SmallReadsState& state = reader.user<SmallReadsState>();
  auto listing = read_kept<FolderListing>(
      db, reader, state, state.folders, &ReaderStamp::folders,
      [&]() -> Result<FolderListing> {
        auto read = read_folder_listing(db);
        if (read) {
          int64_t faces = 0;
          for (const auto& [folder, count] : read->counts) faces += count.second;
          state.faces_seen = faces;
        }
        return read;
      },
      [&](FolderListing& kept, bool folders_written) -> Status {
        // Only the folders table may have changed: the files and faces per
        // folder id still hold.
        if (!folders_written) return Status::ok();
        auto rows = read_folder_table(db, kept.counts);
        if (!rows) return rows.status();
        kept.rows = std::move(*rows);
        return Status::ok();
      });
  if (!listing) return listing.error();
  return std::move(listing->rows);
}

}  // namespace glyphbase
