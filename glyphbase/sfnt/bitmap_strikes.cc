/*
 * Finds the embedded bitmap of a glyph that best suits a requested size, from Apple's sbix table
 * or from a CBLC/CBDT or EBLC/EBDT pair. The constructor keeps the tables it can use, and find
 * searches the first source present. Both searches walk the strikes, skip those no better than the
 * best image so far, and replace it only when the new strike really yields an image. In the paired
 * tables, locate turns a glyph into a byte range of the data table and read_image decodes that
 * range. Offsets come from the font, so ranges are checked and a bad one ends in no image.
 */
#include "glyphbase/sfnt/bitmap_strikes.h"

#include <algorithm>

namespace glyphbase {
namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The length check has to come first, because std::equal reads eight bytes through a raw pointer.
bool is_png(const ByteView& data) {
  if (!data.contains(0, 8)) return false;
  return std::equal(kPngSignature, kPngSignature + 8, data.data());
}

// Keeps the better of two strikes for a request: the smallest at least as
// large as it, else the largest. Ties keep the first seen.
bool better_strike(uint16_t candidate, uint16_t best, bool have_best, uint16_t request) {
  // For a request of 32, a strike of 40 beats both 20 and 64: it is large enough, and closer than
  // 64. With only 16 and 24 to choose from, 24 wins. The strict comparisons below make an equal
  // strike lose to the one already held.
  if (!have_best) return true;
  bool candidate_fits = candidate >= request;
  bool best_fits = best >= request;
  if (candidate_fits != best_fits) return candidate_fits;
  return candidate_fits ? candidate < best : candidate > best;
}

// sbix: one glyph's record in a strike, following one "dupe" reference.
std::optional<RasterImage> sbix_glyph(const ByteView& strike, uint16_t num_glyphs, uint16_t glyph,
                                      uint16_t ppem) {
  // The first pass reads the glyph asked for and the second the glyph a "dupe" record names. If
  // that is a "dupe" too, the loop ends without an image, so records that refer to each other
  // can't loop forever.
  for (int hop = 0; hop < 2; ++hop) {
    // Checked on each pass because the second glyph number comes from the font. It also keeps the
    // two offset reads below within the num_glyphs + 1 entries find_sbix has checked.
    if (glyph >= num_glyphs) return std::nullopt;
    uint32_t offset = strike.u32(4 + 4 * uint64_t{glyph});
    uint32_t next = strike.u32(4 + 4 * (uint64_t{glyph} + 1));
    // A record starts with 8 bytes: two 16-bit origin offsets and the type tag. Offsets of 100 and
    // 108 therefore leave no image data, and equal offsets mean the strike lacks the glyph.
    if (next <= offset || next - offset <= 8) return std::nullopt;
    ByteView record = strike.sub(offset, next - offset);
    if (record.empty()) return std::nullopt;
    uint32_t type = record.u32(4);
    ByteView data = record.from(8);
    if (type == make_tag("dupe")) {
      glyph = data.u16(0);
      continue;
    }
    // Records of other types are returned as well, with their data and origin, but width and
    // height are set only for a PNG.
    RasterImage image;
    image.data = data;
    image.x = record.i16(0);
    image.y = record.i16(2);
    image.pixels_per_em = ppem;
    if (type == make_tag("png ") && is_png(data)) {
      image.format = RasterFormat::kPng;
      // The signature takes 8 bytes and the IHDR chunk's length and type 4 each, so the width is
      // at byte 16 and the height at 20.
      image.width = data.u32(16);  // IHDR width and height
      image.height = data.u32(20);
    }
    return image;
  }
  return std::nullopt;
}

// Where an index subtable puts a glyph's data in the data table: offset and,
// when the subtable says it, the length; big metrics for formats 2 and 5.
struct GlyphLocation {
  // Counted from the start of the data table. It is 64 bits wide so that a 32-bit base plus size
  // times index can't wrap before read_image checks the range.
  uint64_t offset = 0;
  uint64_t length = 0;
  ByteView big_metrics;  // 8 bytes, formats 2 and 5 only
  uint16_t image_format = 0;
};

std::optional<GlyphLocation> locate(const ByteView& sub, uint16_t first, uint16_t last,
                                    uint16_t glyph) {
  if (!sub.contains(0, 8) || glyph < first || glyph > last) return std::nullopt;
  uint16_t index_format = sub.u16(0);
  GlyphLocation loc;
  loc.image_format = sub.u16(2);
  uint64_t image_data = sub.u32(4);
  uint64_t i = glyph - first;
  switch (index_format) {
    case 1:
    case 3: {
      // Formats 1 and 3 differ only in the width of their offsets, 32 or 16 bits.
      uint64_t size = index_format == 1 ? 4 : 2;
      // One offset more than there are glyphs, since each image ends where the next begins: glyphs
      // 10 to 12 need four offsets.
      if (!sub.contains(8, (uint64_t{last} - first + 2) * size)) return std::nullopt;
      uint64_t a = size == 4 ? sub.u32(8 + 4 * i) : sub.u16(8 + 2 * i);
      uint64_t b = size == 4 ? sub.u32(8 + 4 * (i + 1)) : sub.u16(8 + 2 * (i + 1));
      if (b <= a) return std::nullopt;
      loc.offset = image_data + a;
      loc.length = b - a;
      return loc;
    }
    case 2: {
      // Covers the 4-byte image size at 8 and the 8 metric bytes at 12, which all glyphs of this
      // subtable share.
      if (!sub.contains(8, 12)) return std::nullopt;
      uint64_t image_size = sub.u32(8);
      if (image_size == 0) return std::nullopt;
      loc.big_metrics = sub.sub(12, 8);
      loc.offset = image_data + image_size * i;
      loc.length = image_size;
      return loc;
    }
    case 4: {
      uint64_t count = sub.u32(8);
      // The pairs of glyph and 16-bit offset are followed by one extra pair, whose offset ends the
      // last image; reading entry k + 1 below depends on it.
      if (!sub.contains(12, (count + 1) * 4)) return std::nullopt;
      std::optional<uint64_t> k = sub.bsearch(12, 4, count, compare_leading_u16(glyph));
      if (!k) return std::nullopt;
      uint64_t a = sub.u16(12 + 4 * *k + 2);
      uint64_t b = sub.u16(12 + 4 * (*k + 1) + 2);
      if (b <= a) return std::nullopt;
      loc.offset = image_data + a;
      loc.length = b - a;
      return loc;
    }
    case 5: {
      // Bytes 8 to 23: the image size, the shared metrics and the glyph count, with the glyph list
      // after them.
      if (!sub.contains(8, 16)) return std::nullopt;
      uint64_t image_size = sub.u32(8);
      uint64_t count = sub.u32(20);
      if (image_size == 0 || !sub.contains(24, count * 2)) return std::nullopt;
      std::optional<uint64_t> k = sub.bsearch(24, 2, count, compare_leading_u16(glyph));
      if (!k) return std::nullopt;
      loc.big_metrics = sub.sub(12, 8);
      // The index is the position in the glyph list, not the distance from first. With glyphs 5, 9
      // and 20 listed, glyph 9 is the second image, one image_size past the base.
      loc.offset = image_data + image_size * *k;
      loc.length = image_size;
      return loc;
    }
    default:
      return std::nullopt;
  }
}

// The image at `loc` in the data table: PNG formats 17, 18, 19 with their
// metrics; every other format is reported as kOther.
std::optional<RasterImage> read_image(const ByteView& data_table, const GlyphLocation& loc,
                                      uint16_t ppem) {
  ByteView glyph = data_table.sub(loc.offset, loc.length);
  if (glyph.empty()) return std::nullopt;
  RasterImage image;
  image.pixels_per_em = ppem;
  ByteView metrics;  // height, width, bearingX, bearingY (first 4 bytes of either size)
  // Number of metric bytes in front of the PNG's 4-byte length. It stays 0 for format 19, whose
  // metrics come from the index subtable.
  uint64_t header = 0;
  switch (loc.image_format) {
    case 17:
      metrics = glyph.sub(0, 5);
      header = 5;
      break;
    case 18:
      metrics = glyph.sub(0, 8);
      header = 8;
      break;
    case 19:
      metrics = loc.big_metrics;
      break;
    default:
      image.data = glyph;
      return image;
  }
  // Also turns away format 19 reached through an index format without shared metrics, as
  // big_metrics is empty then.
  if (metrics.empty() || !glyph.contains(header, 4)) return std::nullopt;
  // The PNG follows its length field, so in format 17 it starts at byte 9.
  ByteView png = glyph.sub(header + 4, glyph.u32(header));
  if (!is_png(png)) return std::nullopt;
  image.format = RasterFormat::kPng;
  image.data = png;
  image.height = metrics.u8(0);
  image.width = metrics.u8(1);
  image.x = static_cast<int8_t>(metrics.u8(2));
  // The bearing gives the top edge above the baseline, and taking off the height gives the bottom
  // edge: a bearing of 101 and a height of 128 make y -27. The cast keeps the subtraction signed.
  image.y = static_cast<int8_t>(metrics.u8(3)) - static_cast<int32_t>(image.height);
  return image;
}

}  // namespace

