#include "glyphbase/scan/parse_font.h"

#include <xxhash.h>

#include <algorithm>
#include <exception>

#include "glyphbase/scan/face_metadata.h"
#include "glyphbase/sfnt/sfnt_reader.h"

namespace glyphbase {
namespace {

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
void cut_utf8(std::string& text, size_t limit) {
  if (text.size() <= limit) return;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

// Applies the per-text and per-file bounds to one face's texts; `used` is the
// file's running total.
void bound_texts(FaceInfo& info, size_t& used) {
  for (std::string* text : {&info.family, &info.style, &info.full_name, &info.postscript, &info.version,
                            &info.designer, &info.foundry, &info.vendor, &info.license, &info.license_url,
                            &info.copyright}) {
    size_t limit = used < kMaxFileTextBytes ? kMaxNameTextBytes : kMinNameTextBytes;
    cut_utf8(*text, limit);
    used += text->size();
  }
}

}  // namespace

FileResult parse_font_file(std::string path, uint64_t size, int64_t mtime,
                           std::span<const uint8_t> contents) {
  const uint64_t hash = XXH3_64bits(contents.data(), contents.size());
  return parse_font_file(std::move(path), size, mtime, contents, hash);
}

FileResult parse_font_file(std::string path, uint64_t size, int64_t mtime,
                           std::span<const uint8_t> contents, uint64_t hash) {
  FileResult result;
  result.path = std::move(path);
  result.size = size;
  result.mtime = mtime;
  result.hash = hash;

  uint32_t count = std::min(sfnt_declared_face_count(contents), kMaxFacesPerFile);
  std::optional<std::string> last_error;
  size_t text_bytes = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // The one place that catches everything: a failure while reading one face
    // marks that face as failed and the loop goes on.
    try {
      Result<SfntFace> face = SfntFace::open(contents, i);
      if (face) {
        result.faces.push_back(extract_face_info(*face, i));
        bound_texts(result.faces.back(), text_bytes);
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
