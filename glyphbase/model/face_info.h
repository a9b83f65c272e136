// The face record and the scan result of one font file: made by the metadata
// extraction, stored as one `faces` row per face, returned as a face's detail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace glyphbase {

// Classification codes.
enum Category : uint8_t {
  kUnclassified = 0,
  kSerif = 1,
  kSansSerif = 2,
  kSlab = 3,
  kScript = 4,
  kDisplay = 5,
  kMonospace = 6,
  kSymbol = 7,
};

// Outline codes.
enum OutlineKind : uint8_t {
  kOutlineTrueType = 0,
  kOutlineCff = 1,
  kOutlineCff2 = 2,
  kOutlineNone = 3,  // shown as bitmap
};

// One variation axis, in the axis's user units.
struct Axis {
  std::string tag;  // four characters
  float min = 0;
  float default_value = 0;  // "default" in JSON and SQL
  float max = 0;
};

// Fields in declared order: the `faces` column names and the JSON keys of a
// face's "info", in the same order.
struct FaceInfo {
  uint32_t face_index = 0;
  std::string family;  // never empty
  std::string style;   // never empty
  std::string full_name;
  std::string postscript;
  std::string version;
  std::string designer;
  std::string foundry;
  std::string vendor;  // up to four characters
  std::string license;
  std::string license_url;
  std::string copyright;
  uint16_t weight = 400;  // 100..1000
  uint16_t width = 5;     // 1..9
  bool italic = false;
  bool mono = false;
  uint8_t category = kUnclassified;
  bool variable = false;
  std::vector<Axis> axes;  // fvar order; empty for a static face
  uint16_t instances = 0;
  uint16_t glyphs = 0;
  uint32_t chars = 0;
  uint64_t scripts = 0;          // bit n: script row n is covered
  uint8_t primary_script = 255;  // 255: none
  uint8_t outline = kOutlineNone;
  bool color = false;
  uint16_t fs_type = 0;
};

// The result of scanning one font file.
struct FileResult {
  std::string path;  // as text; invalid sequences replaced by U+FFFD
  std::vector<FaceInfo> faces;  // one per face that parsed, in face-index order
  std::optional<std::string> error;
  uint64_t size = 0;
  int64_t mtime = 0;
  uint64_t hash = 0;  // XXH3-64 of the contents; 0 when unreadable
};

}  // namespace glyphbase
