#include "glyphbase/sfnt/cmap.h"

#include <algorithm>
#include <optional>

namespace glyphbase {
namespace {

uint32_t saturate32(uint64_t value) {
  return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

// One reader per subtable format. Each holds the subtable's bytes (from its
// start to the end of the cmap table) and answers five questions:
//   is_readable()           its header and the arrays its counts declare lie
//                           within the bytes (the subtable's own length field
//                           is not trusted); the other members expect a
//                           readable subtable, and on any other still read
//                           nothing outside the bytes;
//   glyph_index(cp)         the glyph it gives cp, 0 for none;
//   for_each_range(fn)      fn(first, last) -> bool for each inclusive range of
//                           codes it enumerates, in table order; false stops;
//   for_each_mapping(fn)    fn(cp, glyph) -> bool for each code it enumerates
//                           with the glyph glyph_index gives it; false stops;
//   code_point_count()      the number of those codes, saturating.
// Formats 8 and 14 are readable but map nothing here.

// The number of codes in a format's ranges, saturating at UINT32_MAX.
template <class Format>
uint32_t codes_in_ranges(const Format& format) {
  uint64_t total = 0;
  format.for_each_range([&total](uint64_t first, uint64_t last) {
    total += last - first + 1;
    return true;
  });
  return saturate32(total);
}

// Format 0: byte encoding table, glyphIdArray[256] of bytes at 6.
struct CmapFormat0 {
  ByteView data;

  uint16_t glyphId(uint32_t code) const { return data.u8(6 + code); }

  bool is_readable() const { return data.contains(0, 6 + 256); }
  uint16_t glyph_index(char32_t cp) const { return cp < 256 ? glyphId(cp) : 0; }
  // Every byte, although only the codes of glyphs other than 0 are
  // enumerated: a walk of the range meets the unmapped codes as glyph 0.
  template <class Fn>
  bool for_each_range(Fn&& fn) const { return fn(0, 255); }
  template <class Fn>
  bool for_each_mapping(Fn&& fn) const {
    for (uint32_t cp = 0; cp < 256; ++cp) {
      if (glyphId(cp) != 0 && !fn(cp, glyphId(cp))) return false;
    }
    return true;
  }
  uint32_t code_point_count() const {
    uint32_t total = 0;
    for (uint32_t cp = 0; cp < 256; ++cp) total += glyphId(cp) != 0;
    return total;
  }
};

// Format 2: high-byte mapping through a table. subHeaderKeys[256] at 6, each
// 8 times the index of a SubHeader; the SubHeaders (firstCode, entryCount,
// idDelta, idRangeOffset) follow, 8 bytes each. SubHeader 0 maps single
// bytes; the others map the low bytes of two-byte codes.
struct CmapFormat2 {
  static constexpr uint64_t kSubHeaders = 6 + 256 * 2;

  struct SubHeader {
    uint32_t firstCode = 0;
    uint32_t entryCount = 0;
    int16_t idDelta = 0;
    uint64_t glyphs = 0;  // where glyph entry 0 lies: idRangeOffset from its own field
  };

  ByteView data;

  uint32_t subHeaderIndex(uint32_t high_byte) const { return data.u16(6 + 2 * high_byte) / 8u; }
  SubHeader subHeader(uint32_t index) const {
    uint64_t at = kSubHeaders + uint64_t{index} * 8;
    return {data.u16(at), data.u16(at + 2), data.i16(at + 4), at + 6 + data.u16(at + 6)};
  }

  bool is_readable() const {
    if (!data.contains(0, kSubHeaders)) return false;
    uint32_t last = 0;
    for (uint32_t b = 0; b < 256; ++b) last = std::max(last, subHeaderIndex(b));
    return data.contains(kSubHeaders, (uint64_t{last} + 1) * 8);
  }

  uint16_t glyph_index(char32_t cp) const {
    if (cp > 0xFFFF) return 0;
    uint32_t low = cp & 0xFF;
    uint32_t index = subHeaderIndex(cp < 0x100 ? cp : cp >> 8);
    // A byte below 0x100 is a character of its own only through SubHeader 0;
    // a two-byte code needs a high byte that selects another SubHeader.
    if (cp < 0x100 ? index != 0 : index == 0) return 0;
    SubHeader sub = subHeader(index);
    if (low < sub.firstCode || low - sub.firstCode >= sub.entryCount) return 0;
    uint16_t glyph = data.u16(sub.glyphs + 2 * uint64_t{low - sub.firstCode});
    return glyph == 0 ? 0 : static_cast<uint16_t>(glyph + sub.idDelta);
  }

  // For SubHeader 0, each high byte within its first-code range; for every
  // other high byte, entryCount codes from (high byte << 8) + firstCode, up
  // to 0xFFFF.
  template <class Fn>
  bool for_each_range(Fn&& fn) const {
    SubHeader single = subHeader(0);
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t index = subHeaderIndex(b);
      if (index == 0) {
        if (b >= single.firstCode && b < single.firstCode + single.entryCount && !fn(b, b)) return false;
        continue;
      }
      SubHeader sub = subHeader(index);
      uint32_t start = (b << 8) + sub.firstCode;
      if (start <= 0xFFFF && sub.entryCount > 0 &&
          !fn(start, std::min<uint32_t>(start + sub.entryCount - 1, 0xFFFF))) {
        return false;
      }
    }
    return true;
  }
  template <class Fn>
  bool for_each_mapping(Fn&& fn) const {
    return for_each_range([&](uint32_t first, uint32_t last) {
      for (uint32_t cp = first; cp <= last; ++cp) {
        if (!fn(cp, glyph_index(cp))) return false;
      }
      return true;
    });
  }
  uint32_t code_point_count() const { return codes_in_ranges(*this); }
};

// Format 4: segment mapping to delta values. segCountX2 at 6, then the
// arrays endCode[segCount] at 14, a pad, startCode, idDelta, idRangeOffset
// (each segCount entries), and glyphIdArray. Segments are sorted by endCode;
// the last one is 0xFFFF..0xFFFF and ends the enumeration.
struct CmapFormat4 {
  ByteView data;
  uint64_t segCount;

