// Shaping a text into glyph records, and the one question every sample choice
// asks of a glyph: can this face really draw it, or does the glyph only stand
// in for a character the face lacks (a missing glyph)?
//
// Every function reads only the shaping face and its arguments and never
// fails: whatever the face cannot deliver counts as absent. A face belongs to
// one thread (shaping_face.h), so these run on the thread that opened it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "glyphbase/render/shaping_face.h"

namespace glyphbase {

// One glyph of a shaped or laid-out text.
struct ShapedGlyph {
  // The character this glyph stands for when that is unambiguous (a cluster
  // of one character and one glyph), else 0.
  uint32_t ch = 0;
  int32_t x_advance = 0;  // font units
  int32_t x_offset = 0;
  int32_t y_offset = 0;
  uint16_t glyph = 0;
  // The character that begins the glyph's cluster is white space.
  bool is_space = false;

  bool operator==(const ShapedGlyph&) const = default;
};

// Glyphs that count as missing although the face has outlines for them
// (a box or a copy of .notdef that stands for many letters). Usually empty.
using PlaceholderSet = std::set<uint16_t>;

// Shapes `text` (UTF-8) with the face's default features and HarfBuzz's
// OpenType shaper (never Graphite, whatever tables the font has): the script
// is that of the first character of a specific script, the direction that
// script's, and no language is set. One record per output glyph, in output
// order.
std::vector<ShapedGlyph> shape_text(const ShapingFace& face, std::string_view text);

// The number of characters of `text` that are not White_Space (ill-formed
// bytes count as visible characters).
uint64_t count_visible_chars(std::string_view text);

// White_Space above U+007F only: false for all ASCII, which callers test
// themselves (U+0009..U+000D and U+0020).
bool is_white_space_char(char32_t c);

// True when the glyph has an outline, else a raster image at 64 pixels per
// em, else a COLR entry.
bool is_drawable_glyph(const ShapingFace& face, uint16_t glyph);

// In this order: a white-space record is never missing; glyph 0 is missing;
// a record with positive advance whose glyph is not drawable is missing;
// otherwise missing exactly when its glyph is a placeholder.
bool is_missing_glyph(const ShapingFace& face, const ShapedGlyph& record,
                      const PlaceholderSet& placeholders);

// Whether the face can draw the character by itself: U+0020 always; else its
// Unicode cmap glyph must exist, be drawable and not be a placeholder.
bool can_render_char(const ShapingFace& face, const PlaceholderSet& placeholders, char32_t c);

// Removes, in place and keeping the order, the records that are missing.
void drop_missing_glyphs(const ShapingFace& face, std::vector<ShapedGlyph>& glyphs,
                         const PlaceholderSet& placeholders);

// The glyphs of `glyphs` that stand for 3 or more distinct letters (after
// lower-casing), directly or through an outline they share with other
// glyphs, and the copies of the .notdef outline when they stand for 2 or more
// distinct letters. Only records with a letter `ch` and a glyph other than 0
// take part.
PlaceholderSet find_placeholder_glyphs(const ShapingFace& face, const std::vector<ShapedGlyph>& glyphs);

// The SipHash-1-3 digest of the glyph's outline commands (OutlineHasher);
// none when the glyph has no outline.
std::optional<uint64_t> glyph_outline_hash(const ShapingFace& face, uint16_t glyph);

}  // namespace glyphbase
