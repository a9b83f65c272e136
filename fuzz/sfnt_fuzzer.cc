// Feeds arbitrary bytes through the table reader and metadata extraction, as
// the folder scan does for every font file, and through the glyph lookup that
// previews and classification use.
//   cmake --preset fuzz -B build/fuzz && cmake --build build/fuzz --target sfnt_fuzzer
//   build/fuzz/fuzz/sfnt_fuzzer -max_len=16384 -malloc_limit_mb=256 CORPUS_DIR fuzz/corpus/sfnt
// (new inputs go to the first directory; seeds are in fuzz/corpus/sfnt).
#include <cstddef>
#include <cstdint>
#include <span>

#include "glyphbase/scan/face_metadata.h"
#include "glyphbase/scan/parse_font.h"
#include "glyphbase/sfnt/sfnt_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  glyphbase::FileResult result = glyphbase::parse_font_file("fuzz.ttf", size, 0, bytes);
  if (result.faces.empty() && !result.error && glyphbase::sfnt_declared_face_count(bytes) != 0) {
    __builtin_trap();  // a file with faces to try must yield a face or an error
  }
  glyphbase::Result<glyphbase::SfntFace> face = glyphbase::SfntFace::open(bytes, 0);
  if (face.is_ok()) {
    for (char32_t cp : {U'A', U'l', U'\u0416', U'\uFFFF', U'\U0001F600', char32_t{0xFFFFFFFF}}) {
      (void)face->glyph_index(cp);
    }
  }
  return 0;
}
