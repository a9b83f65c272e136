#include "glyphbase/sfnt/cmap.h"

#include <algorithm>

namespace glyphbase {
namespace {

constexpr uint64_t kFormat2Header = 6 + 256 * 2;   // header and subHeaderKeys
constexpr uint64_t kFormat8Header = 12 + 8192 + 4;  // header, is32, numGroups

uint32_t saturate32(uint64_t value) {
  return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

// Format 2: the subheader index a high byte selects.
uint32_t format2_subheader(const ByteView& data, uint32_t high_byte) {
  return data.u16(6 + 2 * high_byte) / 8u;
}

// Whether the header and the arrays that `data`'s counts declare lie within it.
bool is_readable(uint16_t format, const ByteView& data) {
  switch (format) {
    case 0:
      return data.contains(0, 6 + 256);
    case 2: {
      if (!data.contains(0, kFormat2Header)) return false;
      uint32_t last = 0;
      for (uint32_t b = 0; b < 256; ++b) last = std::max(last, format2_subheader(data, b));
      return data.contains(kFormat2Header, (uint64_t{last} + 1) * 8);
    }
    case 4: {
      if (!data.contains(0, 14)) return false;
      uint64_t seg_count = data.u16(6) / 2u;
      return data.contains(0, 16 + 8 * seg_count);
    }
    case 6:
      return data.contains(0, 10) && data.contains(10, uint64_t{data.u16(8)} * 2);
    case 8:
      return data.contains(0, kFormat8Header) &&
             data.contains(kFormat8Header, uint64_t{data.u32(kFormat8Header - 4)} * 12);
    case 10:
      return data.contains(0, 20) && data.contains(20, uint64_t{data.u32(16)} * 2);
    case 12:
    case 13:
      return data.contains(0, 16) && data.contains(16, uint64_t{data.u32(12)} * 12);
    case 14:
      return data.contains(0, 10) && data.contains(10, uint64_t{data.u32(6)} * 11);
    default:
      return false;
  }
}

uint16_t format2_glyph(const ByteView& data, char32_t cp) {
  if (cp > 0xFFFF) return 0;
  uint32_t high = cp >> 8;
  uint32_t low = cp & 0xFF;
  uint32_t sub = format2_subheader(data, cp < 0x100 ? cp : high);
  // A byte below 0x100 is a character of its own only through subheader 0; a
  // two-byte code needs a high byte that selects another subheader.
  if (cp < 0x100 ? sub != 0 : sub == 0) return 0;
  uint64_t header = kFormat2Header + uint64_t{sub} * 8;
  uint32_t first = data.u16(header);
  uint32_t count = data.u16(header + 2);
  int16_t delta = data.i16(header + 4);
  uint32_t range_offset = data.u16(header + 6);
  if (low < first || low - first >= count) return 0;
  uint16_t glyph = data.u16(header + 6 + range_offset + 2 * uint64_t{low - first});
  return glyph == 0 ? 0 : static_cast<uint16_t>(glyph + delta);
}

uint32_t format2_count(const ByteView& data) {
  uint64_t total = 0;
  uint32_t single_first = data.u16(kFormat2Header);
  uint32_t single_count = data.u16(kFormat2Header + 2);
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t sub = format2_subheader(data, b);
    if (sub == 0) {
      if (b >= single_first && b < single_first + single_count) ++total;
      continue;
    }
    uint64_t header = kFormat2Header + uint64_t{sub} * 8;
    uint32_t start = (b << 8) + data.u16(header);
    if (start <= 0xFFFF) total += std::min<uint32_t>(data.u16(header + 2), 0x10000 - start);
  }
  return saturate32(total);
}

uint16_t format4_glyph(const ByteView& data, char32_t cp) {
  if (cp > 0xFFFF) return 0;
  uint64_t seg_count = data.u16(6) / 2u;
  uint64_t end_codes = 14;
  uint64_t start_codes = 16 + 2 * seg_count;
  uint64_t deltas = 16 + 4 * seg_count;
  uint64_t range_offsets = 16 + 6 * seg_count;
  // First segment whose end is not below the code (segments are sorted).
  uint64_t lo = 0, hi = seg_count;
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (data.u16(end_codes + 2 * mid) < cp) lo = mid + 1; else hi = mid;
  }
  if (lo == seg_count) return 0;
  uint32_t start = data.u16(start_codes + 2 * lo);
  if (start > cp) return 0;
  uint16_t delta = data.u16(deltas + 2 * lo);
  uint32_t range_offset = data.u16(range_offsets + 2 * lo);
  if (range_offset == 0) return static_cast<uint16_t>(cp + delta);
  uint16_t glyph = data.u16(range_offsets + 2 * lo + range_offset + 2 * uint64_t{cp - start});
  return glyph == 0 ? 0 : static_cast<uint16_t>(glyph + delta);
}

uint32_t format4_count(const ByteView& data) {
  uint64_t seg_count = data.u16(6) / 2u;
  uint64_t total = 0;
  for (uint64_t i = 0; i < seg_count; ++i) {
    uint32_t end = data.u16(14 + 2 * i);
    uint32_t start = data.u16(16 + 2 * seg_count + 2 * i);
    if (start == 0xFFFF && end == 0xFFFF) break;
    if (end >= start) total += end - start + 1;
  }
  return saturate32(total);
}

// Formats 12 and 13: groups sorted by code point, 12 bytes each.
uint16_t segmented_glyph(const ByteView& data, uint16_t format, char32_t cp) {
  uint64_t count = data.u32(12);
  uint64_t lo = 0, hi = count;
  while (lo < hi) {
    uint64_t mid = lo + (hi - lo) / 2;
    if (data.u32(16 + 12 * mid + 4) < cp) lo = mid + 1; else hi = mid;
  }
  if (lo == count) return 0;
  uint64_t group = 16 + 12 * lo;
  uint32_t start = data.u32(group);
  if (start > cp) return 0;
  uint64_t glyph = data.u32(group + 8);
  if (format == 12) glyph += cp - start;
  return glyph > 0xFFFF ? 0 : static_cast<uint16_t>(glyph);
}

uint32_t segmented_count(const ByteView& data) {
  uint64_t count = data.u32(12);
  uint64_t total = 0;
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t start = data.u32(16 + 12 * i);
    uint32_t end = data.u32(16 + 12 * i + 4);
    if (start <= end) total += uint64_t{end} - start + 1;
  }
  return saturate32(total);
}

}  // namespace

