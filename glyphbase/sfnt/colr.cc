/*
 * Cuts the two base glyph arrays of a COLR table down to whole 6-byte records at construction, so
 * a colour glyph query is just two bisections.
 */
#include "glyphbase/sfnt/colr.h"

#include <algorithm>

namespace glyphbase {
namespace {

constexpr uint64_t kRecordSize = 6;

// The records [offset, offset + count * 6), cut to those within `table`.
ByteView record_array(const ByteView& table, uint64_t offset, uint64_t count) {
  // Offset 0 means no array; the size test keeps the subtraction below from wrapping.
  if (offset == 0 || offset > table.size()) return ByteView();
  count = std::min(count, (table.size() - offset) / kRecordSize);
  return table.sub(offset, count * kRecordSize);
}

bool holds_glyph(const ByteView& records, uint16_t glyph) {
  return records.bsearch(0, kRecordSize, records.size() / kRecordSize, compare_leading_u16(glyph))
      .has_value();
}

}  // namespace

ColrTable::ColrTable(ByteView table) {
  if (!table.contains(0, 14)) return;
  base_glyph_records_ = record_array(table, table.u32(4), table.u16(2));
  if (table.u16(0) >= 1 && table.contains(0, 18)) {
    uint64_t list = table.u32(14);
    // The version 1 list opens with a 4-byte record count, so its records start at list + 4.
    if (list != 0 && table.contains(list, 4)) {
      base_glyph_paints_ = record_array(table, list + 4, table.u32(list));
    }
  }
}

bool ColrTable::has_base_glyph(uint16_t glyph) const {
  return holds_glyph(base_glyph_records_, glyph) || holds_glyph(base_glyph_paints_, glyph);
}

}  // namespace glyphbase
