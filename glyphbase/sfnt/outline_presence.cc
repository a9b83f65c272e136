#include "glyphbase/sfnt/outline_presence.h"

#include <optional>

namespace glyphbase {
namespace {

// An INDEX: its count, offset size and where its offsets and data start.
struct Index {
  ByteView view;  // from the INDEX start
  uint32_t count = 0;
  uint8_t off_size = 0;
  uint64_t offsets = 0;  // position of the offset array
  uint64_t data = 0;     // position of the byte before the first object (offsets are 1-based)

  uint64_t offset(uint32_t i) const {
    uint64_t v = 0;
    for (uint8_t k = 0; k < off_size; ++k) v = v << 8 | view.u8(offsets + uint64_t{i} * off_size + k);
    return v;
  }
  // Object i, or an empty view when it does not lie within the INDEX's bytes.
  ByteView object(uint32_t i) const {
    if (i >= count) return ByteView();
    uint64_t a = offset(i), b = offset(i + 1);
    if (a == 0 || b < a) return ByteView();
    return view.sub(data + a, b - a);
  }
  // The byte just past the INDEX; none when it is malformed.
  std::optional<uint64_t> end() const {
    if (count == 0) return offsets;  // the count field alone (CFF: 2 bytes; CFF2: 4)
    uint64_t last = offset(count);
    if (last == 0 || !view.contains(0, data + last)) return std::nullopt;
    return data + last;
  }
};

std::optional<Index> read_index(ByteView view, bool cff2) {
  Index index;
  index.view = view;
  uint64_t count_size = cff2 ? 4 : 2;
  if (!view.contains(0, count_size)) return std::nullopt;
  index.count = cff2 ? view.u32(0) : view.u16(0);
  if (index.count == 0) {
    index.offsets = count_size;
    return index;
  }
  index.off_size = view.u8(count_size);
  if (index.off_size < 1 || index.off_size > 4) return std::nullopt;
  index.offsets = count_size + 1;
  uint64_t array = (uint64_t{index.count} + 1) * index.off_size;
  if (!view.contains(index.offsets, array)) return std::nullopt;
  index.data = index.offsets + array - 1;
  return index;
}

// The last operand before operator 17 (CharStrings) in a DICT.
std::optional<int64_t> char_strings_offset(ByteView dict) {
  int64_t last = 0;
  bool have = false;
  uint64_t i = 0;
  while (i < dict.size()) {
    uint8_t b = dict.u8(i);
    if (b == 28) {
      last = dict.i16(i + 1), have = true, i += 3;
    } else if (b == 29) {
      last = dict.i32(i + 1), have = true, i += 5;
    } else if (b == 30) {  // a real: nibbles up to 0xF
      ++i;
      while (i < dict.size() && (dict.u8(i) & 0x0F) != 0x0F && (dict.u8(i) >> 4) != 0x0F) ++i;
      ++i;
      have = false;
    } else if (b >= 32 && b <= 246) {
      last = int64_t{b} - 139, have = true, ++i;
    } else if (b >= 247 && b <= 250) {
      last = (int64_t{b} - 247) * 256 + dict.u8(i + 1) + 108, have = true, i += 2;
    } else if (b >= 251 && b <= 254) {
      last = -(int64_t{b} - 251) * 256 - dict.u8(i + 1) - 108, have = true, i += 2;
    } else if (b == 17) {
      return have ? std::optional<int64_t>(last) : std::nullopt;
    } else {
      i += b == 12 ? 2 : 1;  // another operator clears the operands
      have = false;
    }
  }
  return std::nullopt;
}

// Scans a Type 2 charstring up to its first drawing operator.
OutlineAnswer scan_charstring(ByteView cs, bool cff2) {
  uint64_t args = 0;
  uint64_t stems = 0;
  uint64_t i = 0;
  while (i < cs.size()) {
    uint8_t b = cs.u8(i);
    if (b == 28 || b >= 32) {
      ++args;
      i += b == 28 ? 3 : b <= 246 ? 1 : b <= 254 ? 2 : 5;
      continue;
    }
    switch (b) {
      case 1: case 3: case 18: case 23:  // stem hints
        stems += args / 2;
        args = 0;
        ++i;
        break;
      case 19: case 20:  // hintmask, cntrmask: implicit vstems, then the mask bytes
        stems += args / 2;
        args = 0;
        i += 1 + (stems + 7) / 8;
        break;
      case 4: case 5: case 6: case 7: case 8: case 21: case 22:
      case 24: case 25: case 26: case 27: case 30: case 31:
        return OutlineAnswer::kYes;
      case 12: {
        uint8_t op = cs.u8(i + 1);
        if (op >= 34 && op <= 37) return OutlineAnswer::kYes;  // flex
        return OutlineAnswer::kUnknown;  // arithmetic and storage: not followed here
      }
      case 10: case 29:
        // A call before any drawing: fonts share outline pieces through
        // subroutines, while an empty glyph is a bare endchar. Taken as drawing.
        return OutlineAnswer::kYes;
      case 14:  // endchar: four operands (five with a width) are an accented character
        if (cff2) return OutlineAnswer::kUnknown;
        return args >= 4 ? OutlineAnswer::kYes : OutlineAnswer::kNo;
      default:  // subroutines, blend, vsindex and anything else
        return OutlineAnswer::kUnknown;
    }
  }
  // CFF2 charstrings end without endchar.
  return cff2 && args == 0 ? OutlineAnswer::kNo : OutlineAnswer::kUnknown;
}

}  // namespace

OutlinePresence::OutlinePresence(const SfntFace& face) : num_glyphs_(face.num_glyphs()) {
  if (face.has_glyf_outlines()) {
    kind_ = Kind::kGlyf;
    glyf_ = *face.table(make_tag("glyf"));
    loca_ = *face.table(make_tag("loca"));
    loca_format_ = face.head().indexToLocFormat;
    return;
  }
  bool cff2 = face.has_cff2_outlines();
  if (!cff2 && !face.has_cff_outlines()) return;
  ByteView cff = *face.table(make_tag(cff2 ? "CFF2" : "CFF "));
  std::optional<int64_t> offset;
  if (cff2) {
    ByteView top = cff.sub(cff.u8(2), cff.u16(3));
    offset = char_strings_offset(top);
  } else {
    std::optional<Index> names = read_index(cff.from(cff.u8(2)), false);
    if (!names || !names->end()) return;
    uint64_t top_at = cff.u8(2) + *names->end();
    std::optional<Index> tops = read_index(cff.from(top_at), false);
    if (!tops || tops->count == 0) return;
    offset = char_strings_offset(tops->object(0));
  }
  if (!offset || *offset <= 0 || !cff.contains(static_cast<uint64_t>(*offset), 1)) return;
  char_strings_ = cff.from(static_cast<uint64_t>(*offset));
  kind_ = cff2 ? Kind::kCff2 : Kind::kCff;
}

OutlineAnswer OutlinePresence::has_outline(uint16_t glyph) const {
  if (glyph >= num_glyphs_) return OutlineAnswer::kNo;
  switch (kind_) {
    case Kind::kGlyf:
      return glyf_answer(glyph);
    case Kind::kCff:
    case Kind::kCff2:
      return charstring_answer(glyph);
    case Kind::kNone:
      break;
  }
  return OutlineAnswer::kUnknown;
}

OutlineAnswer OutlinePresence::glyf_answer(uint16_t glyph) const {
  uint64_t start, end;
  if (loca_format_ == 0) {
    start = uint64_t{loca_.u16(2 * uint64_t{glyph})} * 2;
    end = uint64_t{loca_.u16(2 * (uint64_t{glyph} + 1))} * 2;
  } else {
    start = loca_.u32(4 * uint64_t{glyph});
    end = loca_.u32(4 * (uint64_t{glyph} + 1));
  }
  if (end == start) return OutlineAnswer::kNo;
  if (end < start || !glyf_.contains(start, 10)) return OutlineAnswer::kUnknown;
  int16_t contours = glyf_.i16(start);
  if (contours == 0) return OutlineAnswer::kNo;
  // A composite may refer to glyphs that are empty or missing: the loader decides.
  return contours > 0 ? OutlineAnswer::kYes : OutlineAnswer::kUnknown;
}

OutlineAnswer OutlinePresence::charstring_answer(uint16_t glyph) const {
  bool cff2 = kind_ == Kind::kCff2;
  std::optional<Index> index = read_index(char_strings_, cff2);
  if (!index) return OutlineAnswer::kUnknown;
  ByteView cs = index->object(glyph);
  if (cs.empty()) return cff2 ? OutlineAnswer::kNo : OutlineAnswer::kUnknown;
  return scan_charstring(cs, cff2);
}

}  // namespace glyphbase
