/*
 * Opens a face for this one call, turns its advance and vertical metrics into a pen position in
 * pixels, lets draw_glyph paint at that position and encodes the surface as PNG. Face and surface
 * are owned by locals, so each early return releases them.
 */
#include "glyphbase/render/glyph_preview.h"

#include "glyphbase/render/glyph_draw.h"
#include "glyphbase/render/glyph_face.h"
#include "glyphbase/render/png_writer.h"

namespace glyphbase {

RenderResult<PreviewImage> render_glyph(std::span<const uint8_t> bytes, uint32_t face_index,
                                        uint16_t glyph, uint32_t cell, uint32_t color,
                                        PaintBudget* budget) {
  std::optional<GlyphFace> face = GlyphFace::open(bytes, face_index);
  if (!face) return RenderError::unreadable();
  CairoSurfacePtr image = make_image_surface(cell, cell);
  if (!image) return RenderError::empty();

  float c = static_cast<float>(cell);
  float em = 0.62f * c;
  float k = em / static_cast<float>(face->units_per_em());
  float advance = static_cast<float>(face->advance(glyph));
  float x = (c - advance * k) * 0.5f;
  float ascender = static_cast<float>(face->ascender());
  float descender = static_cast<float>(face->descender());
  // y grows downward: the first term is the top of the centred band, the second steps down to the
  // baseline. With cell 100, 1000 units per em and metrics 800 and -200, that is 19 + 49.6 = 68.6.
  float y = (c - (ascender - descender) * k) * 0.5f + ascender * k;

  draw_glyph(*face, image.get(), glyph, x, y, em, color, nullptr, budget);

  Result<std::vector<uint8_t>> png = encode_png(image.get());
  if (!png) return RenderError::encode(png.message());
  return PreviewImage{std::move(*png), 0, cell, cell};
}

}  // namespace glyphbase
