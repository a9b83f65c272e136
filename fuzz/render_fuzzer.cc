// Feeds arbitrary bytes through render_text_preview as the preview server
// does for a font file: the list row's sample line (cut at the width, the
// max_height redraw), a wrapped typed text with a variation setting, and the
// colour-emoji sample, each encoded as PNG. The first bytes choose the size,
// so that huge and tiny lines are tried too.
//   cmake --preset fuzz -B build/fuzz && cmake --build build/fuzz --target render_fuzzer
//   build/fuzz/fuzz/render_fuzzer -max_len=65536 -malloc_limit_mb=1024 CORPUS_DIR tests/fixtures/shaping
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "glyphbase/render/sample_texts.h"
#include "glyphbase/render/text_preview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace glyphbase;
  std::span<const uint8_t> font(data, size);
  // A size from the font's own bytes (checksum field of the first table
  // record): 1 to 400 pixels, or not a number.
  float text_size = 54;
  if (size >= 16) {
    uint32_t pick = uint32_t{data[12]} << 8 | data[13];
    text_size = pick == 0xFFFF ? __builtin_nanf("") : static_cast<float>(pick % 400 + 1);
  }

  LineParams row;
  row.size = text_size;
  row.width = 1024;
  row.max_height = 81;
  row.sample = true;
  row.color = 0xFF202020;
  (void)render_text_preview(font, 0, DefaultPangram, row);

  LineParams typed;
  typed.axes = {{"wght", 900}, {"wdth", 50}, {"opsz", 1e30f}};
  typed.size = text_size;
  typed.width = 300;
  typed.wrap = true;
  typed.color = 0x80FF0000;
  (void)render_text_preview(font, 0, "Hello  w\xC3\xB6rld \xD7\x90\xD7\x91 fi\xCC\x81 \xE2\x9D\xA4", typed);
  (void)render_text_preview(font, 0, EmojiSample, typed);
  return 0;
}
