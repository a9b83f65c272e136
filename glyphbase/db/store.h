// Storing scan results: library folders, what the library knows of a folder's
// files, the files and faces upserts, removal of vanished files, and the
// derived duplicate flags and family categories.
//
// Every function works on an open library connection (one thread at a time)
// and opens no transaction of its own, except harmonise_family_categories
// (and so refresh_duplicates), which must be called outside one. The per-row
// statements come from the connection's statement cache.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "glyphbase/db/sqlite.h"
#include "glyphbase/model/face_info.h"
#include "glyphbase/util/result.h"

namespace glyphbase {

// What the library holds about one file.
struct KnownFile {
  int64_t id = 0;
  int64_t size = 0;
  int64_t mtime = 0;  // Unix seconds, or -1: parse again at the next scan
};

// The font files of one folder, keyed by path text (compared byte for byte).
using FolderSnapshot = std::unordered_map<std::string, KnownFile>;

// Registers a folder path (an existing row is kept with its added_at) and
// returns its id, or the database error.
Result<int64_t> ensure_folder(Connection& db, const std::string& path);

// What the library knows of the files of folder `folder_id`; empty when it
// has none. Returns the database error on failure.
Result<FolderSnapshot> load_folder_snapshot(Connection& db, int64_t folder_id);

// Upserts the file's row and one row per face of `result`, keeping the ids,
// user flags and added_at of rows stored before, and removes the file's faces
// past the highest stored index. Returns the file id or the first database
// error (the caller's transaction is then to be rolled back).
Result<int64_t> store_file_result(Connection& db, int64_t folder_id, const FileResult& result);

// Deletes the listed files (their faces, memberships and full-text entries
// follow by cascade), stopping at the first database error. An id without a
// row is no error.
Status delete_files(Connection& db, const std::vector<int64_t>& file_ids);

// (face_index × 0x9E3779B97F4A7C15) XOR file_hash, wrapping.
uint64_t face_fingerprint(uint32_t face_index, uint64_t file_hash);

// The axes column text: a compact JSON array of {"tag","min","default","max"}
// objects, "[]" for none.
std::string axes_json(const std::vector<Axis>& axes);

// Sets dup to 1 exactly on faces whose fingerprint occurs more than once,
// then harmonises family categories. Must be called outside a transaction.
Status refresh_duplicates(Connection& db);

// Gives unclassified faces the category voted by a shorter family name (whole
// words dropped from the end), in one transaction of its own; writes nothing
// when there is nothing to vote or nothing to classify.
Status harmonise_family_categories(Connection& db);

// A family name trimmed of Unicode white space and fully lower-cased: the key
// under which harmonise_family_categories counts votes.
std::string family_key(std::string_view family);

}  // namespace glyphbase
