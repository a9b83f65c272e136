// Favourites, collection membership and the small reads of the library:
// collections, active faces, the file of one face, statistics and folders.
//
// Every function takes an open library connection (one thread at a time; on
// the command side the caller holds the db lock of AppState) and returns the
// first database error unchanged. Results are owned by the caller.
//
// The statistics and the folder rows read the whole library (tens of
// milliseconds at 100,000 faces), so a connection keeps its last answers.
// Each answer is the result of the statements at one moment of the library,
// and always shows the connection's own writes. After another connection's
// commit (a scan batch), a library of at least the sync limit of faces is
// read again by the connection's background reader (background_reader.h),
// and calls answer the last moment until that read is done; a smaller one is
// read again on the calling thread. A call after the connection's own write
// of a counted column of files or faces (for the statistics also the active
// and favourite flags, for the folder rows the folders, unless no other
// connection committed since) reads again on the calling thread, or waits for
// a read begun after that write. Without another connection's commit, own
// writes of the flags are counted again and of the folders table alone read
// that table again, both quick. read_library_ahead reads both ahead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "glyphbase/db/sqlite.h"
#include "glyphbase/util/result.h"

namespace glyphbase {

// One collection with the number of its member faces.
struct CollectionRow {
  int64_t id = 0;
  std::string name;
  std::optional<int64_t> parent_id;  // none for a top-level collection
  std::optional<std::string> color;  // none when the collection has no colour
  int64_t faces = 0;
};

// A face whose active flag is set, with the path of its font file.
struct ActiveFace {
  int64_t id = 0;
  std::string path;
};

// Where a face lives: its font file and its index inside that file.
struct FaceLocation {
  std::string path;
  uint32_t face_index = 0;
};

struct LibraryStats {
  int64_t files = 0;
  int64_t faces = 0;
  int64_t families = 0;  // distinct family names, compared without letter case
  int64_t active = 0;
  int64_t favorites = 0;
  int64_t errors = 0;      // files of which no face could be stored
  int64_t duplicates = 0;  // redundant identical copies
};

// One library folder with the number of its files and faces.
struct FolderRow {
  int64_t id = 0;
  std::string path;
  int64_t files = 0;
  int64_t faces = 0;
};

// The writers run in one transaction and change all listed faces or none; an
// empty list commits an empty transaction. Must not be called inside a
// transaction.

// Sets the favourite flag of each listed face. Ids without a row are ignored.
Status write_favorites(Connection& db, const std::vector<int64_t>& face_ids, bool flag);

// Makes each listed face a member of the collection (an existing membership is
// kept once). A collection or face id without a row fails with the foreign-key
// error and adds nothing.
Status add_to_collection(Connection& db, int64_t collection_id,
                         const std::vector<int64_t>& face_ids);

// Removes each listed face from the collection; ids that are not members are
// ignored.
Status remove_from_collection(Connection& db, int64_t collection_id,
                              const std::vector<int64_t>& face_ids);

// Every collection, ordered by its sort position, then by name without letter
// case.
Result<std::vector<CollectionRow>> query_collections(Connection& db);

// Every face marked active, in the order SQLite returns them.
Result<std::vector<ActiveFace>> query_active_faces(Connection& db);

// The file and face index of a face, or none when the face has no row.
Result<std::optional<FaceLocation>> query_face_location(Connection& db, int64_t face_id);

Result<LibraryStats> query_library_stats(Connection& db);

// Every library folder, ordered by path without letter case.
Result<std::vector<FolderRow>> query_folders(Connection& db);

}  // namespace glyphbase
