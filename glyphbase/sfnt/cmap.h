// The cmap table: its subtables in table order, how many code points each
// Unicode subtable maps, and the glyph of a character.
//
// A subtable is readable when its offset lies within the cmap table, its
// format is 0, 2, 4, 6, 8, 10, 12, 13 or 14, and its header and the arrays its
// counts declare lie within the cmap table (the subtable's own length field is
// not trusted). Subtables are visited in table order up to the first one that
// cannot be read; at most kMaxSubtables encoding records are visited, which
// bounds the work a hostile table can ask for (real fonts carry a handful).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "glyphbase/sfnt/byte_view.h"

namespace glyphbase {

struct CmapSubtable {
  uint16_t platformID = 0;
  uint16_t encodingID = 0;
  uint16_t format = 0;
  ByteView data;  // from the subtable's start to the end of the cmap table

  // Platform 0 (any encoding), platform 3 encoding 1, and platform 3
  // encoding 10 in format 12 or 13. The Windows symbol encoding (3, 0) is not.
  bool is_unicode() const;

  // The number of code points the subtable enumerates, saturating at
  // UINT32_MAX. Format 0: entries with a glyph other than 0. Format 2: for the
  // single-byte subheader, each high byte within its first-code range; for the
  // other high bytes, entryCount codes from (high byte << 8) + firstCode,
  // stopping past 0xFFFF. Format 4: every code of every segment before the
  // final 0xFFFF segment whose end is not below its start, whatever it maps to.
  // Formats 6 and 10: entryCount codes from firstCode within the 16-bit,
  // resp. 32-bit range. Formats 12 and 13: end - start + 1 for every group
  // whose start is not above its end. Formats 8 and 14: none.
  uint32_t code_point_count() const;

  // The glyph this subtable gives `code_point`, 0 when it gives none. Formats
  // 8 and 14 map nothing here.
  uint16_t glyph_index(char32_t code_point) const;
};

class Cmap {
 public:
  static constexpr size_t kMaxSubtables = 64;

  Cmap() = default;
  // Reads the encoding records of a cmap table; an empty view gives no subtable.
  explicit Cmap(ByteView table);

  // The readable subtables in table order, up to the first unreadable one.
  std::span<const CmapSubtable> subtables() const { return {subtables_.data(), count_}; }

  // The largest code_point_count() over the Unicode subtables; 0 without one.
  uint32_t unicode_char_count() const;

  // The glyph from the first Unicode subtable that maps `code_point` to a glyph
  // other than 0; 0 when none does.
  uint16_t glyph_index(char32_t code_point) const;

 private:
  std::array<CmapSubtable, kMaxSubtables> subtables_{};
  size_t count_ = 0;
};

}  // namespace glyphbase
