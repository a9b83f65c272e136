// The COLR table as far as the previews ask it: whether a glyph is a colour
// glyph, that is, whether the table holds a BaseGlyphRecord (version 0 layers)
// or a BaseGlyphPaintRecord (version 1 paint graph) for it.
//
// Both record arrays are sorted by glyph ID and searched by bisection. A
// count that reaches past the table is cut to the records that lie within it.
#pragma once

#include <cstdint>

#include "glyphbase/sfnt/byte_view.h"

namespace glyphbase {

class ColrTable {
 public:
  ColrTable() = default;
  // Reads the header of a COLR table; a view too short for the version 0
  // header (14 bytes) gives a table without records.
  explicit ColrTable(ByteView table);

  // True when a base glyph record or a base glyph paint record names `glyph`.
  bool has_base_glyph(uint16_t glyph) const;

 private:
  ByteView base_glyph_records_;  // BaseGlyphRecord[], 6 bytes each
  ByteView base_glyph_paints_;   // BaseGlyphPaintRecord[], 6 bytes each
};

}  // namespace glyphbase