  explicit CmapFormat4(ByteView bytes) : data(bytes), segCount(bytes.u16(6) / 2u) {}

  uint32_t endCode(uint64_t seg) const { return data.u16(14 + 2 * seg); }
  uint32_t startCode(uint64_t seg) const { return data.u16(16 + 2 * segCount + 2 * seg); }
  uint64_t idRangeOffsetAt(uint64_t seg) const { return 16 + 6 * segCount + 2 * seg; }

  bool is_readable() const { return data.contains(0, 14) && data.contains(0, 16 + 8 * segCount); }

  // The glyph that segment `seg` gives `cp`, a code within it.
  uint16_t segment_glyph(uint64_t seg, char32_t cp) const {
    uint16_t idDelta = data.u16(16 + 4 * segCount + 2 * seg);
    uint64_t at = idRangeOffsetAt(seg);
    uint32_t idRangeOffset = data.u16(at);
    if (idRangeOffset == 0) return static_cast<uint16_t>(cp + idDelta);
    uint16_t glyph = data.u16(at + idRangeOffset + 2 * uint64_t{cp - startCode(seg)});
    return glyph == 0 ? 0 : static_cast<uint16_t>(glyph + idDelta);
  }

  uint16_t glyph_index(char32_t cp) const {
    if (cp > 0xFFFF) return 0;
    // The first segment whose endCode is not below cp maps it when its
    // startCode is not above it.
    std::optional<uint64_t> seg = data.bsearch(14, 2, segCount, [cp](const ByteView& endCode) {
      return endCode.u16(0) < cp ? -1 : 0;
    });
    if (!seg || startCode(*seg) > cp) return 0;
    return segment_glyph(*seg, cp);
  }

