/*
 * Opens FreeType faces from memory or counts those in a file, both through a library held in
 * thread-local storage. Each function checks for a null library first, since initialisation can
 * fail.
 */
#include "glyphbase/render/freetype.h"

#include <limits>

namespace glyphbase {
namespace {

struct ThreadFtLibrary {
  FT_Library library = nullptr;
  ThreadFtLibrary() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
  }
  ~ThreadFtLibrary() {
    if (library) FT_Done_FreeType(library);
  }
};

}  // namespace

FT_Library thread_ft_library() {
  // Built on a thread's first call and destroyed when that thread exits, so its faces must be
  // released before then.
  thread_local ThreadFtLibrary holder;
  return holder.library;
}

FtFacePtr open_ft_face(std::span<const uint8_t> bytes, uint32_t face_index) {
  FT_Library library = thread_ft_library();
  // FreeType keeps named-instance numbers in the high 16 bits of the index.
  if (!library || face_index > 0xFFFF ||
      bytes.size() > static_cast<size_t>(std::numeric_limits<FT_Long>::max())) {
    return nullptr;
  }
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()),
                         static_cast<FT_Long>(face_index), &face) != 0) {
    return nullptr;
  }
  return FtFacePtr(face);
}

uint32_t count_ft_faces(const std::string& path) {
  FT_Library library = thread_ft_library();
  if (!library) return 0;
  FT_Face face = nullptr;
  // A negative face index only reads the number of faces.
  if (FT_New_Face(library, path.c_str(), -1, &face) != 0) return 0;
  // Takes ownership before the count is checked, so both returns below release the face.
  FtFacePtr owner(face);
  if (face->num_faces <= 0) return 0;
  return face->num_faces > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(face->num_faces);
}

}  // namespace glyphbase
