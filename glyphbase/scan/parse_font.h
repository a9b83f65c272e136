// Parsing one font file's bytes into its faces' records.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "glyphbase/scan/face_info.h"

namespace glyphbase {

// Parses every face of a font file held in `contents` (a collection's faces
// up to the 256th). Never fails: problems become the result's error text.
// Thread-safe; the contents are only read.
FileResult parse_font_file(std::string path, uint64_t size, int64_t mtime,
                           std::span<const uint8_t> contents);

}  // namespace glyphbase