  // Every segment before the final one whose end is not below its start.
  template <class Fn>
  bool for_each_segment(Fn&& fn) const {
    for (uint64_t seg = 0; seg < segCount; ++seg) {
      uint32_t start = startCode(seg), end = endCode(seg);
      if (start == 0xFFFF && end == 0xFFFF) return true;
      if (end >= start && !fn(seg, start, end)) return false;
    }
    return true;
  }
  template <class Fn>
  bool for_each_range(Fn&& fn) const {
    return for_each_segment([&](uint64_t, uint32_t start, uint32_t end) { return fn(start, end); });
  }
  template <class Fn>
  bool for_each_mapping(Fn&& fn) const {
    return for_each_segment([&](uint64_t seg, uint32_t start, uint32_t end) {
      for (uint32_t cp = start; cp <= end; ++cp) {
        if (!fn(cp, segment_glyph(seg, cp))) return false;
      }
      return true;
    });
  }
  uint32_t code_point_count() const { return codes_in_ranges(*this); }
};

// Formats 6 and 10: trimmed tables, glyphIdArray[entryCount] for the codes
// from firstCode on. Format 6 has 16-bit codes (firstCode at 6, entryCount at
// 8, the array at 10); format 10 32-bit ones (startCharCode at 12,
// numChars at 16, the array at 20). Codes past the last one of the width
// are not enumerated.
template <bool kWide>
struct CmapTrimmedArray {
  static constexpr uint64_t kFirstCode = kWide ? 12 : 6;
  static constexpr uint64_t kEntryCount = kWide ? 16 : 8;
  static constexpr uint64_t kGlyphIdArray = kWide ? 20 : 10;
  static constexpr uint64_t kLastCode = kWide ? UINT32_MAX : 0xFFFF;

  ByteView data;

  uint64_t firstCode() const { return kWide ? data.u32(kFirstCode) : data.u16(kFirstCode); }
  uint64_t entryCount() const { return kWide ? data.u32(kEntryCount) : data.u16(kEntryCount); }
  uint16_t glyphId(uint64_t i) const { return data.u16(kGlyphIdArray + 2 * i); }

  bool is_readable() const {
    return data.contains(0, kGlyphIdArray) && data.contains(kGlyphIdArray, entryCount() * 2);
  }
  uint16_t glyph_index(char32_t cp) const {
    uint64_t first = firstCode();
    if (cp < first || cp - first >= entryCount()) return 0;
    return glyphId(cp - first);
  }
  template <class Fn>
  bool for_each_range(Fn&& fn) const {
    uint64_t first = firstCode(), count = entryCount();
    return count == 0 || fn(first, std::min(first + count - 1, kLastCode));
  }
  template <class Fn>
  bool for_each_mapping(Fn&& fn) const {
    uint64_t first = firstCode(), count = entryCount();
    for (uint64_t i = 0; i < count && first + i <= kLastCode; ++i) {
      if (!fn(static_cast<char32_t>(first + i), glyphId(i))) return false;
    }
    return true;
  }
  uint32_t code_point_count() const { return codes_in_ranges(*this); }
};
using CmapFormat6 = CmapTrimmedArray<false>;
using CmapFormat10 = CmapTrimmedArray<true>;

// Formats 12 and 13: numGroups at 12, then groups of startCharCode,
// endCharCode and startGlyphID (12 bytes each) sorted by code. Format 12
// maps a group's codes to consecutive glyphs, format 13 all to one glyph.
template <uint16_t kFormat>
struct CmapLongGroups {
  ByteView data;

  uint64_t numGroups() const { return data.u32(12); }

  bool is_readable() const { return data.contains(0, 16) && data.contains(16, numGroups() * 12); }

  static uint16_t group_glyph(const ByteView& group, uint64_t cp) {
    uint64_t glyph = group.u32(8);
    if (kFormat == 12) glyph += cp - group.u32(0);
    return glyph > 0xFFFF ? 0 : static_cast<uint16_t>(glyph);
  }

  uint16_t glyph_index(char32_t cp) const {
    std::optional<uint64_t> found = data.bsearch(16, 12, numGroups(), [cp](const ByteView& group) {
      return group.u32(4) < cp ? -1 : group.u32(0) > cp ? 1 : 0;
    });
    return found ? group_glyph(data.sub(16 + 12 * *found, 12), cp) : 0;
  }

  // Every group whose start is not above its end; one may span 2^32 codes.
  template <class Fn>
  bool for_each_group(Fn&& fn) const {
    uint64_t count = numGroups();
    for (uint64_t g = 0; g < count; ++g) {
      ByteView group = data.sub(16 + 12 * g, 12);
      uint64_t start = group.u32(0), end = group.u32(4);
      if (start <= end && !fn(group, start, end)) return false;
    }
    return true;
  }
  template <class Fn>
  bool for_each_range(Fn&& fn) const {
    return for_each_group([&](const ByteView&, uint64_t start, uint64_t end) { return fn(start, end); });
  }
  template <class Fn>
  bool for_each_mapping(Fn&& fn) const {
    return for_each_group([&](const ByteView& group, uint64_t start, uint64_t end) {
      for (uint64_t cp = start; cp <= end; ++cp) {
        if (!fn(static_cast<char32_t>(cp), group_glyph(group, cp))) return false;
      }
      return true;
    });
  }
  uint32_t code_point_count() const { return codes_in_ranges(*this); }
};
using CmapFormat12 = CmapLongGroups<12>;
using CmapFormat13 = CmapLongGroups<13>;

// A format that maps no code point here.
struct CmapNoMapping {
  ByteView data;