// A location table is kept only together with its data table, and each header must have 8 bytes
// because the strike count is read from byte 4. An empty view marks a source as absent.
BitmapStrikes::BitmapStrikes(const SfntFace& face) : num_glyphs_(face.num_glyphs()) {
  if (auto sbix = face.table(make_tag("sbix")); sbix && sbix->contains(0, 8)) sbix_ = *sbix;
  auto cblc = face.table(make_tag("CBLC"));
  auto cbdt = face.table(make_tag("CBDT"));
  if (cblc && cbdt && cblc->contains(0, 8)) {
    cblc_ = *cblc;
    cbdt_ = *cbdt;
  }
  auto eblc = face.table(make_tag("EBLC"));
  auto ebdt = face.table(make_tag("EBDT"));
  if (eblc && ebdt && eblc->contains(0, 8)) {
    eblc_ = *eblc;
    ebdt_ = *ebdt;
  }
}

// The first source present decides. If sbix exists but has no image for the glyph, the other
// tables aren't tried.
std::optional<RasterImage> BitmapStrikes::find(uint16_t glyph, uint16_t ppem) const {
  if (glyph >= num_glyphs_) return std::nullopt;
  if (!sbix_.empty()) return find_sbix(glyph, ppem);
  if (!cblc_.empty()) return find_bitmap_location(cblc_, cbdt_, glyph, ppem);
  if (!eblc_.empty()) return find_bitmap_location(eblc_, ebdt_, glyph, ppem);
  return std::nullopt;
}

