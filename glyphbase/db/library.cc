/*
 * Opens the library database in three forms: the main connection, a query-only reader, and a
 * scanning connection with smaller memory settings. Opening the main one also creates the schema
 * when the database has none and marks the stored files when the recorded parser version is
 * missing or too old. Each form registers the sort name support on its own connection before use.
 * Small helpers read, write and delete rows of the settings table, where the parser version is
 * kept too.
 */
#include "glyphbase/db/library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include "glyphbase/db/sort_name.h"

namespace glyphbase {
namespace {

// Most of these last only as long as the connection, so they run at each open. foreign_keys is off
// by default in usual SQLite builds, and without it the schema's cascades would do nothing. A
// negative cache_size counts KiB: 131072 KiB is 128 MiB; mmap_size counts bytes, here 256 MiB.
constexpr const char* kSettingsBatch =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=NORMAL;"
    "PRAGMA temp_store=MEMORY;"
    "PRAGMA cache_size=-131072;"
    "PRAGMA mmap_size=268435456;"
    "PRAGMA foreign_keys=ON;";

// faces_fts keeps no copy of the text, only the index over faces, so the three triggers must
// mirror each change. Its 'delete' command needs the exact old values, or stale terms stay in the
// index; hence an update removes the old row before adding the new one. Faces deleted by a cascade
// fire faces_ad as well. A column added to the index has to be added to the table and to each
// trigger.
constexpr const char* kSchemaBatch = R"sql(
CREATE TABLE IF NOT EXISTS folders(
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  added_at INTEGER NOT NULL DEFAULT (unixepoch()),
  watch INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE IF NOT EXISTS files(
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  folder_id INTEGER REFERENCES folders(id) ON DELETE CASCADE,
  size INTEGER NOT NULL,
  mtime INTEGER NOT NULL,
  hash INTEGER NOT NULL,
  face_count INTEGER NOT NULL,
  error TEXT,
  added_at INTEGER NOT NULL DEFAULT (unixepoch())
);
CREATE INDEX IF NOT EXISTS files_folder ON files(folder_id);
CREATE TABLE IF NOT EXISTS faces(
  id INTEGER PRIMARY KEY,
  file_id INTEGER NOT NULL REFERENCES files(id) ON DELETE CASCADE,
  face_index INTEGER NOT NULL,
  family TEXT NOT NULL,
  style TEXT NOT NULL,
  full_name TEXT NOT NULL,
  postscript TEXT NOT NULL,
  version TEXT NOT NULL,
  designer TEXT NOT NULL,
  foundry TEXT NOT NULL,
  vendor TEXT NOT NULL,
  license TEXT NOT NULL,
  license_url TEXT NOT NULL,
  copyright TEXT NOT NULL,
  weight INTEGER NOT NULL,
  width INTEGER NOT NULL,
  italic INTEGER NOT NULL,
  mono INTEGER NOT NULL,
  category INTEGER NOT NULL,
  variable INTEGER NOT NULL,
  axes TEXT NOT NULL,
  instances INTEGER NOT NULL,
  glyphs INTEGER NOT NULL,
  chars INTEGER NOT NULL,
  scripts INTEGER NOT NULL,
  primary_script INTEGER NOT NULL,
  outline INTEGER NOT NULL,
  color INTEGER NOT NULL,
  fs_type INTEGER NOT NULL,
  hash INTEGER NOT NULL,
  favorite INTEGER NOT NULL DEFAULT 0,
  active INTEGER NOT NULL DEFAULT 0,
  dup INTEGER NOT NULL DEFAULT 0,
  added_at INTEGER NOT NULL DEFAULT (unixepoch()),
  UNIQUE(file_id, face_index)
);
CREATE INDEX IF NOT EXISTS faces_family ON faces(family COLLATE NOCASE, italic, weight, width);
CREATE INDEX IF NOT EXISTS faces_hash ON faces(hash);
CREATE INDEX IF NOT EXISTS faces_ps ON faces(postscript);
CREATE INDEX IF NOT EXISTS faces_active ON faces(active) WHERE active=1;
CREATE INDEX IF NOT EXISTS faces_fav ON faces(favorite) WHERE favorite=1;
CREATE INDEX IF NOT EXISTS faces_added ON faces(added_at);
CREATE INDEX IF NOT EXISTS faces_dup ON faces(dup) WHERE dup=1;
CREATE VIRTUAL TABLE IF NOT EXISTS faces_fts USING fts5(
  family, style, full_name, postscript, designer, foundry,
  content='faces', content_rowid='id',
  tokenize='unicode61 remove_diacritics 2', prefix='1 2 3'
);
CREATE TRIGGER IF NOT EXISTS faces_ai AFTER INSERT ON faces BEGIN
  INSERT INTO faces_fts(rowid, family, style, full_name, postscript, designer, foundry)
  VALUES (new.id, new.family, new.style, new.full_name, new.postscript, new.designer, new.foundry);
END;
CREATE TRIGGER IF NOT EXISTS faces_ad AFTER DELETE ON faces BEGIN
  INSERT INTO faces_fts(faces_fts, rowid, family, style, full_name, postscript, designer, foundry)
  VALUES ('delete', old.id, old.family, old.style, old.full_name, old.postscript, old.designer, old.foundry);
END;
CREATE TRIGGER IF NOT EXISTS faces_au AFTER UPDATE OF family, style, full_name, postscript, designer, foundry ON faces BEGIN
  INSERT INTO faces_fts(faces_fts, rowid, family, style, full_name, postscript, designer, foundry)
  VALUES ('delete', old.id, old.family, old.style, old.full_name, old.postscript, old.designer, old.foundry);
  INSERT INTO faces_fts(rowid, family, style, full_name, postscript, designer, foundry)
  VALUES (new.id, new.family, new.style, new.full_name, new.postscript, new.designer, new.foundry);
END;
CREATE TABLE IF NOT EXISTS collections(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  parent_id INTEGER REFERENCES collections(id) ON DELETE CASCADE,
  color TEXT,
  sort INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL DEFAULT (unixepoch())
);
CREATE TABLE IF NOT EXISTS collection_faces(
  collection_id INTEGER NOT NULL REFERENCES collections(id) ON DELETE CASCADE,
  face_id INTEGER NOT NULL REFERENCES faces(id) ON DELETE CASCADE,
  PRIMARY KEY(collection_id, face_id)
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS collection_faces_face ON collection_faces(face_id);
CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
)sql";

// SQLite stores this number in the database header and starts it at 0, which open_library_db takes
// to mean that no schema has been made.
Result<int64_t> read_user_version(Connection& db) {
  auto stmt = db.prepare("PRAGMA user_version");
  if (!stmt) return stmt.error();
  auto row = stmt->step();
  if (!row) return row.error();
  return *row ? stmt->column_int64(0) : int64_t{0};
}

// Gives a -wal or -shm file that this process may not write the library
// file's mode, when the library file itself may be written (access checked
// for the effective user). Failures leave things to SQLite's own errors.
void restore_journal_modes(const std::string& path) {
  struct stat library {};
  // A library that does not exist yet has no mode to copy, so there is nothing to do.
  if (stat(path.c_str(), &library) != 0) return;
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return;
  for (const char* suffix : {"-wal", "-shm"}) {
    std::string side = path + suffix;
    struct stat st {};
    // lstat does not follow a symbolic link, so a link under this name is skipped and the mode of
    // its target stays as it is.
    if (lstat(side.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (faccessat(AT_FDCWD, side.c_str(), W_OK, AT_EACCESS) == 0) continue;
    (void)chmod(side.c_str(), library.st_mode & 0777);
  }
}

}  // namespace

// Accepts an optional sign and then digits only, and compares the number with kParserVersion. The
// sign is removed by hand because from_chars does not take a plus: "+12" reads as 12, while "",
// "+" and "12 " give false. A false answer makes open_library_db mark the files again.
bool is_current_parser_version(const std::string& text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  if (negative) return false;  // any valid negative number is below the version
  int64_t value = 0;
  // Twenty nines pass the digit check but overflow int64_t; from_chars then reports an error and
  // the text counts as not current.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;  // out of range
  return value >= kParserVersion;
}

// Keeps three outcomes apart: the value, an empty optional when the key has no row, and an error.
Result<std::optional<std::string>> read_setting(Connection& db, const std::string& key) {
  auto stmt = db.prepare_cached("SELECT value FROM settings WHERE key=?1");
  if (!stmt) return stmt.error();
  stmt->bind(1, key);
  auto row = stmt->step();
  if (!row) return row.error();
  if (!*row) return std::optional<std::string>();
  // The column's TEXT affinity turns numbers into text when they are stored but leaves blobs
  // alone, so a blob is what ends up here.
  if (stmt->column_type(0) != SQLITE_TEXT) {
    return Error{"setting " + key + " is not text"};
  }
  return std::optional<std::string>(stmt->column_text(0));
}

// Inserts the key or, when it exists, replaces its value in the same statement, so no separate
// lookup is needed.
Status write_setting(Connection& db, const std::string& key, const std::string& value) {
  auto stmt = db.prepare_cached(
      "INSERT INTO settings(key, value) VALUES (?1, ?2) "
      "ON CONFLICT(key) DO UPDATE SET value=excluded.value");
  if (!stmt) return stmt.status();
  stmt->bind(1, key).bind(2, value);
  return stmt->run();
}

// A key without a row is not an error: the statement deletes nothing and succeeds.
Status delete_setting(Connection& db, const std::string& key) {
  auto stmt = db.prepare_cached("DELETE FROM settings WHERE key=?1");
  if (!stmt) return stmt.status();
  stmt->bind(1, key);
  return stmt->run();
}

// Opens a connection that refuses changes to the database through query_only. It creates no schema
// and checks no version, so the library should have been opened by open_library_db before. Its
// cache is 16384 KiB, or 16 MiB, and memory mapping is off.
Result<std::unique_ptr<Connection>> open_library_reader(const std::string& file) {
  auto reader = Connection::open(file);
  if (!reader) return reader.error();
  if (Status s = register_sort_name(**reader); !s) return s.error();
  if (Status s = (*reader)->exec("PRAGMA query_only=1;"
                                 "PRAGMA temp_store=MEMORY;"
                                 "PRAGMA cache_size=-16384;"
                                 "PRAGMA mmap_size=0;");
      !s) {
    return s.error();
  }
  return std::move(*reader);
}

Status check_library_writable(Connection& db) {
  // The call gives 1 for read-only, 0 for writable and -1 for an unknown database name; only 1 is
  // turned into the error.
  if (sqlite3_db_readonly(db.handle(), "main") == 1) return Error{sqlite3_errstr(SQLITE_READONLY)};
  return Status::ok();
}

// The order matters: file modes are restored before SQLite touches the side files, the settings
// come before the schema, and the settings table must exist before the parser version is read from
// it.
Result<std::unique_ptr<Connection>> open_library_db(const std::string& path) {
  restore_journal_modes(path);
  auto opened = Connection::open(path);
  if (!opened) return opened.error();
  std::unique_ptr<Connection> db = std::move(opened.value());

  if (Status s = register_sort_name(*db); !s) return s.error();
  if (Status s = db->exec(kSettingsBatch); !s) return s.error();

  auto version = read_user_version(*db);
  if (!version) return version.error();
  // The version is set only after the whole schema batch succeeds. If the batch stops halfway, the
  // number stays 0 and the next open runs it again, where IF NOT EXISTS passes over what is
  // already there.
  if (*version <= 0) {
    if (Status s = db->exec(kSchemaBatch); !s) return s.error();
    if (Status s = db->exec("PRAGMA user_version=1;"); !s) return s.error();
  }

  auto parser = read_setting(*db, "parser_version");
  if (!parser) return parser.error();
  if (!parser->has_value() || !is_current_parser_version(**parser)) {
    // Sets mtime to -1 in each row of files, then records the new version. In this order, a
    // failure between the two leaves the old version in place, so the next open repeats the
    // marking instead of skipping it.
    if (Status s = db->exec("UPDATE files SET mtime = -1"); !s) return s.error();
    if (Status s = write_setting(*db, "parser_version", std::to_string(kParserVersion)); !s) {
      return s.error();
    }
  }
  return db;
}

Result<std::unique_ptr<Connection>> open_scan_db(const std::string& path) {
  auto db = open_library_db(path);
  if (!db) return db.error();
  if (Status s = (*db)->exec("PRAGMA mmap_size=0; PRAGMA cache_size=-65536;"); !s) {
    return s.error();
  }
  return std::move(*db);
}

}  // namespace glyphbase
