// Storing scan results: library folders, what the library knows of a folder's
// files, the files and faces upserts, removal of vanished files, and the
// derived duplicate flags and family categories.
//
// Every function works on an open library connection (one thread at a time)
// and opens no transaction of its own, except refresh_duplicates,
// pay_owed_refresh and harmonise_family_categories, which must be called
// outside one. The per-row
// statements come from the connection's statement cache.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "glyphbase/db/sqlite.h"
#include "glyphbase/model/face_info.h"
#include "glyphbase/util/result.h"

namespace glyphbase {

// Library folders may overlap (/X and /X/sub are both listed): a path lies
// in every folder whose path text, with a final "/", begins it, while its one
// files row belongs to one of them. That owner is the nearest folder that
// holds the file (the longest path); a scan hands a file it finds unchanged
// to itself when it is the nearer, and a folder's removal hands each of its
// files to the nearest other folder that holds it.

// The text that begins every path below a folder: its path with a final "/"
// (a path that ends in "/" is its own).
std::string folder_prefix(const std::string& folder_path);

// Who holds a stored file, seen from the folder being scanned.
enum class Holder : uint8_t {
  kThisFolder,     // the row is the folder's own
  kNearerFolder,   // another listed folder, whose path is at least as long, keeps it
  kFartherFolder,  // another folder's row that this nearer folder takes over
};

// What the library holds about one file.
struct KnownFile {
  int64_t id = 0;
  int64_t size = 0;
  int64_t mtime = 0;  // Unix seconds, or -1: parse again at the next scan
  Holder holder = Holder::kThisFolder;
};

// The font files of one folder, keyed by path text (compared byte for byte).
using FolderSnapshot = std::unordered_map<std::string, KnownFile>;

// Registers a folder path (an existing row is kept with its added_at) and
// returns its id, or the database error.
Result<int64_t> ensure_folder(Connection& db, const std::string& path);

// What the library knows of the files of folder `folder_id` at
// `folder_path`: its own rows, and the rows of other folders whose paths lie
// below `folder_path`, each with its holder. Empty when there are none.
// Returns the database error on failure.
Result<FolderSnapshot> load_folder_snapshot(Connection& db, int64_t folder_id,
                                            const std::string& folder_path);

// Makes the listed files rows of folder `folder_id` (a scan takes over the
// unchanged files it is the nearer folder of). Runs inside the caller's
// transaction; stops at the first database error.
Status move_files_to_folder(Connection& db, int64_t folder_id, const std::vector<int64_t>& file_ids);

// Before folder `folder_id` is removed: gives each of its files whose path
// lies below another listed folder to the nearest such folder (the longest
// path; of equal ones the oldest), so that the removal's cascade keeps it
// with its faces, favourites, collections and active flags. Runs inside the
// caller's transaction. Returns the database error.
Status hand_over_held_files(Connection& db, int64_t folder_id);

// Upserts the file's row and one row per face of `result`, keeping the ids,
// user flags and added_at of rows stored before, and removes the file's faces
// past the highest stored index. Returns the file id or the first database
// error (the caller's transaction is then to be rolled back). When
// `faces_changed` is given, it is set to whether a faces row was written or
// removed: a file that stays unreadable changes none.
Result<int64_t> store_file_result(Connection& db, int64_t folder_id, const FileResult& result,
                                  bool* faces_changed = nullptr);

// Stores the results of a scan batch as store_file_result stores each, in
// the order given. The files rows are upserted one by one; the faces of the
// whole batch go in with one statement that reads them in place from the
// results (through a virtual table private to the connection), because the
// full-text index flushes its pending terms at every statement that writes
// the faces table: one statement per face would write one tiny full-text
// segment per face and merge them over and over. Statements are prepared
// once. Used on the connection's thread inside the caller's transaction;
// must not outlive the connection. Move-only.
class BatchWriter {
 public:
  // Prepares the statements on `db`; the database's error on failure.
  static Result<BatchWriter> prepare(Connection& db);
  BatchWriter(BatchWriter&&) noexcept;
  BatchWriter& operator=(BatchWriter&&) noexcept;
  ~BatchWriter();

  // Stores every result of `results` (which need only live during the call)
  // under folder `folder_id`. Returns whether a faces row was written or
  // removed, or the first database error (the caller's transaction is then
  // to be rolled back).
  Result<bool> store(int64_t folder_id, std::span<const FileResult> results);

 private:
  struct Statements;
  explicit BatchWriter(Connection& db, std::unique_ptr<Statements> statements);

  Connection* db_;
  std::unique_ptr<Statements> statements_;
};

// Deletes the listed files (their faces, memberships and full-text entries
// follow by cascade), stopping at the first database error. An id without a
// row is no error.
Status delete_files(Connection& db, const std::vector<int64_t>& file_ids);

// (face_index × 0x9E3779B97F4A7C15) XOR file_hash, wrapping.
uint64_t face_fingerprint(uint32_t face_index, uint64_t file_hash);

// The axes column text: a compact JSON array of {"tag","min","default","max"}
// objects, "[]" for none.
std::string axes_json(const std::vector<Axis>& axes);

// Sets dup to 1 exactly on faces whose fingerprint occurs more than once and
// harmonises family categories, in one transaction: a failure changes
// neither. Must be called outside a transaction.
Status refresh_duplicates(Connection& db);

// The settings key that says a refresh of duplicates and categories is owed.
inline constexpr const char* kRefreshOwedKey = "refresh_owed";

// Records, inside the caller's transaction, that the faces changed and
// refresh_duplicates is owed. Written in the same transaction as the change,
// so that a crash before the refresh leaves the debt on record.
Status note_refresh_owed(Connection& db);

// Runs refresh_duplicates when a refresh is owed and clears the debt in the
// same transaction; a failed refresh changes nothing and leaves the debt for
// the next scan. Returns whether it ran, or the first database error. Must be
// called outside a transaction.
Result<bool> pay_owed_refresh(Connection& db);

// Gives unclassified faces the category voted by a shorter family name (whole
// words dropped from the end), in one transaction of its own; writes nothing
// when there is nothing to vote or nothing to classify.
Status harmonise_family_categories(Connection& db);

// A family name trimmed of Unicode white space and fully lower-cased: the key
// under which harmonise_family_categories counts votes.
std::string family_key(std::string_view family);

}  // namespace glyphbase