std::optional<RasterImage> BitmapStrikes::find_sbix(uint16_t glyph, uint16_t ppem) const {
  // The count comes from the font, so the cap limits the work for one lookup.
  uint32_t count = std::min(sbix_.u32(4), kMaxStrikes);
  std::optional<RasterImage> best;
  for (uint32_t i = 0; i < count; ++i) {
    if (!sbix_.contains(8 + 4 * uint64_t{i}, 4)) break;
    ByteView strike = sbix_.from(sbix_.u32(8 + 4 * uint64_t{i}));
    // ppem, ppi, then numGlyphs + 1 offsets.
    if (!strike.contains(0, 4 + 4 * (uint64_t{num_glyphs_} + 1))) continue;
    uint16_t strike_ppem = strike.u16(0);
    if (best && !better_strike(strike_ppem, best->pixels_per_em, true, ppem)) continue;
    // A strike without this glyph leaves best as it was, so for a request of 32 a strike of 64
    // that has the glyph is chosen over one of 32 that doesn't.
    if (auto image = sbix_glyph(strike, num_glyphs_, glyph, strike_ppem)) best = image;
  }
  return best;
}

std::optional<RasterImage> BitmapStrikes::find_bitmap_location(const ByteView& loc_table,
                                                               const ByteView& data_table,
                                                               uint16_t glyph,
                                                               uint16_t ppem) const {
  uint32_t count = std::min(loc_table.u32(4), kMaxStrikes);
  std::optional<RasterImage> best;
  for (uint32_t i = 0; i < count; ++i) {
    // Each strike is described by a 48-byte record after the 8-byte header. Bytes 40 and 42 hold
    // its first and last glyph, which rules out most strikes without opening their subtables.
    ByteView size = loc_table.sub(8 + 48 * uint64_t{i}, 48);
    if (size.empty()) break;
    uint16_t strike_ppem = size.u8(45);  // ppemY
    if (glyph < size.u16(40) || glyph > size.u16(42)) continue;
    if (best && !better_strike(strike_ppem, best->pixels_per_em, true, ppem)) continue;
    // The subtable array is placed from the start of the location table, but the subtable offsets
    // in it count from the array's own start.
    ByteView array = loc_table.from(size.u32(0));
    uint32_t subtables = std::min(size.u32(8), kMaxIndexSubtables);
    for (uint32_t j = 0; j < subtables; ++j) {
      if (!array.contains(8 * uint64_t{j}, 8)) break;
      uint16_t first = array.u16(8 * uint64_t{j});
      uint16_t last = array.u16(8 * uint64_t{j} + 2);
      if (glyph < first || glyph > last) continue;
      ByteView sub = array.from(array.u32(8 * uint64_t{j} + 4));
      std::optional<GlyphLocation> where = locate(sub, first, last, glyph);
      // The first range that holds the glyph settles this strike, whether or not it gives an
      // image. Both breaks leave only the inner loop, so the next strike is still tried.
      if (!where) break;
      if (auto image = read_image(data_table, *where, strike_ppem)) best = image;
      break;
    }
  }
  return best;
}

}  // namespace glyphbase
