// The character map of a face: the characters that map to a drawable glyph,
// for the glyph grid.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "glyphbase/render/glyph_face.h"
#include "glyphbase/render/preview_types.h"
#include "glyphbase/sfnt/cmap.h"
#include "glyphbase/sfnt/outline_presence.h"

namespace glyphbase {

struct CharMapEntry {
  uint32_t code_point = 0;
  uint16_t glyph = 0;
};

// The most code points one call walks over all subtables: every Unicode
// scalar value once. A format 12 group may claim 2^32 code points; only
// scalar values (0..0x10FFFF without the surrogates) are walked.
constexpr uint64_t kMaxCharMapWalk = 0x110000;

// Whether glyphs are drawable: an outline, else a bitmap-strike image at 64
// pixels per em (any image format), else a COLR entry. Answers are kept per
// glyph, so each glyph is tested once. One thread.
class DrawableGlyphs {
 public:
  explicit DrawableGlyphs(const GlyphFace& face);
  bool drawable(uint16_t glyph);

 private:
  const GlyphFace& face_;
  OutlinePresence outlines_;
  std::vector<int8_t> known_;  // -1 not yet tested, else 0 or 1
};

// One code point of a used subtable: looks it up in that subtable and
// appends (code point, glyph) when the glyph is not 0 and is drawable.
void collect_drawable_mapping(char32_t code_point, const CmapSubtable& subtable,
                              DrawableGlyphs& face, std::vector<CharMapEntry>& list);

// The characters of face `face_index` of `bytes` that map to drawable glyphs,
// ascending by code point, one entry each (the lowest glyph id wins when
// subtables disagree). Subtables used: every platform 0, platform 3
// encoding 1, and platform 3 encoding 10 in format 12 or 13 subtable; without
// any of those, the platform 3 encoding 0 subtables, else the platform 1
// encoding 0 ones. Codes stay as the subtable defines them. A face without a
// cmap gives an empty map; one that does not open gives Unreadable.
// Thread-safe per call; `bytes` are only read.
RenderResult<std::vector<CharMapEntry>> compute_char_map(std::span<const uint8_t> bytes,
                                                         uint32_t face_index);

}  // namespace glyphbase
