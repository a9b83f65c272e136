// The three ways a line preview turns text into glyphs:
//   0  shaped by HarfBuzz (shaping.h);
//   1  laid out one glyph per character through a legacy cmap subtable, for
//      symbol fonts whose glyphs sit at U+F020..U+F0FF and for fonts with
//      only a Macintosh Roman table;
//   2  a list of the face's own glyphs, whatever the text, for fonts in which
//      no text can be shown.
// Sample choice picks the mode once per preview; the text preview shapes
// every piece it wraps through shape_in_mode in that same mode.
//
// Like shaping.h: reads only the face and the arguments, never fails, runs
// on the thread that owns the face.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "glyphbase/render/shaping.h"
#include "glyphbase/sfnt/cmap.h"

namespace glyphbase {

enum class ShapeMode : uint8_t {
  kShaped = 0,
  kLegacyCmap = 1,
  kGlyphList = 2,
};

// Glyph list bounds: a glyph that 3 or more code points of one subtable map
// to is excluded, so is an outline shared by 3 or more distinct glyphs; the
// list holds at most 24 glyphs.
constexpr uint32_t kGlyphListSharedLimit = 3;
constexpr size_t kGlyphListSize = 24;
// Work caps for hostile cmaps (a group may span 2^32 code points): the code
// points visited per pass over the subtables, and the candidates (code point,
// glyph) kept, and so the outlines hashed. Real fonts stay far below both.
constexpr uint64_t kGlyphListMaxVisits = uint64_t{1} << 21;
constexpr size_t kGlyphListMaxCandidates = 4096;

// The glyphs of `text` in `mode`. With `drop_missing` (modes 0 and 1 only)
// the records that are missing under `placeholders` are left out. Mode 1 on
// a face without a legacy subtable is plain shaping, never filtered. Mode 2
// ignores the text and the placeholders.
std::vector<ShapedGlyph> shape_in_mode(const ShapingFace& face, std::string_view text, ShapeMode mode,
                                       bool drop_missing, const PlaceholderSet& placeholders);

// The first cmap subtable of platform 3 encoding 0 (Windows symbol), else the
// first of platform 1 encoding 0 (Macintosh Roman), in table order; none.
std::optional<CmapSubtable> find_legacy_cmap(const ShapingFace& face);

// One record per character of `text` through `subtable`: the glyph of the
// code point itself, else, for characters below U+0100, the glyph of the code
// base plus the character, else 0. The code base is the smallest non-zero
// code point the subtable maps with its low 8 bits cleared when that is
// U+F000 or above, otherwise U+F000. Advances come from the face's metrics.
std::vector<ShapedGlyph> layout_with_legacy_cmap(const ShapingFace& face, const CmapSubtable& subtable,
                                                 std::string_view text);

// Up to 24 glyphs with outlines that the face maps from printable code
// points: letters first, then numerals, then the rest, each by code point;
// glyphs that stand for many code points and outlines shared by many glyphs
// (boxes, .notdef copies) are left out. Records carry ch 0.
std::vector<ShapedGlyph> build_glyph_list(const ShapingFace& face);

}  // namespace glyphbase
