// The records that the library's list and detail queries return. Fields are
// in declared order, which is also the key order of their JSON form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "glyphbase/model/face_info.h"

namespace glyphbase {

// One face in a list.
struct FaceRow {
  int64_t id = 0;
  std::string family;
  std::string style;
  std::string full_name;
  std::string postscript;
  uint16_t weight = 0;
  uint16_t width = 0;
  bool italic = false;
  bool variable = false;
  bool active = false;
  bool favorite = false;
  uint8_t category = 0;
  uint8_t primary_script = 255;
  uint16_t glyphs = 0;
  std::string path;  // the face's font file

  bool operator==(const FaceRow&) const = default;
};

// One family in a list, shown through its representative face.
struct FamilyRow {
  std::string family;   // written as in the representative face
  int64_t styles = 0;   // distinct styles; copies of one font count once
  int64_t face_id = 0;  // the representative face
  std::string style;
  bool variable = false;
  int64_t active = 0;    // number of active faces
  int64_t favorite = 0;  // number of favourite faces
  uint8_t category = 0;
  uint8_t primary_script = 255;

  bool operator==(const FamilyRow&) const = default;
};

// A page of a list: the number of matches over all pages, the offset the
// caller asked for (unchanged) and the rows of this page.
struct FacePage {
  int64_t total = 0;
  int64_t offset = 0;
  std::vector<FaceRow> rows;
};

struct FamilyPage {
  int64_t total = 0;
  int64_t offset = 0;
  std::vector<FamilyRow> rows;
};

// Another release of the same style: its file's path and its version string.
struct OtherVersion {
  std::string path;
  std::string version;

  bool operator==(const OtherVersion&) const = default;
};

// Everything the detail panel shows about one face.
struct FaceDetail {
  int64_t id = 0;
  std::string path;
  int64_t size = 0;
  FaceInfo info;
  bool favorite = false;
  bool active = false;
  std::vector<std::string> duplicates;  // paths of identical copies
  std::vector<OtherVersion> other_versions;
  std::vector<int64_t> collections;  // ids of the collections holding the face
};

}  // namespace glyphbase
