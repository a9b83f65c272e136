// The library's side of switching fonts on and off: the font files that hold
// a list of faces, and the active flag of every face of a file. Activation
// works per file: a collection file has several faces, and switching one of
// them switches all. The registrations themselves are the activation layer's
// (activation/session_loads.h); the active faces are read by
// query_active_faces (user_data.h).
//
// Each function takes an open library connection (one thread at a time; on
// the command side the caller holds the db lock of AppState).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "glyphbase/db/sqlite.h"
#include "glyphbase/util/result.h"

namespace glyphbase {

// One font file of the library.
struct FaceFile {
  int64_t id = 0;    // files.id
  std::string path;  // files.path
};

// The font file of each listed face, each file once, in the order the faces
// first name them. A face id without a row, or whose read fails, is skipped;
// the only error is the database's when the query cannot be prepared.
Result<std::vector<FaceFile>> query_face_files(Connection& db,
                                               const std::vector<int64_t>& face_ids);

// Sets the active flag of every face of each listed file to `on`, in one
// write transaction: all listed files or none (an empty list commits an empty
// transaction). Must not be called inside a transaction. Returns the first
// database error.
Status write_active_flags(Connection& db, const std::vector<int64_t>& file_ids, bool on);

}  // namespace glyphbase
