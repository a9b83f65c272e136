#include "glyphbase/sfnt/colr.h"

#include <algorithm>

namespace glyphbase {
namespace {

constexpr uint64_t kRecordSize = 6;

// The records [offset, offset + count * 6), cut to those within `table`.
ByteView record_array(const ByteView& table, uint64_t offset, uint64_t count) {
  if (offset == 0 || offset > table.size()) return ByteView();
  count = std::min(count, (table.size() - offset) / kRecordSize);
  return table.sub(offset, count * kRecordSize);
}

// Bisection over records whose first field is a glyph ID.
bool holds_glyph(const ByteView& records, uint16_t glyph) {
  uint64_t lo = 0, hi = records.size() / kRecordSize;
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    uint16_t id = records.u16(mid * kRecordSize);
    if (id == glyph) return true;
    if (id < glyph) lo = mid + 1; else hi = mid;
  }
  return false;
}

}  // namespace

ColrTable::ColrTable(ByteView table) {
  if (!table.contains(0, 14)) return;
  base_glyph_records_ = record_array(table, table.u32(4), table.u16(2));
  if (table.u16(0) >= 1 && table.contains(0, 18)) {
    uint64_t list = table.u32(14);
    if (list != 0 && table.contains(list, 4)) {
      base_glyph_paints_ = record_array(table, list + 4, table.u32(list));
    }
  }
}

bool ColrTable::has_base_glyph(uint16_t glyph) const {
  return holds_glyph(base_glyph_records_, glyph) || holds_glyph(base_glyph_paints_, glyph);
}

}  // namespace glyphbase
