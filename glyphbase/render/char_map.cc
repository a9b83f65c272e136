/*
 * Builds the sorted list of characters that a face both maps and can show. One family of cmap
 * subtables is chosen, its code point ranges are walked under a shared budget, and each mapped
 * glyph is tested by DrawableGlyphs, which remembers its answers because many characters may share
 * a glyph. Sorting and removing duplicates at the end leaves one entry per code point.
 */
#include "glyphbase/render/char_map.h"

#include <algorithm>

#include "glyphbase/render/outline_draw.h"

namespace glyphbase {
namespace {

// Receives an outline and only notes that one came.
struct AnyOutline final : OutlineReceiver {
  void move_to(float, float) override {}
  void line_to(float, float) override {}
  void quad_to(float, float, float, float) override {}
  void curve_to(float, float, float, float, float, float) override {}
  void close() override {}
};

bool is_surrogate(uint32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

}  // namespace

// -1 marks a glyph not yet tested; drawable() replaces it with 0 or 1.
DrawableGlyphs::DrawableGlyphs(const GlyphFace& face)
    : face_(face), outlines_(face.sfnt()), known_(face.num_glyphs(), -1) {}

bool DrawableGlyphs::drawable(uint16_t glyph) {
  // A cmap can name a glyph beyond the glyph count, which has no slot in known_.
  if (glyph >= known_.size()) return false;
  int8_t& known = known_[glyph];
  if (known >= 0) return known == 1;
  bool yes = false;
  switch (outlines_.has_outline(glyph)) {
    case OutlineAnswer::kYes:
      yes = true;
      break;
    case OutlineAnswer::kNo:
      break;
    case OutlineAnswer::kUnknown: {
      // The callbacks discard what they receive; the answer is the return value of outline().
      AnyOutline sink;
      yes = face_.outline(glyph, sink);
      break;
    }
  }
  yes = yes || face_.strikes().find(glyph, 64).has_value() || face_.colr().has_glyph(glyph);
  known = yes ? 1 : 0;
  return yes;
}

void collect_drawable_mapping(char32_t code_point, const CmapSubtable& subtable,
                              DrawableGlyphs& face, std::vector<CharMapEntry>& list) {
  uint16_t glyph = subtable.glyph_index(code_point);
  // Glyph 0 is the missing glyph, so a mapping to it counts as none.
  if (glyph != 0 && face.drawable(glyph)) list.push_back({code_point, glyph});
}

RenderResult<std::vector<CharMapEntry>> compute_char_map(std::span<const uint8_t> bytes,
                                                         uint32_t face_index) {
  std::optional<GlyphFace> face = GlyphFace::open(bytes, face_index);
  if (!face) return RenderError::unreadable();
  std::span<const CmapSubtable> subtables = face->sfnt().cmap().subtables();

  bool has_unicode = false, has_symbol = false;
  for (const CmapSubtable& sub : subtables) {
    has_unicode = has_unicode || sub.is_unicode();
    has_symbol = has_symbol || (sub.platformID == 3 && sub.encodingID == 0);
  }
  // Unicode subtables win, then symbol (3, 0), then Macintosh Roman (1, 0). The families are not
  // mixed, since one code can mean different characters in each.
  auto used = [&](const CmapSubtable& sub) {
    if (has_unicode) return sub.is_unicode();
    if (has_symbol) return sub.platformID == 3 && sub.encodingID == 0;
    return sub.platformID == 1 && sub.encodingID == 0;
  };

  DrawableGlyphs drawable(*face);
  std::vector<CharMapEntry> list;
  uint64_t budget = kMaxCharMapWalk;
  for (size_t i = 0; i < subtables.size() && budget > 0; ++i) {
    const CmapSubtable& sub = subtables[i];
    if (!used(sub)) continue;
    // Several encoding records often point at one subtable: its characters
    // are the same, so it is walked once.
    bool seen = false;
    for (size_t j = 0; j < i && !seen; ++j) {
      // An earlier record counts only if it was itself used; one passed over was not walked, so
      // its data must not suppress this one.
      seen = used(subtables[j]) && subtables[j].data.data() == sub.data.data();
    }
    if (seen) continue;
    for (const CodePointRange& range : sub.code_point_ranges()) {
      uint32_t last = std::min<uint32_t>(range.last, 0x10FFFF);
      for (uint64_t cp = range.first; cp <= last && budget > 0; ++cp) {
        if (is_surrogate(static_cast<uint32_t>(cp))) {
          // Jumps to the end of the surrogates; the loop's increment then gives 0xE000, and no
          // budget is spent on them.
          cp = 0xDFFF;
          continue;
        }
        --budget;
        collect_drawable_mapping(static_cast<char32_t>(cp), sub, drawable, list);
      }
      if (budget == 0) break;
    }
  }

  // For one code point the lowest glyph sorts first, and unique keeps the first: 0x41 mapped to
  // both 7 and 3 ends as 3.
  std::sort(list.begin(), list.end(), [](const CharMapEntry& a, const CharMapEntry& b) {
    return a.code_point != b.code_point ? a.code_point < b.code_point : a.glyph < b.glyph;
  });
  list.erase(std::unique(list.begin(), list.end(),
                         [](const CharMapEntry& a, const CharMapEntry& b) {
                           return a.code_point == b.code_point;
                         }),
             list.end());
  return list;
}

}  // namespace glyphbase
