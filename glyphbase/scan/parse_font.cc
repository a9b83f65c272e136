#include "glyphbase/scan/parse_font.h"

namespace glyphbase {

// Placeholder until the table reader lands.
FileResult parse_font_file(std::string path, uint64_t size, int64_t mtime,
                           std::span<const uint8_t> contents) {
  FileResult result;
  result.path = std::move(path);
  result.size = size;
  result.mtime = mtime;
  result.error = "face 0: unknown magic";
  return result;
}

}  // namespace glyphbase
