// The shaping face: one face of a font file prepared for the text shaper and
// for outline reading, with the preview's variation settings applied. Every
// shaping, sample and line-drawing operation of a preview reads it.
//
// It bundles:
//   - the table reader's SfntFace (cmap subtables, name records, tables);
//   - a FreeType face for outlines and bitmap strikes;
//   - a HarfBuzz font for shaping whose character look-up reads only the
//     Unicode cmap subtables through our own cmap reader (HarfBuzz's own
//     look-up would fall back to the Windows symbol subtable with its U+F000
//     remap and to the Macintosh subtable, which text shaping must not see).
// Both FreeType and HarfBuzz have the same variation settings.
//
// A face belongs to one thread: the one that opened it (FreeType faces live
// in the calling thread's library). It caches what it learns about glyphs
// (outline boxes and hashes) for its own life, which is one preview request.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "glyphbase/render/axis_setting.h"
#include "glyphbase/render/handles.h"
#include "glyphbase/render/outline_builder.h"
#include "glyphbase/sfnt/colr.h"
#include "glyphbase/sfnt/sfnt_reader.h"

namespace glyphbase {

// An outline's bounding box (the extent of its points, control points
// included) in font units, y upwards.
struct OutlineBox {
  float x_min = 0;
  float y_min = 0;
  float x_max = 0;
  float y_max = 0;
};

class ShapingFace {
 public:
  ShapingFace(const ShapingFace&) = delete;
  ShapingFace& operator=(const ShapingFace&) = delete;
  ~ShapingFace();

  // The font file's bytes (borrowed; they outlive the face).
  std::span<const uint8_t> bytes() const { return sfnt_.file(); }
  const SfntFace& sfnt() const { return sfnt_; }
  // FreeType's face, variations applied. Outlines are loaded with
  // FT_LOAD_NO_SCALE; has_raster_image() selects a bitmap strike on it.
  FT_Face ft_face() const { return ft_face_.get(); }
  // The HarfBuzz font to shape with (scale: units per em, so positions come
  // in font units).
  hb_font_t* hb_font() const { return hb_font_.get(); }

  uint16_t units_per_em() const { return sfnt_.units_per_em(); }
  uint16_t num_glyphs() const { return sfnt_.num_glyphs(); }

  // The glyph of a character from the Unicode cmap subtables; 0 when none
  // maps it or the glyph lies beyond maxp.numGlyphs.
  uint16_t glyph_index(char32_t code_point) const;

  // The horizontal advance in font units, variations applied; 0 for a glyph
  // beyond maxp.numGlyphs.
  int32_t h_advance(uint16_t glyph) const;

  // Delivers the glyph's outline in font units to `receiver` and returns its
  // bounding box; none (and nothing delivered) when the glyph has no outline
  // or its outline cannot be read.
  std::optional<OutlineBox> glyph_outline(uint16_t glyph, OutlineReceiver& receiver) const;
  // The bounding box alone, and the outline hash (outline_hash.h) alone; both
  // none without an outline. Cached per glyph.
  std::optional<OutlineBox> glyph_box(uint16_t glyph) const;
  std::optional<uint64_t> glyph_hash(uint16_t glyph) const;

  // Whether the face has a raster image (bitmap strike: CBDT, sbix, EBDT) for
  // the glyph at 64 pixels per em: the strike is FreeType's nearest to 64.
  bool has_raster_image(uint16_t glyph) const;
  // Whether the face has a COLR table, and whether it holds a base glyph
  // record or a base glyph paint record for the glyph.
  bool has_colr() const { return has_colr_; }
  bool has_colr_glyph(uint16_t glyph) const { return has_colr_ && colr_.has_base_glyph(glyph); }

 private:
  friend std::unique_ptr<ShapingFace> open_shaping_face(std::span<const uint8_t>, uint32_t,
                                                        std::span<const AxisSetting>);
  struct GlyphFacts {
    std::optional<OutlineBox> box;
    std::optional<uint64_t> hash;
  };
  explicit ShapingFace(SfntFace sfnt) : sfnt_(std::move(sfnt)) {}
  const GlyphFacts& facts(uint16_t glyph) const;

  SfntFace sfnt_;
  ColrTable colr_;
  bool has_colr_ = false;
  FtFacePtr ft_face_;
  HbFacePtr hb_face_;
  HbFontPtr hb_parent_;
  HbFontPtr hb_font_;
  mutable std::unordered_map<uint16_t, GlyphFacts> facts_;
  mutable int strike_ = -2;  // selected FreeType strike; -2 not yet chosen, -1 none
};

// Opens face `face_index` of `bytes` for shaping and applies `axes` in order:
// settings whose tag is not exactly 4 bytes are dropped; a tag that names no
// axis, or a face without variations, changes nothing; values are clamped to
// the axis range (a value that is not a number is dropped). Null when the
// face does not parse (table reader or FreeType) or cannot be prepared for
// shaping: the caller reports that as unreadable. `bytes` must outlive the
// face; the face must be used and dropped on the calling thread.
std::unique_ptr<ShapingFace> open_shaping_face(std::span<const uint8_t> bytes, uint32_t face_index,
                                               std::span<const AxisSetting> axes);

}  // namespace glyphbase
