#include "glyphbase/scan/parse_font.h"

#include <xxhash.h>

#include <algorithm>
#include <exception>

#include "glyphbase/scan/face_metadata.h"
#include "glyphbase/scan/sfnt_reader.h"

namespace glyphbase {

FileResult parse_font_file(std::string path, uint64_t size, int64_t mtime,
                           std::span<const uint8_t> contents) {
  FileResult result;
  result.path = std::move(path);
  result.size = size;
  result.mtime = mtime;
  result.hash = XXH3_64bits(contents.data(), contents.size());

  uint32_t count = std::min(sfnt_declared_face_count(contents), kMaxFacesPerFile);
  std::optional<std::string> last_error;
  for (uint32_t i = 0; i < count; ++i) {
    // The one place that catches everything: a failure while reading one face
    // marks that face as failed and the loop goes on.
    try {
      Result<SfntFace> face = SfntFace::open(contents, i);
      if (face) {
        result.faces.push_back(extract_face_info(*face, i));
      } else {
        last_error = "face " + std::to_string(i) + ": " + face.message();
      }
    } catch (const std::exception&) {
      last_error = "face " + std::to_string(i) + ": parser panic";
    } catch (...) {
      last_error = "face " + std::to_string(i) + ": parser panic";
    }
  }
  if (result.faces.empty()) result.error = std::move(last_error);
  return result;
}

}  // namespace glyphbase
