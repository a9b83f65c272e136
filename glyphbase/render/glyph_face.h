// A face opened for drawing glyphs: FreeType's face (outlines, advances,
// COLR paint records, variations) and our own table reader (bitmap strikes,
// table presence) over the same font bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "glyphbase/render/axis_setting.h"
#include "glyphbase/render/handles.h"
#include "glyphbase/render/outline_builder.h"
#include "glyphbase/sfnt/bitmap_strikes.h"
#include "glyphbase/sfnt/colr_paint.h"
#include "glyphbase/sfnt/sfnt_reader.h"

namespace glyphbase {

// Not thread-safe: a GlyphFace is used and dropped on the thread that opened
// it (FreeType's rule). The font bytes must outlive it. Movable.
class GlyphFace {
 public:
  // Face `face_index` of `bytes`, or none when our table reader or FreeType
  // refuses it (the renderers' `Unreadable`).
  static std::optional<GlyphFace> open(std::span<const uint8_t> bytes, uint32_t face_index);
  // A face over parts that another owner keeps (a shaping face's table
  // reader and FreeType face, its variations already set): both must outlive
  // the GlyphFace, and the same thread rules hold.
  static GlyphFace borrow(const SfntFace& sfnt, FT_Face ft);

  FT_Face ft() const { return ft_; }
  const SfntFace& sfnt() const { return sfnt_; }
  const BitmapStrikes& strikes() const { return strikes_; }
  const ColrPaintTable& colr() const { return colr_; }
  const CpalPalette& palette() const { return palette_; }  // palette 0

  // Units per em of the head table (16..16384).
  uint16_t units_per_em() const;
  // Ascender and descender in font units as FreeType reports them (hhea, or
  // OS/2 typo values when hhea has none), variations applied; for a face
  // without outlines, hhea's.
  int32_t ascender() const;
  int32_t descender() const;
  uint32_t num_glyphs() const;

  // The tables that decide how a glyph is drawn.
  bool has_bitmap_tables() const { return has_bitmap_tables_; }  // CBDT, sbix or EBDT
  bool has_colr() const { return has_colr_; }

  // Applies variation settings in list order: only tags of exactly 4 bytes;
  // a tag that names no axis, or a face without variations, changes nothing;
  // values are clamped to the axis range (a value that is not a number is
  // ignored).
  void set_variations(std::span<const AxisSetting> axes);

  // Walks the glyph's outline in font units into `receiver`. False when the
  // glyph has no outline (an id beyond the face, a bitmap-only or empty
  // glyph, or an outline FreeType finds malformed).
  bool outline(uint16_t glyph, OutlineReceiver& receiver) const;
  // The glyph's outline in font units, loaded into the face's glyph slot: valid
  // until the face loads another glyph. Null when the glyph has no outline.
  const FT_Outline* slot_outline(uint16_t glyph) const;
  // The horizontal advance in font units; 0 when the face has none for it.
  int32_t advance(uint16_t glyph) const;

 private:
  GlyphFace(SfntFace sfnt, FtFacePtr owned, FT_Face ft);
  // Loads the glyph's unscaled outline into the glyph slot; false without one.
  bool load_outline(uint16_t glyph) const;

  SfntFace sfnt_;
  FtFacePtr owned_;  // null when borrowed
  FT_Face ft_;
  BitmapStrikes strikes_;
  ColrPaintTable colr_;
  CpalPalette palette_;
  bool has_bitmap_tables_ = false;
  bool has_colr_ = false;
};

}  // namespace glyphbase
