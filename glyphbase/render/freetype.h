// FreeType for every layer that reads glyphs: one FT_Library per thread (a
// library is not shared between threads), and faces opened from bytes in
// memory or from a file.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "glyphbase/render/handles.h"

namespace glyphbase {

// The calling thread's FreeType library, made on first use and kept for the
// thread's life; null when FreeType cannot start. Never shared between threads.
FT_Library thread_ft_library();

// Face `face_index` of the font file in `bytes`, opened in the calling
// thread's library without copying: `bytes` must outlive the face, and the
// face must be used and dropped on the calling thread. Null when FreeType
// cannot open it or the index does not fit FreeType's range.
FtFacePtr open_ft_face(std::span<const uint8_t> bytes, uint32_t face_index);

// The number of faces FreeType finds in the file at `path`; 0 when it cannot
// open the file as a font. Thread-safe.
uint32_t count_ft_faces(const std::string& path);

}  // namespace glyphbase