  uint16_t glyph_index(char32_t) const { return 0; }
  template <class Fn>
  bool for_each_range(Fn&&) const { return true; }
  template <class Fn>
  bool for_each_mapping(Fn&&) const { return true; }
  uint32_t code_point_count() const { return 0; }
};

// Format 8: mixed 16- and 32-bit coverage, is32[8192] after the header, then
// numGroups and its groups (12 bytes each).
struct CmapFormat8 : CmapNoMapping {
  static constexpr uint64_t kGroups = 12 + 8192 + 4;
  bool is_readable() const {
    return data.contains(0, kGroups) && data.contains(kGroups, uint64_t{data.u32(kGroups - 4)} * 12);
  }
};

// Format 14: Unicode variation sequences, numVarSelectorRecords at 6 and
// the records (11 bytes each); they choose variants, not characters.
struct CmapFormat14 : CmapNoMapping {
  bool is_readable() const { return data.contains(0, 10) && data.contains(10, uint64_t{data.u32(6)} * 11); }
};

// Any other format: not readable.
struct CmapUnknownFormat : CmapNoMapping {
  bool is_readable() const { return false; }
};

// Calls op with the reader of the subtable's format: the one place where a
// format number chooses a layout.
template <class Op>
decltype(auto) with_format(uint16_t format, const ByteView& data, Op&& op) {
  switch (format) {
    case 0: return op(CmapFormat0{data});
    case 2: return op(CmapFormat2{data});
    case 4: return op(CmapFormat4{data});
    case 6: return op(CmapFormat6{data});
    case 8: return op(CmapFormat8{{data}});
    case 10: return op(CmapFormat10{data});
    case 12: return op(CmapFormat12{data});
    case 13: return op(CmapFormat13{data});
    case 14: return op(CmapFormat14{{data}});
    default: return op(CmapUnknownFormat{{data}});
  }
}

}  // namespace

bool CmapSubtable::is_unicode() const {
  if (platformID == 0) return true;
  if (platformID != 3) return false;
  return encodingID == 1 || (encodingID == 10 && (format == 12 || format == 13));
}

uint32_t CmapSubtable::code_point_count() const {
  return with_format(format, data, [](const auto& f) { return f.code_point_count(); });
}

uint16_t CmapSubtable::glyph_index(char32_t cp) const {
  return with_format(format, data, [cp](const auto& f) { return f.glyph_index(cp); });
}

std::vector<CodePointRange> CmapSubtable::code_point_ranges() const {
  std::vector<CodePointRange> ranges;
  with_format(format, data, [&ranges](const auto& f) {
    f.for_each_range([&ranges](uint64_t first, uint64_t last) {
      ranges.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(last)});
      return true;
    });
  });
  return ranges;
}

void CmapSubtable::visit_mappings(Visit visit, void* context) const {
  with_format(format, data, [&](const auto& f) {
    f.for_each_mapping([&](char32_t cp, uint16_t glyph) { return visit(context, cp, glyph); });
  });
}

Cmap::Cmap(ByteView table) {
  uint32_t records = std::min<uint32_t>(table.u16(2), kMaxSubtables);
  for (uint32_t i = 0; i < records; ++i) {
    uint64_t record = 4 + 8 * uint64_t{i};
    if (!table.contains(record, 8)) return;
    uint32_t offset = table.u32(record + 4);
    if (!table.contains(offset, 2)) return;
    CmapSubtable sub;
    sub.platformID = table.u16(record);
    sub.encodingID = table.u16(record + 2);
    sub.data = table.from(offset);
    sub.format = sub.data.u16(0);
    if (!with_format(sub.format, sub.data, [](const auto& f) { return f.is_readable(); })) return;
    subtables_[count_++] = sub;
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
