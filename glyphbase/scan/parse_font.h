// Parsing one font file's bytes into its faces' records.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "glyphbase/model/face_info.h"

namespace glyphbase {

// Faces beyond this many in one collection are not read.
inline constexpr uint32_t kMaxFacesPerFile = 256;

// Bounds on the name texts kept from one file, so that a hostile collection
// (every face pointing at one table of maximum-length names) cannot make one
// result hundreds of megabytes: each text is cut to kMaxNameTextBytes, and
// once a file's texts reach kMaxFileTextBytes in all, later texts are cut to
// kMinNameTextBytes. Real fonts stay far below both.
inline constexpr size_t kMaxNameTextBytes = 32 * 1024;
inline constexpr size_t kMaxFileTextBytes = 4 * 1024 * 1024;
inline constexpr size_t kMinNameTextBytes = 256;

// Parses every face of a font file held in `contents` (a collection's faces
// up to the 256th) into the result's `faces`, in face-index order, with
// `hash` the XXH3-64 (seed 0) of the contents. Never fails: when no face
// parses, `error` is the last face's "face N: <reader message>" or
// "face N: parser panic"; with at least one face, or a collection that
// declares none, there is no error. Thread-safe; the contents are only read.
FileResult parse_font_file(std::string path, uint64_t size, int64_t mtime,
                           std::span<const uint8_t> contents);

// As above, with `hash` the XXH3-64 (seed 0) of `contents` computed by the
// caller (a reader that hashes while it reads).
FileResult parse_font_file(std::string path, uint64_t size, int64_t mtime,
                           std::span<const uint8_t> contents, uint64_t hash);

}  // namespace glyphbase
