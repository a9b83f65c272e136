// Bitmap strikes of a face: the sbix table and the CBLC/CBDT (and EBLC/EBDT)
// pair, read with bounds checks. FreeType loads such bitmaps but does not say
// in which image format a strike stores them, and only PNG strikes are drawn.
//
// Strike choice for a requested pixels-per-em: among the strikes of the first
// table (sbix, then CBLC, then EBLC) that hold an image for the glyph, the
// smallest strike at least as large as the request, else the largest one.
// Counts from the file are capped (kMaxStrikes strikes, kMaxIndexSubtables
// index subtables per strike) and checked against the bytes that hold them.
#pragma once

#include <cstdint>
#include <optional>

#include "glyphbase/sfnt/byte_view.h"
#include "glyphbase/sfnt/sfnt_reader.h"

namespace glyphbase {

enum class RasterFormat : uint8_t {
  kPng,    // sbix "png ", CBDT formats 17, 18, 19
  kOther,  // every other sbix graphic type and EBDT/CBDT bitmap format
};

// One glyph's image in a strike. Offsets in pixels of the strike, y upwards:
// the image's bottom-left corner lies at (x, y) from the glyph origin.
struct RasterImage {
  RasterFormat format = RasterFormat::kOther;
  ByteView data;            // the image bytes (a PNG for kPng)
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;       // declared size; for sbix PNGs the PNG header's
  uint32_t height = 0;
  uint16_t pixels_per_em = 0;  // of the strike
};

// Views into a face's bitmap tables; the face's bytes must outlive it. Cheap
// to copy; const and thread-safe.
class BitmapStrikes {
 public:
  static constexpr uint32_t kMaxStrikes = 256;
  static constexpr uint32_t kMaxIndexSubtables = 4096;

  BitmapStrikes() = default;
  explicit BitmapStrikes(const SfntFace& face);

  // True when the face has an sbix, CBLC/CBDT or EBLC/EBDT table pair to read.
  bool any() const { return !sbix_.empty() || !cblc_.empty() || !eblc_.empty(); }

  // The glyph's image in the strike chosen for `pixels_per_em` (rule above);
  // none when no strike holds one.
  std::optional<RasterImage> find(uint16_t glyph, uint16_t pixels_per_em) const;

 private:
  std::optional<RasterImage> find_sbix(uint16_t glyph, uint16_t ppem) const;
  std::optional<RasterImage> find_bitmap_location(const ByteView& loc, const ByteView& data,
                                                  uint16_t glyph, uint16_t ppem) const;

  ByteView sbix_;
  ByteView cblc_, cbdt_;
  ByteView eblc_, ebdt_;
  uint16_t num_glyphs_ = 0;
};

}  // namespace glyphbase
