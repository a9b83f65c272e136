/*
 * Joins two views of one font: SfntFace for raw tables and a FreeType face for outlines, advances
 * and variations. A GlyphFace either owns its FreeType face or borrows one, and its methods work
 * through the same raw pointer in both cases. Outline calls load into the face's single glyph
 * slot, so each load replaces the previous outline.
 */
#include "glyphbase/render/glyph_face.h"

#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "glyphbase/render/freetype.h"
#include "glyphbase/render/outline_draw.h"

namespace glyphbase {

// Both parsers must accept the font. FreeType reads from the bytes without copying, so they must
// outlive the result.
std::optional<GlyphFace> GlyphFace::open(std::span<const uint8_t> bytes, uint32_t face_index) {
  Result<SfntFace> sfnt = SfntFace::open(bytes, face_index);
  if (!sfnt) return std::nullopt;
  FtFacePtr ft = open_ft_face(bytes, face_index);
  if (!ft) return std::nullopt;
  // Fetched before the move, since ft is null once its ownership has passed on.
  FT_Face raw = ft.get();
  return GlyphFace(std::move(*sfnt), std::move(ft), raw);
}

// The null owner means nothing is freed here, so the caller must keep the FreeType face alive.
GlyphFace GlyphFace::borrow(const SfntFace& sfnt, FT_Face ft) {
  return GlyphFace(sfnt, nullptr, ft);
}

// The strikes are built from the member sfnt_, because the parameter has already been moved from.
GlyphFace::GlyphFace(SfntFace sfnt, FtFacePtr owned, FT_Face ft)
    : sfnt_(std::move(sfnt)), owned_(std::move(owned)), ft_(ft), strikes_(sfnt_) {
  has_bitmap_tables_ = sfnt_.table(make_tag("CBDT")).has_value() ||
                       sfnt_.table(make_tag("sbix")).has_value() ||
                       sfnt_.table(make_tag("EBDT")).has_value();
  std::optional<ByteView> colr = sfnt_.table(make_tag("COLR"));
  has_colr_ = colr.has_value();
  if (colr) colr_ = ColrPaintTable(*colr);
  if (std::optional<ByteView> cpal = sfnt_.table(make_tag("CPAL"))) palette_ = CpalPalette(*cpal);
}

// The head table's value: FreeType reports 0 for a face without outlines.
uint16_t GlyphFace::units_per_em() const { return sfnt_.units_per_em() == 0 ? 1 : sfnt_.units_per_em(); }

// FreeType's values (variations applied) for a scalable face; a bitmap-only
// face gets 0 from it, so hhea is read instead.
int32_t GlyphFace::ascender() const {
  if (FT_IS_SCALABLE(ft_)) return ft_->ascender;
  return sfnt_.table(make_tag("hhea")).value_or(ByteView()).i16(4);
}

int32_t GlyphFace::descender() const {
  if (FT_IS_SCALABLE(ft_)) return ft_->descender;
  return sfnt_.table(make_tag("hhea")).value_or(ByteView()).i16(6);
}

uint32_t GlyphFace::num_glyphs() const {
  return ft_->num_glyphs < 0 ? 0 : static_cast<uint32_t>(ft_->num_glyphs);
}

void GlyphFace::set_variations(std::span<const AxisSetting> axes) {
  if (!FT_HAS_MULTIPLE_MASTERS(ft_)) return;
  FT_MM_Var* mm = nullptr;
  if (FT_Get_MM_Var(ft_, &mm) != 0 || !mm) return;
  std::vector<FT_Fixed> coords(mm->num_axis);
  bool changed = false;
  // Starts from the current coordinates, so axes that are not named keep their values.
  if (FT_Get_Var_Design_Coordinates(ft_, mm->num_axis, coords.data()) == 0) {
    for (const AxisSetting& setting : axes) {
      if (setting.tag.size() != 4 || std::isnan(setting.value)) continue;
      uint32_t tag = make_tag(setting.tag);
      for (FT_UInt i = 0; i < mm->num_axis; ++i) {
        const FT_Var_Axis& axis = mm->axis[i];
        if (axis.tag != tag) continue;
        // Axis limits are 16.16 fixed point: 700 becomes 45,875,200, and 1000 on an axis ending at
        // 900 is held to 58,982,400. When a tag is repeated in the settings, the last one wins.
        double fixed = std::clamp(static_cast<double>(setting.value) * 65536.0,
                                  static_cast<double>(axis.minimum),
                                  static_cast<double>(axis.maximum));
        coords[i] = static_cast<FT_Fixed>(std::lround(fixed));
        changed = true;
      }
    }
    if (changed) FT_Set_Var_Design_Coordinates(ft_, mm->num_axis, coords.data());
  }
  // Runs whether or not the coordinates could be read, and needs the library the face was opened
  // in, so call this on the face's own thread.
  FT_Done_MM_Var(thread_ft_library(), mm);
}

// Loads unhinted font units, so callers do the scaling. Glyphs without contours, such as a space,
// return false.
bool GlyphFace::load_outline(uint16_t glyph) const {
  if (glyph >= num_glyphs()) return false;
  constexpr FT_Int32 kFlags = FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING |
                              FT_LOAD_IGNORE_TRANSFORM;
  if (FT_Load_Glyph(ft_, glyph, kFlags) != 0) return false;
  const FT_GlyphSlot slot = ft_->glyph;
  return slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_contours > 0 &&
         slot->outline.n_points > 0;
}

bool GlyphFace::outline(uint16_t glyph, OutlineReceiver& receiver) const {
  if (!load_outline(glyph)) return false;
  return walk_ft_outline(ft_->glyph->outline, receiver);
}

// Points into the glyph slot, so the outline must be used before the next load on this face.
const FT_Outline* GlyphFace::slot_outline(uint16_t glyph) const {
  return load_outline(glyph) ? &ft_->glyph->outline : nullptr;
}

int32_t GlyphFace::advance(uint16_t glyph) const {
  if (glyph >= num_glyphs()) return 0;
  FT_Fixed advance = 0;
  if (FT_Get_Advance(ft_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &advance) != 0) {
    return 0;
  }
  // With FT_LOAD_NO_SCALE the advance is in plain font units, not 16.16, so no shift is needed.
  return static_cast<int32_t>(advance);
}

}  // namespace glyphbase
