#include "glyphbase/db/user_data.h"

#include <algorithm>
#include <atomic>
#include <list>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "glyphbase/db/column_reader.h"
#include "glyphbase/db/library.h"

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

// Temporary triggers (this connection's own writes only, cascades included;
// the library file is untouched) on every column the statistics and the
// folder rows are made of: vt_small_reads_touch(0) for the counted columns
// of files and faces, (1) for the active and favourite flags, (2) for the
// folders. Updates of the unique columns are watched too: an UPDATE OR
// REPLACE on them deletes rows without a delete trigger.
constexpr const char* kSmallReadsTriggers =
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_small_reads_fo_ai AFTER INSERT ON main.folders "
    "BEGIN SELECT vt_small_reads_touch(2); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_small_reads_fo_ad AFTER DELETE ON main.folders "
    "BEGIN SELECT vt_small_reads_touch(2); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_small_reads_fo_au AFTER UPDATE OF id, path "
    "ON main.folders BEGIN SELECT vt_small_reads_touch(2); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_small_reads_fi_ai AFTER INSERT ON main.files "
    "BEGIN SELECT vt_small_reads_touch(0); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_small_reads_fi_ad AFTER DELETE ON main.files "
    "BEGIN SELECT vt_small_reads_touch(0); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_small_reads_fi_au AFTER UPDATE OF id, path, folder_id, "
    "face_count ON main.files BEGIN SELECT vt_small_reads_touch(0); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_small_reads_fa_ai AFTER INSERT ON main.faces "
    "BEGIN SELECT vt_small_reads_touch(0); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_small_reads_fa_ad AFTER DELETE ON main.faces "
    "BEGIN SELECT vt_small_reads_touch(0); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_small_reads_fa_au AFTER UPDATE OF id, file_id, "
    "face_index, family, hash, dup ON main.faces BEGIN SELECT vt_small_reads_touch(0); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_small_reads_fa_flags AFTER UPDATE OF active, favorite "
    "ON main.faces BEGIN SELECT vt_small_reads_touch(1); END;";

constexpr size_t kDefaultSyncLimit = 10000;

// What the connection has seen: other connections' commits (data_version)
// and its own writes to the counted columns of files and faces, to the
// flags and to the folders (the triggers' generations).
struct Seen {
  int64_t data_version = -1;
  int64_t generation = -1;
  int64_t flag_generation = -1;
  int64_t folder_generation = -1;
  bool operator==(const Seen&) const = default;
};

// Files and faces per folder id (ids without a folder row included):
// (files, faces).
using FolderCounts = std::unordered_map<int64_t, std::pair<int64_t, int64_t>>;

// The folder rows and the counts they were made from.
struct FolderListing {
  std::vector<FolderRow> rows;
  FolderCounts counts;
};

// A result kept with what the connection had seen when it was read (or,
// for a read ahead, when that was started). `synced`: it was the
// connection's view at `seen.data_version`. `order` grows with the time a
// read was begun.
template <class T>
struct Kept {
  std::optional<T> value;
  Seen seen;
  bool synced = false;
  uint64_t order = 0;
};

// Both results at one moment of the library.
struct Moment {
  LibraryStats stats;
  FolderListing folders;
};

// One read on a reader connection of its own thread, which owns `reader`,
// `status` and `moment` until `done`.
struct ReadAhead {
  Seen launched;
  uint64_t order = 0;
  std::string file;
  std::unique_ptr<Connection> reader;  // none: the thread opens one
  std::thread thread;
  std::promise<void> finished;
  std::shared_future<void> future;
  std::atomic<bool> done{false};
  Status status = Status::ok();
  Moment moment;
};

// Everything the small reads keep for one connection (its module state).
struct SmallReadsState {
  int64_t generation = 0;
  int64_t flag_generation = 0;
  int64_t folder_generation = 0;
  bool hooked = false;
  size_t sync_limit = kDefaultSyncLimit;
  int64_t faces_seen = -1;  // faces in the library at the last read, -1 before
  uint64_t next_order = 1;
  Kept<LibraryStats> stats;
  Kept<FolderListing> folders;

  bool no_readers = false;  // the database has no file a reader can open
  bool read_failed = false;  // the last read ahead failed: read here next time
  std::vector<std::unique_ptr<Connection>> spare;  // idle readers
  std::list<std::unique_ptr<ReadAhead>> reads;     // oldest first

