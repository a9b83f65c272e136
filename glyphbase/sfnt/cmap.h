// The cmap table: its subtables in table order, how many code points each
// Unicode subtable maps, the ranges of codes a subtable enumerates, and the
// glyph of a character. Each format has one reader of its own (cmap.cc) that
// checks, looks up and walks its layout.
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
#include <type_traits>
#include <vector>

#include "glyphbase/sfnt/byte_view.h"

namespace glyphbase {

// An inclusive range of code points.
struct CodePointRange {
  uint32_t first = 0;
  uint32_t last = 0;
};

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

  // The ranges of codes the subtable enumerates, for walking every character
  // it maps: format 0 codes 0..255; format 2 each single-byte code in the
  // first-code range of subheader 0 and, for the other high bytes, entryCount
  // codes from (high byte << 8) + firstCode up to 0xFFFF; format 4 every
  // segment before the final 0xFFFF one whose end is not below its start;
  // formats 6 and 10 entryCount codes from firstCode (within 16, resp. 32
  // bits); formats 12 and 13 every group whose start is not above its end;
  // formats 8 and 14 none. Ranges come in table order and may overlap; their
  // ends may lie beyond Unicode (callers clamp them). One range per segment or
  // group: bounded by the subtable's own arrays.
  std::vector<CodePointRange> code_point_ranges() const;

  // Calls fn(char32_t code_point, uint16_t glyph) -> bool for every code point
  // that code_point_count() counts, in that order (ascending in practice),
  // with the glyph glyph_index() gives it (possibly 0); fn returns false to
  // stop. A group may span 2^32 code points: callers bound the visits.
  template <class Fn>
  void for_each_mapping(Fn&& fn) const {
    visit_mappings([](void* context, char32_t cp, uint16_t glyph) {
      return (*static_cast<std::remove_reference_t<Fn>*>(context))(cp, glyph);
    }, const_cast<void*>(static_cast<const void*>(&fn)));
  }

 private:
  using Visit = bool (*)(void* context, char32_t code_point, uint16_t glyph);
  void visit_mappings(Visit visit, void* context) const;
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