bool CmapSubtable::is_unicode() const {
  if (platformID == 0) return true;
  if (platformID != 3) return false;
  return encodingID == 1 || (encodingID == 10 && (format == 12 || format == 13));
}

uint32_t CmapSubtable::code_point_count() const {
  switch (format) {
    case 0: {
      uint32_t total = 0;
      for (uint32_t i = 0; i < 256; ++i) total += data.u8(6 + i) != 0;
      return total;
    }
    case 2:
      return format2_count(data);
    case 4:
      return format4_count(data);
    case 6:
      return std::min<uint32_t>(data.u16(8), 0x10000 - data.u16(6));
    case 10:
      return saturate32(std::min<uint64_t>(data.u32(16), (uint64_t{1} << 32) - data.u32(12)));
    case 12:
    case 13:
      return segmented_count(data);
    default:
      return 0;
  }
}

uint16_t CmapSubtable::glyph_index(char32_t cp) const {
  switch (format) {
    case 0:
      return cp < 256 ? data.u8(6 + cp) : 0;
    case 2:
      return format2_glyph(data, cp);
    case 4:
      return format4_glyph(data, cp);
    case 6: {
      uint32_t first = data.u16(6);
      if (cp < first || cp - first >= data.u16(8)) return 0;
      return data.u16(10 + 2 * uint64_t{cp - first});
    }
    case 10: {
      uint32_t first = data.u32(12);
      if (cp < first || cp - first >= data.u32(16)) return 0;
      return data.u16(20 + 2 * uint64_t{cp - first});
    }
    case 12:
    case 13:
      return segmented_glyph(data, format, cp);
    default:
      return 0;
  }
}

Cmap::Cmap(ByteView table) {
  uint32_t records = std::min<uint32_t>(table.u16(2), kMaxSubtables);
  for (uint32_t i = 0; i < records; ++i) {
    uint64_t record = 4 + 8 * uint64_t{i};
    if (!table.contains(record, 8)) return;
    uint32_t offset = table.u32(record + 4);
    if (!table.contains(offset, 2)) return;
    CmapSubtable& sub = subtables_[count_];
    sub.platformID = table.u16(record);
    sub.encodingID = table.u16(record + 2);
    sub.data = table.from(offset);
    sub.format = sub.data.u16(0);
    if (!is_readable(sub.format, sub.data)) {
      sub = CmapSubtable();
      return;
    }
    ++count_;
  }
}

uint32_t Cmap::unicode_char_count() const {
  uint32_t best = 0;
  for (size_t i = 0; i < count_; ++i) {
    const CmapSubtable& sub = subtables_[i];
    if (!sub.is_unicode()) continue;
    // Several records often share one subtable: count it once.
    bool seen = false;
    for (size_t j = 0; j < i && !seen; ++j) {
      seen = subtables_[j].data.data() == sub.data.data() && subtables_[j].is_unicode();
    }
    if (!seen) best = std::max(best, sub.code_point_count());
  }
  return best;
}

uint16_t Cmap::glyph_index(char32_t code_point) const {
  for (size_t i = 0; i < count_; ++i) {
    const CmapSubtable& sub = subtables_[i];
    if (!sub.is_unicode()) continue;
    if (uint16_t glyph = sub.glyph_index(code_point)) return glyph;
  }
  return 0;
}

}  // namespace glyphbase
