// The library file, library.db: opening a connection with its settings and
// schema, the parser-version rule, and the settings table.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "glyphbase/db/sqlite.h"
#include "glyphbase/util/result.h"

namespace glyphbase {

// Version of the face metadata extraction. A library written by an older one
// is re-parsed once, at its next scan.
inline constexpr int64_t kParserVersion = 11;

// Opens the library file at `path` (creating it when missing; a file the
// process may not write is opened read-only, as SQLite does): registers
// sort_name, applies the pragmas, creates the schema in a new file and resets
// every file's mtime to -1 when the stored parser version is older than
// kParserVersion. Returns the connection (owned by the caller; one thread at
// a time) or the database's error text.
//
// SQLite makes the -wal and -shm files with the library file's permissions,
// so a read-only library.db gets read-only ones that would keep the library
// unwritable once the file itself is made writable again: when the library
// file may be written and a -wal or -shm file beside it may not, the latter
// gets the library file's mode first.
Result<std::unique_ptr<Connection>> open_library_db(const std::string& path);

// As open_library_db, for a scan's writer: the library file is not mapped
// (mmap_size 0) and the connection's page cache stays at 64 MiB, so that
// the memory of a scan does not grow with the library file. The rest of the
// scan's budget goes to its read buffers, which cost page faults whenever
// they are dropped and made again.
Result<std::unique_ptr<Connection>> open_scan_db(const std::string& path);

// A second connection to the library file `file` for reads on a thread of
// its own: it never writes (query_only), registers sort_name and does not
// map the file (mmap_size 0): its pages go through a page cache of 16 MiB,
// so that the mapped library file does not add to the process's memory.
// Errors are the database's.
Result<std::unique_ptr<Connection>> open_library_reader(const std::string& file);

// Success when `db` can write its library, else SQLite's error text for a
// read-only database ("attempt to write a readonly database"), so that work
// which must write fails at once and says why.
Status check_library_writable(Connection& db);

// The text stored under `key` in the settings table, no value when the key
// has no row, or the database error (also when the value is not text).
Result<std::optional<std::string>> read_setting(Connection& db, const std::string& key);

// Stores `value` under `key` in the settings table, replacing an earlier
// value. Returns the database error.
Status write_setting(Connection& db, const std::string& key, const std::string& value);

// Removes the row of `key` from the settings table; no row is no error.
Status delete_setting(Connection& db, const std::string& key);

// True when `text` is a signed 64-bit decimal integer (one optional sign, then
// ASCII digits only, in range) of at least kParserVersion.
bool is_current_parser_version(const std::string& text);

}  // namespace glyphbase
