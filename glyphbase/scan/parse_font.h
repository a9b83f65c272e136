// Parsing one font file's bytes into its faces' records.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "glyphbase/scan/face_info.h"

namespace glyphbase {

// Faces beyond this many in one collection are not read.
inline constexpr uint32_t kMaxFacesPerFile = 256;

// Parses every face of a font file held in `contents` (a collection's faces
// up to the 256th) into the result's `faces`, in face-index order, with
// `hash` the XXH3-64 (seed 0) of the contents. Never fails: when no face
// parses, `error` is the last face's "face N: <reader message>" or
// "face N: parser panic"; with at least one face, or a collection that
// declares none, there is no error. Thread-safe; the contents are only read.
FileResult parse_font_file(std::string path, uint64_t size, int64_t mtime,
                           std::span<const uint8_t> contents);

}  // namespace glyphbase
