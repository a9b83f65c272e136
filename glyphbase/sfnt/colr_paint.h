// The COLR and CPAL tables, read with bounds checks, and the walk of a colour
// glyph: version 0 layers and version 1 paint graphs, delivered as drawing
// operations to a ColrSink.
//
// FreeType's COLR version 1 calls are not usable here (the system's FreeType
// answers no glyph), so the graph is read from the table itself. Offsets and
// counts are checked against the table before use; a paint that cannot be
// read, a variable paint (the odd formats 3 to 31; variations are not
// applied), an unknown format, a graph deeper than ColrLimits::max_depth
// (a cycle through PaintColrGlyph or PaintColrLayers ends there) or more than
// ColrLimits::max_operations paints (a graph that fans out exponentially)
// makes the walk fail; callers then draw the glyph's outline instead.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "glyphbase/sfnt/byte_view.h"

namespace glyphbase {

// A colour with straight (not premultiplied) alpha.
struct ColrColor {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct ColrStop {
  float offset = 0;  // F2Dot14 as stored
  ColrColor color;
};

enum class ColrExtend : uint8_t { kPad = 0, kRepeat = 1, kReflect = 2 };

// Maps (x, y) to (xx·x + xy·y + dx, yx·x + yy·y + dy).
struct ColrAffine {
  float xx = 1, yx = 0, xy = 0, yy = 1, dx = 0, dy = 0;
};

// What one paint fills with. Coordinates in font units, y upwards.
struct ColrBrush {
  enum class Kind : uint8_t { kSolid, kLinear, kRadial, kSweep };
  Kind kind = Kind::kSolid;
  ColrColor color;                          // kSolid
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;     // linear p0, p1; radial centres; sweep centre (x0, y0)
  float x2 = 0, y2 = 0;                     // linear p2
  float r0 = 0, r1 = 0;                     // radial radii
  float start_angle = 0, end_angle = 0;     // sweep, half turns counter-clockwise (x 180 = degrees)
  ColrExtend extend = ColrExtend::kPad;
  std::vector<ColrStop> stops;              // gradients, in table order
};

// A clip box in font units, as stored (a variable box with its default
// values).
struct ColrClipBox {
  int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

// The drawing side of a walk. Implementations must not throw.
class ColrSink {
 public:
  virtual ~ColrSink() = default;
  virtual void outline_glyph(uint16_t glyph) = 0;
  virtual void paint(const ColrBrush& brush) = 0;
  virtual void push_clip() = 0;
  virtual void push_clip_box(float x_min, float y_min, float x_max, float y_max) = 0;
  virtual void pop_clip() = 0;
  virtual void push_layer(uint8_t composite_mode) = 0;  // 0..27, as in the table
  virtual void pop_layer() = 0;
  virtual void push_transform(const ColrAffine& transform) = 0;
  virtual void pop_transform() = 0;
};

struct ColrLimits {
  int max_depth = 64;               // nested paints
  uint32_t max_operations = 4096;   // paints read in one walk
};

// Palette 0 of a CPAL table; an empty view gives an empty palette.
class CpalPalette {
 public:
  CpalPalette() = default;
  explicit CpalPalette(ByteView cpal);
  // The entry, or none when the index is outside the palette.
  std::optional<ColrColor> entry(uint16_t index) const;

 private:
  ByteView records_;  // this palette's BGRA records
  uint16_t count_ = 0;
};

// A view on a COLR table; the font bytes must outlive it. Const and
// thread-safe.
class ColrPaintTable {
 public:
  ColrPaintTable() = default;
  explicit ColrPaintTable(ByteView colr);

  // True when version 1 lists a paint for the glyph or version 0 lists at
  // least one layer.
  bool has_glyph(uint16_t glyph) const;

  // Walks the glyph: its version 1 paint (inside its clip box, when the clip
  // list has one), else its version 0 layers (each an outline_glyph then a
  // solid paint). Palette index 0xFFFF paints in `foreground`; an index
  // outside the palette paints transparent black. False when the table has no
  // entry for the glyph or the walk fails (see the top of this header); the
  // sink may have received operations by then.
  bool paint_glyph(uint16_t glyph, const CpalPalette& palette, ColrColor foreground,
                   ColrSink& sink, const ColrLimits& limits = {}) const;

  // The box that paint_glyph clips the glyph's version 1 paint to, into
  // `box`; false, leaving `box` as it was, when the glyph has no version 1
  // paint or the clip list no box for it. Nothing the walk paints lies
  // outside it.
  bool clip_box_of(uint16_t glyph, ColrClipBox& box) const;

 private:
  friend class ColrWalk;
  std::optional<uint32_t> v1_paint_offset(uint16_t glyph) const;
  std::optional<ByteView> v0_layers(uint16_t glyph) const;
  std::optional<ByteView> clip_box(uint16_t glyph) const;

  ByteView table_;
  uint16_t version_ = 0;
  ByteView base_glyphs_;  // v0 records, 6 bytes each
  ByteView layers_;       // v0 layer records, 4 bytes each
  uint32_t base_glyph_list_ = 0;  // v1 offsets from the table start; 0 when absent
  uint32_t layer_list_ = 0;
  uint32_t clip_list_ = 0;
};

}  // namespace glyphbase