  SmallReadsState() = default;
  SmallReadsState(const SmallReadsState&) = delete;
  SmallReadsState& operator=(const SmallReadsState&) = delete;
  ~SmallReadsState() {
    for (auto& read : reads) {
      if (read->thread.joinable()) read->thread.join();
    }
  }
};

void touch_small_reads(sqlite3_context* context, int, sqlite3_value** args) {
  auto* state = static_cast<SmallReadsState*>(sqlite3_user_data(context));
  switch (sqlite3_value_int(args[0])) {
    case 1: ++state->flag_generation; break;
    case 2: ++state->folder_generation; break;
    default: ++state->generation; break;
  }
  sqlite3_result_null(context);
}

// Installs the triggers once per connection; not inside a transaction, whose
// rollback would drop them (nothing is kept from such a call).
Status hook_small_reads(Connection& db, SmallReadsState& state) {
  if (state.hooked || db.in_transaction()) return Status::ok();
  int rc = sqlite3_create_function_v2(db.handle(), "vt_small_reads_touch", 1, SQLITE_UTF8, &state,
                                      touch_small_reads, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Error{db.last_error()};
  if (Status s = db.exec(kSmallReadsTriggers); !s) return s;
  state.hooked = true;
  return Status::ok();
}

Result<Seen> read_seen(Connection& db, const SmallReadsState& state) {
  auto version = db.data_version();
  if (!version) return version.error();
  return Seen{*version, state.generation, state.flag_generation, state.folder_generation};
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
// Reads ahead, on reader connections of their own threads.

// The body of a read's thread: both results in one read transaction.
void run_read_ahead(ReadAhead& read) {
  // Nothing may escape the thread: a failure is the read's status.
  try {
    if (!read.reader) {
      auto opened = open_library_reader(read.file);
      if (opened) {
        read.reader = std::move(*opened);
      } else {
        read.status = opened.status();
      }
    }
    if (read.reader) {
      Connection& reader = *read.reader;
      read.status = with_transaction(reader, [&]() -> Status {
        auto stats = read_stats(reader);
        if (!stats) return stats.status();
        auto folders = read_folder_listing(reader);
        if (!folders) return folders.status();
        read.moment = Moment{*stats, std::move(*folders)};
        return Status::ok();
      });
    }
  } catch (const std::exception& e) {
    read.status = Error{e.what()};
  }
  read.done.store(true, std::memory_order_release);
  read.finished.set_value();
}

// Starts a read of the library's current moment (`now` is what the
// connection has seen, outside a write of its own). None when the database
// has no file a reader can open.
Result<ReadAhead*> launch_read(Connection& db, SmallReadsState& state, const Seen& now) {
  if (state.no_readers) return nullptr;
  const char* file = sqlite3_db_filename(db.handle(), "main");
  if (file == nullptr || *file == '\0') {
    state.no_readers = true;
    return nullptr;
  }
  auto read = std::make_unique<ReadAhead>();
  read->launched = now;
  read->order = state.next_order++;
  read->file = file;
  if (!state.spare.empty()) {
    read->reader = std::move(state.spare.back());
    state.spare.pop_back();
  }
  read->future = read->finished.get_future().share();
  ReadAhead& r = *read;
  try {
    r.thread = std::thread(run_read_ahead, std::ref(r));
  } catch (const std::system_error& e) {
    if (r.reader) state.spare.push_back(std::move(r.reader));
    return Error{e.code().message()};
  }
  state.reads.push_back(std::move(read));
  return &r;
}

// A read's result replaces the kept one when it began later and no own write
// that it may have missed happened since it began; it is the connection's
// view when no other connection committed since either.
template <class T>
void install(Kept<T>& kept, T value, const ReadAhead& read, const Seen& now,
             int64_t Seen::*own) {
  const bool valid = read.launched.generation == now.generation &&
                     read.launched.*own == now.*own;
  if (!valid || read.order <= kept.order) return;
  kept = Kept<T>{std::move(value), read.launched, read.launched.data_version == now.data_version,
                 read.order};
}

// Takes the results of the reads that are done.
void collect_reads(SmallReadsState& state, const Seen& now) {
  for (auto it = state.reads.begin(); it != state.reads.end();) {
    ReadAhead& read = **it;
    if (!read.done.load(std::memory_order_acquire)) {
      ++it;
      continue;
    }
    read.thread.join();
    state.read_failed = !read.status;
    if (read.status) {
      state.faces_seen = read.moment.stats.faces;
      install(state.stats, std::move(read.moment.stats), read, now, &Seen::flag_generation);
      install(state.folders, std::move(read.moment.folders), read, now, &Seen::folder_generation);
    }
    if (read.reader && !read.reader->in_transaction() && state.spare.size() < 2) {
      state.spare.push_back(std::move(read.reader));
    }
    it = state.reads.erase(it);
  }
}

// Reads a result at one moment of the library, in a read transaction of its
// own (or the caller's):
// - the kept one when it is the connection's view (no other connection
//   committed and the connection wrote none of the counted columns of files
//   and faces since it was read), brought up to date by `refresh` (told
//   whether the connection wrote the result's `own` columns since: flags or
//   folders);
// - after another connection's commit, in a library of at least
//   `sync_limit` faces, the kept one as it is, while a reader reads the new
//   moment ahead; unless the connection wrote those columns or its `own`
//   since, which must show at once;
// - otherwise the result of a read ahead begun after the connection's last
//   such write, waited for; or `fresh`, read here.
// Inside the caller's transaction only the first or the last is used and
// nothing is kept: it may include writes rolled back later.
template <class T, class Fresh, class Refresh>
Result<T> read_kept(Connection& db, SmallReadsState& state, Kept<T>& kept,
                    int64_t Seen::*own, Fresh fresh, Refresh refresh) {
  const bool callers_transaction = db.in_transaction();
  if (!callers_transaction) {
    if (Status s = hook_small_reads(db, state); !s) return s.error();
  }
  T result;
  auto read = [&]() -> Status {
    auto now = read_seen(db, state);
    if (!now) return now.status();
    if (!callers_transaction) collect_reads(state, *now);
    auto same_writes = [&] {
      return kept.value && kept.seen.generation == now->generation &&
             kept.seen.*own == (*now).*own;
    };
    if (kept.value && kept.synced && kept.seen.data_version == now->data_version &&
        kept.seen.generation == now->generation) {
      result = *kept.value;
      if (Status s = refresh(result, kept.seen.*own != (*now).*own); !s) return s;
      if (!callers_transaction) {
        kept.value = result;
        kept.seen = *now;
      }
      return Status::ok();
    }
    if (!callers_transaction) {
      const bool large = state.faces_seen >= static_cast<int64_t>(state.sync_limit);
      if (same_writes() && large && !state.read_failed && !state.no_readers) {
        if (!state.reads.empty()) {
          result = *kept.value;
          return Status::ok();
        }
        auto launched = launch_read(db, state, *now);
        if (launched && *launched) {
          result = *kept.value;
          return Status::ok();
        }
      }
      for (auto& under_way : state.reads) {
        const Seen& began = under_way->launched;
        if (began.generation != now->generation || began.*own != (*now).*own) {
          continue;
        }
        under_way->future.wait();
        collect_reads(state, *now);
        if (same_writes()) {
          result = *kept.value;
          return Status::ok();
        }
        break;
      }
    }
    const uint64_t order = state.next_order++;
    auto value = fresh();
    if (!value) return value.status();
    result = std::move(*value);
    if (state.hooked && !callers_transaction) {
      kept = Kept<T>{result, *now, true, order};
      state.read_failed = false;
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
      db, state, state.stats, &Seen::flag_generation,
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
  SmallReadsState& state = db.module_state<SmallReadsState>();
  auto listing = read_kept<FolderListing>(
      db, state, state.folders, &Seen::folder_generation,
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

Result<std::optional<std::shared_future<void>>> read_small_reads_ahead(Connection& db) {
  using Ahead = std::optional<std::shared_future<void>>;
  SmallReadsState& state = db.module_state<SmallReadsState>();
  if (db.in_transaction()) return Ahead();
  if (Status s = hook_small_reads(db, state); !s) return s.error();
  auto now = read_seen(db, state);
  if (!now) return now.error();
  collect_reads(state, *now);
  auto current = [&](const auto& kept) {
    return kept.value && kept.synced && kept.seen.data_version == now->data_version &&
           kept.seen.generation == now->generation;
  };
  if (current(state.stats) && current(state.folders)) return Ahead();
  for (const auto& under_way : state.reads) {
    if (under_way->launched == *now) return Ahead(under_way->future);
  }
  auto launched = launch_read(db, state, *now);
  if (!launched) return launched.error();
  if (!*launched) return Ahead();
  return Ahead((*launched)->future);
}

void set_small_reads_sync_limit(Connection& db, size_t faces) {
  db.module_state<SmallReadsState>().sync_limit = faces;
}

}  // namespace glyphbase
