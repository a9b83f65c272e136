/*
 * Opens one face of a font file and answers metadata questions from views into the caller's bytes,
 * without copying tables. SfntFace::open checks the container first, then stores the file view and
 * table directory, since every later lookup goes through table(), which reads both. The head, hhea
 * and maxp checks follow, and the cmap is read last. The other accessors look their table up again
 * on each call and return nothing, or an empty result, when it is unusable.
 */
#include "glyphbase/sfnt/sfnt_reader.h"

#include <string>

namespace glyphbase {
namespace {

constexpr uint32_t kTagTtcf = make_tag("ttcf");
constexpr uint32_t kSfntTrueType = 0x00010000;
constexpr uint32_t kSfntOtto = make_tag("OTTO");
constexpr uint32_t kSfntTrue = make_tag("true");

// Version 0.5 is stored as 0x00005000, not as the 16.16 value of one half.
constexpr uint32_t kMaxpVersion05 = 0x00005000;
constexpr uint32_t kMaxpVersion10 = 0x00010000;

Error face_error(const char* text) { return Error{std::string(text)}; }

}  // namespace

uint32_t sfnt_declared_face_count(std::span<const uint8_t> file) {
  ByteView view(file);
  if (view.size() >= 12 && view.u32(0) == kTagTtcf) return view.u32(8);
  return 1;
}

FvarAxisRecord FvarTable::axis(uint16_t i) const {
  // Records are 20 bytes apart, so axis 2 starts at byte 40. The flags and name ID in the last 4
  // bytes are not read.
  uint64_t at = 20 * uint64_t{i};
  return FvarAxisRecord{axes_.u32(at), axes_.i32(at + 4), axes_.i32(at + 8), axes_.i32(at + 12)};
}

NameTable::NameTable(ByteView table) {
  // Leaves the count at 0, so a walk over the records visits nothing.
  if (table.size() < 6) return;
  count_ = table.u16(2);
  records_ = table.from(6);
  // The storage offset counts from the table start, while each record's string offset counts from
  // the storage start.
  storage_ = table.from(table.u16(4));
}

std::optional<NameRecord> NameTable::read(uint32_t i) const {
  uint64_t at = 12 * uint64_t{i};
  // The declared count is not checked against the table up front; a record that does not fit stops
  // the walk here, because for_each ends at the first empty result.
  if (!records_.contains(at, 12)) return std::nullopt;
  NameRecord record;
  record.platformID = records_.u16(at);
  if (record.platformID > 4) return std::nullopt;
  record.encodingID = records_.u16(at + 2);
  record.languageID = records_.u16(at + 4);
  record.nameID = records_.u16(at + 6);
  uint16_t length = records_.u16(at + 8);
  uint16_t offset = records_.u16(at + 10);
  if (!storage_.contains(offset, length)) return std::nullopt;
  record.string = storage_.sub(offset, length);
  return record;
}

Result<SfntFace> SfntFace::open(std::span<const uint8_t> bytes, uint32_t face_index) {
  ByteView file(bytes);
  if (file.size() < 4) return face_error("unknown magic");

  // Stays 0 for a single font, whose sfnt header is at the file start.
  uint64_t face_offset = 0;
  if (file.u32(0) == kTagTtcf) {
    if (file.size() < 12) return face_error("malformed font");
    if (face_index >= file.u32(8)) return face_error("face index is out of bounds");
    // Offsets follow the 12-byte collection header, 4 bytes each: face 2 has its entry at byte 20.
    // The 64-bit sum cannot wrap for a large index.
    uint64_t entry = 12 + 4 * uint64_t{face_index};
    if (!file.contains(entry, 4)) return face_error("malformed font");
    face_offset = file.u32(entry);
  } else if (face_index != 0) {
    return face_error("face index is out of bounds");
  }

  // A collection entry may point anywhere: the magic needs 4 bytes there,
  // the sfnt header 12.
  ByteView header = file.from(face_offset);
  if (header.size() < 4) return face_error("malformed font");
  uint32_t magic = header.u32(0);
  if (magic != kSfntTrueType && magic != kSfntOtto && magic != kSfntTrue) {
    return face_error("unknown magic");
  }
  if (header.size() < 12) return face_error("malformed font");

  SfntFace face;
  // The whole file is kept, not the part from the face offset, because directory offsets count
  // from the file start even in a collection.
  face.file_ = file;
  face.face_index_ = face_index;
  face.num_tables_ = header.u16(4);
  face.directory_ = file.sub(face_offset + 12, 16 * uint64_t{face.num_tables_});
  // A directory that does not fit gives a view of another size: 10 tables need exactly 160 bytes.
  // A count of 0 passes here and fails at the head lookup.
  if (face.directory_.size() != 16 * size_t{face.num_tables_}) return face_error("malformed font");

  std::optional<ByteView> head = face.table(make_tag("head"));
  // The 54 bytes cover both fields read below, at 18 and 50.
  if (!head || head->size() < 54 || head->u16(0) != 1) {
    return face_error("the head table is missing or malformed");
  }
  face.head_.unitsPerEm = head->u16(18);
  face.head_.indexToLocFormat = head->i16(50);
  if (face.head_.unitsPerEm < 16 || face.head_.unitsPerEm > 16384) {
    return face_error("the head table is missing or malformed");
  }

  std::optional<ByteView> hhea = face.table(make_tag("hhea"));
  if (!hhea || hhea->size() < 36 || hhea->u16(0) != 1) {
    return face_error("the hhea table is missing or malformed");
  }

  std::optional<ByteView> maxp = face.table(make_tag("maxp"));
  bool maxp_ok = false;
  if (maxp) {
    // A table too short for its version field reads as 0 here, which matches neither version.
    uint32_t version = maxp->u32(0);
    maxp_ok = (version == kMaxpVersion05 && maxp->size() >= 6) ||
              (version == kMaxpVersion10 && maxp->size() >= 32);
  }
  // A rejected table and a declared count of 0 both end as 0, so one test refuses both.
  face.maxp_.numGlyphs = maxp_ok ? maxp->u16(4) : 0;
  if (face.maxp_.numGlyphs == 0) return face_error("the maxp table is missing or malformed");

  // A missing cmap does not refuse the face; an empty view is passed instead.
  face.cmap_ = Cmap(face.table(make_tag("cmap")).value_or(ByteView()));
  return face;
}

std::optional<ByteView> SfntFace::table(uint32_t tag) const {
  for (uint32_t i = 0; i < num_tables_; ++i) {
    uint64_t record = 16 * uint64_t{i};
    if (directory_.u32(record) != tag) continue;
    uint32_t offset = directory_.u32(record + 8);
    uint32_t length = directory_.u32(record + 12);
    // The first record with the tag decides: if its range is outside the file, a later duplicate
    // is not tried.
    if (!file_.contains(offset, length)) return std::nullopt;
    return file_.sub(offset, length);
  }
  return std::nullopt;
}

std::optional<Os2Table> SfntFace::os2() const {
  std::optional<ByteView> bytes = table(make_tag("OS/2"));
  if (!bytes || bytes->size() < 2) return std::nullopt;
  return Os2Table{*bytes, bytes->u16(0)};
}

std::optional<PostTable> SfntFace::post() const {
  std::optional<ByteView> bytes = table(make_tag("post"));
  if (!bytes || bytes->size() < 32) return std::nullopt;
  // The angle is signed 16.16 fixed point: a stored -786432 gives -12.0 degrees.
  return PostTable{static_cast<float>(bytes->i32(4)) / 65536.0f, bytes->u32(12) != 0};
}

std::optional<FvarTable> SfntFace::fvar() const {
  std::optional<ByteView> bytes = table(make_tag("fvar"));
  if (!bytes || bytes->size() < 16 || bytes->u16(0) != 1) return std::nullopt;
  uint16_t axes_offset = bytes->u16(4);
  uint16_t axis_count = bytes->u16(8);
  uint16_t axis_size = bytes->u16(10);
  // FvarTable::axis steps by a fixed 20 bytes, so any other record size would be misread.
  if (axis_count == 0 || axis_size != 20) return std::nullopt;
  ByteView axes = bytes->sub(axes_offset, 20 * uint64_t{axis_count});
  // With at least one axis the requested range is never empty, so an empty view means it ran past
  // the table.
  if (axes.empty()) return std::nullopt;
  return FvarTable(axes, axis_count);
}

NameTable SfntFace::name() const {
  std::optional<ByteView> bytes = table(make_tag("name"));
  return bytes ? NameTable(*bytes) : NameTable();
}

bool SfntFace::has_cff2_outlines() const {
  std::optional<ByteView> cff2 = table(make_tag("CFF2"));
  if (!cff2 || cff2->size() < 5 || cff2->u8(0) != 2) return false;
  uint8_t header_size = cff2->u8(2);
  // The top DICT follows the header directly and its length is the 16-bit field at byte 3, hence
  // the minimum header of 5 bytes.
  return header_size >= 5 && cff2->contains(header_size, cff2->u16(3));
}

bool SfntFace::has_cff_outlines() const {
  std::optional<ByteView> cff = table(make_tag("CFF "));
  if (!cff || cff->size() < 4 || cff->u8(0) != 1) return false;
  uint8_t header_size = cff->u8(2);
  return header_size >= 4 && header_size <= cff->size();
}

bool SfntFace::has_glyf_outlines() const {
  if (!table(make_tag("glyf"))) return false;
  std::optional<ByteView> loca = table(make_tag("loca"));
  int16_t format = head_.indexToLocFormat;
  if (!loca || (format != 0 && format != 1)) return false;
  uint64_t entry_size = format == 0 ? 2 : 4;
  // One offset more than there are glyphs, since a glyph ends where the next one starts: 100
  // glyphs need 202 bytes in format 0 and 404 in format 1.
  return loca->size() >= (uint64_t{maxp_.numGlyphs} + 1) * entry_size;
}

// Tests length alone; the table's version and contents are not looked at.
bool SfntFace::has_table_of_at_least(uint32_t tag, size_t size) const {
  std::optional<ByteView> bytes = table(tag);
  return bytes && bytes->size() >= size;
}

bool SfntFace::has_colr() const { return has_table_of_at_least(make_tag("COLR"), 14); }
bool SfntFace::has_svg() const { return has_table_of_at_least(make_tag("SVG "), 10); }
bool SfntFace::has_sbix() const { return has_table_of_at_least(make_tag("sbix"), 8); }
bool SfntFace::has_cbdt() const { return has_table_of_at_least(make_tag("CBDT"), 4); }

}  // namespace glyphbase
