// Building fixture libraries for tests with plain SQL INSERTs, independent
// of the scan's store. Every function writes one row and returns its id;
// a database error is reported as a test failure (ADD_FAILURE) and -1 is
// returned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "glyphbase/db/sqlite.h"
#include "glyphbase/model/face_info.h"

namespace glyphbase {

// One `files` row.
struct StoredFile {
  uint64_t size = 1024;
  int64_t mtime = 1700000000;
  std::optional<uint64_t> hash;  // none: a hash made from the path
  std::optional<std::string> error;
  int64_t face_count = 1;
};

// One `faces` row: the FaceInfo columns plus what the scan does not write.
struct StoredFace {
  FaceInfo info;  // family and style default to "Fixture" and "Regular"
  bool favorite = false;
  bool active = false;
  bool dup = false;
  std::optional<int64_t> added_at;       // none: the column default (now)
  std::optional<int64_t> hash;           // none: the fingerprint of the file's hash
  std::optional<std::string> axes_json;  // none: info.axes in the stored form
};


int64_t add_folder(Connection& db, const std::string& path);
int64_t add_file(Connection& db, int64_t folder_id, const std::string& path,
                 const StoredFile& file = {});
int64_t add_face(Connection& db, int64_t file_id, const StoredFace& face);
int64_t add_collection(Connection& db, const std::string& name);
void add_collection_member(Connection& db, int64_t collection_id, int64_t face_id);

// A FaceInfo with the given family and style and the defaults of the record
// otherwise (weight 400, width 5, upright); postscript and full name are made
// from the two names.
FaceInfo make_face_info(const std::string& family, const std::string& style = "Regular");

}  // namespace glyphbase
