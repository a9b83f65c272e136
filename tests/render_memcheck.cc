// Previews of real fonts in several scripts, run under valgrind's memcheck
// (tests/CMakeLists.txt): cairo, FreeType and HarfBuzz are not instrumented
// for AddressSanitizer, so the paths where our renderers drive them with real
// fonts are checked here. Line previews (Latin, Arabic, Devanagari, CJK,
// colour emoji, COLR, sbix, a font with Graphite tables, missing-glyph boxes),
// wrapped blocks and glyph previews; the fonts are those of the packages that
// scripts/install-deps installs, and the colour fixtures.
//
// Exits 1 when a font is missing or a preview does not give an image; memory
// errors make valgrind's exit status (--error-exitcode).
#include <cstdio>
#include <string>
#include <vector>

#include "glyphbase/render/glyph_preview.h"
#include "glyphbase/render/sample_texts.h"
#include "glyphbase/render/text_preview.h"
#include "tests/support/file_bytes.h"

namespace {

using glyphbase::LineParams;
using glyphbase::PreviewImage;
using glyphbase::RenderError;
using glyphbase::RenderResult;

struct LineCase {
  const char* font;  // absolute, or relative to the fixture folder
  uint32_t face;
  const char* text;  // null: the default pangram as the list's sample
  float size;
  uint32_t width;
  bool wrap;
};

const LineCase kLines[] = {
    // The list row of a Latin font asked for Arabic: missing-glyph boxes.
    {"/usr/share/fonts/truetype/clear-sans/ClearSans-Regular.ttf", 0,
     "\u0627\u0644\u0639\u0631\u0628\u064a\u0629", 26, 1200, false},
    {"/usr/share/fonts/truetype/clear-sans/ClearSans-Regular.ttf", 0, nullptr, 54, 1024, false},
    {"/usr/share/fonts/truetype/kacst-one/KacstOne.ttf", 0,
     "\u0628\u0633\u0645 \u0627\u0644\u0644\u0647 \u0627\u0644\u0631\u062d\u0645\u0646 "
     "\u0627\u0644\u0631\u062d\u064a\u0645",
     40, 1200, false},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0,
     "Arabic \u0627\u0644\u0639\u0631\u0628\u064a\u0629 and Latin, wrapped into a narrow block", 30, 200,
     true},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", 0, nullptr, 13, 300, false},
    {"/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf", 0,
     "\u0928\u092e\u0938\u094d\u0924\u0947 \u0926\u0941\u0928\u093f\u092f\u093e "
     "\u0915\u094d\u0937\u0924\u094d\u0930\u093f\u092f",
     48, 1024, false},
    {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0,
     "\u6f22\u5b57\u304b\u306a\u30ab\u30ca\ud55c\uae00 \u6587\u5b57", 54, 1024, false},
    {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 2, nullptr, 9, 1024, true},
    {"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", 0, nullptr, 54, 1024, false},
    {"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", 0, "\U0001F600\U0001F44D\U0001F3FD", 200, 8000,
     false},
    // Wrapped bitmap glyphs: trimmed lines, a block narrower than drawn.
    {"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", 0,
     "\U0001F600\U0001F600 \U0001F389\U0001F389\U0001F389 \U0001F680", 100, 300, true},
    // A wrapped block taller than the cap: the lines that fit.
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0,
     "Hamburg Hamburg Hamburg Hamburg Hamburg Hamburg Hamburg Hamburg Hamburg Hamburg Hamburg Hamburg "
     "Hamburg Hamburg Hamburg Hamburg Hamburg Hamburg Hamburg Hamburg Hamburg Hamburg Hamburg Hamburg",
     400, 1400, true},
    // Graphite tables; shaped by the OpenType shaper only.
    {"/usr/share/fonts/truetype/sophia-nubian/SNB.ttf", 0, "\u2c81\u2c83\u2c85 Nubian", 40, 1024, false},
    {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", 0, nullptr, 120, 800, true},
    {"colour/colr-paints.ttf", 0, "ABCDEFGH", 60, 1024, false},
    {"colour/colr-layers.ttf", 0, "ABCD", 60, 1024, false},
    {"colour/colr-composite.ttf", 0, "ABCD", 60, 1024, false},
    {"colour/sbix-test.ttf", 0, "ABCDEF", 40, 1024, false},
    // Hostile fonts: painting stops at the preview's budget.
    {"colour/colr-sweep-fan.ttf", 0, "Hello", 54, 1536, false},
    {"colour/cbdt-huge.ttf", 0, "Hello", 54, 1536, false},
    {"colour/sbix-huge.ttf", 0, "Hello", 30, 1536, false},
};

struct GlyphCase {
  const char* font;
  uint32_t face;
  uint16_t first, last;
  uint32_t cell;
};

const GlyphCase kGlyphs[] = {
    {"/usr/share/fonts/truetype/clear-sans/ClearSans-Regular.ttf", 0, 0, 12, 96},
    {"/usr/share/fonts/truetype/lohit-devanagari/Lohit-Devanagari.ttf", 0, 40, 48, 200},
    {"/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", 0, 100, 103, 96},
    {"colour/colr-paints.ttf", 0, 0, 10, 160},
};

std::string path_of(const char* font) {
  return font[0] == '/' ? std::string(font) : std::string(VT_FIXTURE_DIR) + "/" + font;
}

bool report(const std::string& what, const RenderResult<PreviewImage>& result) {
  if (const auto* error = std::get_if<RenderError>(&result)) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), glyphbase::format_render_error(*error).c_str());
    return false;
  }
  const PreviewImage& image = std::get<PreviewImage>(result);
  std::printf("%s: %ux%u, %zu bytes\n", what.c_str(), image.width, image.height, image.png.size());
  return true;
}

}  // namespace

int main() {
  bool ok = true;
  for (const LineCase& c : kLines) {
    std::vector<uint8_t> bytes = glyphbase::read_file_bytes(path_of(c.font));
    if (bytes.empty()) {
      std::fprintf(stderr, "missing font %s (scripts/install-deps installs it)\n", c.font);
      return 1;
    }
    LineParams params;
    params.size = c.size;
    params.width = c.width;
    params.padding = 6;
    params.color = 0xFF1A1616;
    params.wrap = c.wrap;
    params.sample = c.text == nullptr;
    std::string text = c.text ? c.text : std::string(glyphbase::DefaultPangram);
    ok = report(std::string(c.font) + " #" + std::to_string(c.face) + " line",
                glyphbase::render_text_preview(bytes, c.face, text, params)) && ok;
  }
  for (const GlyphCase& c : kGlyphs) {
    std::vector<uint8_t> bytes = glyphbase::read_file_bytes(path_of(c.font));
    if (bytes.empty()) {
      std::fprintf(stderr, "missing font %s (scripts/install-deps installs it)\n", c.font);
      return 1;
    }
    for (uint32_t glyph = c.first; glyph <= c.last; ++glyph) {
      ok = report(std::string(c.font) + " glyph " + std::to_string(glyph),
                  glyphbase::render_glyph(bytes, c.face, static_cast<uint16_t>(glyph), c.cell, 0xFF1A1616)) &&
           ok;
    }
  }
  return ok ? 0 : 1;
}
