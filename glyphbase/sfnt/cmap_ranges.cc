/*
 * Lists the codes one cmap subtable enumerates by reading only the fields that say which codes
 * exist. Glyph values are not consulted, so a range can hold codes that map to glyph 0. The format
 * picks the layout, and each case appends inclusive ranges to one vector in table order, without
 * sorting or merging.
 */
#include "glyphbase/sfnt/cmap_ranges.h"

#include <algorithm>

namespace glyphbase {

std::vector<CodePointRange> cmap_code_point_ranges(const CmapSubtable& sub) {
  const ByteView& data = sub.data;
  std::vector<CodePointRange> ranges;
  switch (sub.format) {
    case 0:
      ranges.push_back({0, 255});
      break;
    case 2: {
      constexpr uint64_t kHeader = 6 + 256 * 2;
      uint32_t single_first = data.u16(kHeader);
      uint32_t single_count = data.u16(kHeader + 2);
      for (uint32_t b = 0; b < 256; ++b) {
        // A key holds the subheader's index times 8: key 16 selects subheader 2, whose 8 bytes
        // start at 518 + 16 = 534.
        uint32_t sub_header = data.u16(6 + 2 * b) / 8u;
        if (sub_header == 0) {
          if (b >= single_first && b < single_first + single_count) ranges.push_back({b, b});
          continue;
        }
        uint64_t header = kHeader + uint64_t{sub_header} * 8;
        uint32_t start = (b << 8) + data.u16(header);
        uint32_t count = data.u16(header + 2);
        if (start <= 0xFFFF && count > 0) {
          // Start 0xFFF0 with count 0x20 would end at 0x1000F and is cut to 0xFFFF.
          ranges.push_back({start, std::min<uint32_t>(start + count - 1, 0xFFFF)});
        }
      }
      break;
    }
    case 4: {
      uint64_t seg_count = data.u16(6) / 2u;
      for (uint64_t i = 0; i < seg_count; ++i) {
        uint32_t end = data.u16(14 + 2 * i);
        // Two padding bytes separate the end codes from the start codes.
        uint32_t start = data.u16(16 + 2 * seg_count + 2 * i);
        if (start == 0xFFFF && end == 0xFFFF) break;
        if (end >= start) ranges.push_back({start, end});
      }
      break;
    }
    case 6: {
      uint32_t first = data.u16(6);
      uint32_t count = data.u16(8);
      if (count > 0) ranges.push_back({first, std::min<uint32_t>(first + count - 1, 0xFFFF)});
      break;
    }
    case 10: {
      uint64_t first = data.u32(12);
      uint64_t count = data.u32(16);
      if (count > 0) {
        ranges.push_back({static_cast<uint32_t>(first),
                          static_cast<uint32_t>(std::min<uint64_t>(first + count - 1, UINT32_MAX))});
      }
      break;
    }
    case 12:
    case 13: {
      uint64_t count = data.u32(12);
      // Caps only the initial allocation; a longer list still grows as ranges are added.
      ranges.reserve(std::min<uint64_t>(count, 1 << 16));
      for (uint64_t i = 0; i < count; ++i) {
        uint32_t start = data.u32(16 + 12 * i);
        uint32_t end = data.u32(16 + 12 * i + 4);
        if (start <= end) ranges.push_back({start, end});
      }
      break;
    }
    default:
      break;
  }
  return ranges;
}

}  // namespace glyphbase
