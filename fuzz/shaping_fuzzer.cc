// Feeds arbitrary bytes through the shaping face and sample choice, as a
// line preview does for a font file: open with a variation setting, choose
// the sample for the default pangram and for a typed text, and lay out in
// every shaping mode.
//   cmake --preset fuzz -B build/fuzz && cmake --build build/fuzz --target shaping_fuzzer
//   build/fuzz/fuzz/shaping_fuzzer -max_len=65536 -malloc_limit_mb=512 CORPUS_DIR tests/fixtures/shaping
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "glyphbase/render/sample_choice.h"
#include "glyphbase/render/sample_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace glyphbase;
  const std::vector<AxisSetting> axes = {{"wght", 700}, {"wdth", 80}};
  std::unique_ptr<ShapingFace> face = open_shaping_face(std::span<const uint8_t>(data, size), 0, axes);
  if (!face) return 0;
  ShapedSample sample = layout_sample(*face, DefaultPangram, true);
  // Pieces shaped again as the text preview does.
  (void)shape_in_mode(*face, sample.text, sample.mode, sample.skip_missing, sample.placeholders);
  (void)layout_sample(*face, "Hello \xD7\x90\xD7\x91 fi\xCC\x81", false);
  (void)layout_sample(*face, "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C", true);
  (void)shape_in_mode(*face, "abc\xE2\x82\xAC", ShapeMode::kLegacyCmap, true, {});
  (void)build_glyph_list(*face);
  return 0;
}
