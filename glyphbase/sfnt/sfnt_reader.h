// A bounds-checked reader of the OpenType (sfnt) container and of the tables
// that face metadata needs: the collection header, the table directory, head,
// hhea, maxp, name, OS/2, post, fvar, and the presence of the outline and
// colour tables. The cmap lives in cmap.h.
//
// Every read goes through ByteView, which yields 0 for bytes past its end, so
// no read leaves the buffer whatever the file says. Counts taken from the file
// are checked against the bytes that hold them before they drive a loop.
//
// Opening a face refuses it with one of these texts, by these rules. The
// container is checked as it is read (collection header, face index, face
// offset, sfnt version, directory), then head, hhea and maxp in that order:
//   "unknown magic"           the file is shorter than 4 bytes, or the face's
//                             sfnt version is none of 00010000, "OTTO", "true";
//   "malformed font"          a "ttcf" header shorter than 12 bytes, a face
//                             offset entry that does not lie within the file,
//                             a face offset with fewer than 4 bytes after it,
//                             an sfnt header (12 bytes) that does not lie
//                             within the file, or a table directory (16 bytes
//                             per table) that runs past the file end;
//   "face index is out of bounds"  the index is not below the collection's
//                             declared face count (1 for a single font),
//                             checked once the collection header is read;
//   "the head table is missing or malformed"  no head table within the file,
//                             shorter than 54 bytes, majorVersion not 1, or
//                             unitsPerEm outside 16..16384;
//   "the hhea table is missing or malformed"  no hhea table within the file,
//                             shorter than 36 bytes, or majorVersion not 1;
//   "the maxp table is missing or malformed"  no maxp table within the file,
//                             version 0.5 shorter than 6 bytes, version 1.0
//                             shorter than 32 bytes, any other version, or
//                             numGlyphs 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "glyphbase/sfnt/cmap.h"
#include "glyphbase/sfnt/byte_view.h"
#include "glyphbase/util/result.h"

namespace glyphbase {

// The face count a file declares: the numFonts field of a "ttcf" header of at
// least 12 bytes, else 1. Uncapped; callers bound it.
uint32_t sfnt_declared_face_count(std::span<const uint8_t> file);

struct HeadTable {
  uint16_t unitsPerEm = 0;
  int16_t indexToLocFormat = 0;
};

struct MaxpTable {
  uint16_t numGlyphs = 0;
};

// The OS/2 table as the reader accepts it: any OS/2 table within the file that
// holds its version field. Fields past the table's end read as 0.
struct Os2Table {
  ByteView bytes;
  uint16_t version = 0;

  uint16_t usWeightClass() const { return bytes.u16(4); }
  uint16_t usWidthClass() const { return bytes.u16(6); }
  uint16_t fsType() const { return bytes.u16(8); }
  uint16_t sFamilyClass() const { return bytes.u16(30); }
  uint16_t fsSelection() const { return bytes.u16(62); }
};

// The post table header, accepted when at least 32 bytes long (every version
// shares that header).
struct PostTable {
  float italicAngle = 0;  // 16.16 fixed point as float
  bool isFixedPitch = false;
};

// One fvar VariationAxisRecord, values still in 16.16 fixed point.
struct FvarAxisRecord {
  uint32_t axisTag = 0;
  int32_t minValue = 0;
  int32_t defaultValue = 0;
  int32_t maxValue = 0;
};

// The fvar table, accepted when majorVersion is 1, axisCount is at least 1,
// axisSize is 20 and the axis array lies within the table.
class FvarTable {
 public:
  FvarTable(ByteView axes, uint16_t axis_count) : axes_(axes), axis_count_(axis_count) {}
  uint16_t axisCount() const { return axis_count_; }
  FvarAxisRecord axis(uint16_t i) const;

 private:
  ByteView axes_;
  uint16_t axis_count_;
};

// One name record with its string bytes.
struct NameRecord {
  uint16_t platformID = 0;
  uint16_t encodingID = 0;
  uint16_t languageID = 0;
  uint16_t nameID = 0;
  ByteView string;
};

// The name table's records. Records are read in table order; the first one
// that cannot be read (past the table end, platformID above 4, or a string
// reaching beyond the string storage) ends the list.
class NameTable {
 public:
  NameTable() = default;
  explicit NameTable(ByteView table);
  // String bytes that one for_each_within_budget walk reads at most: records
  // may all point at one 64 KiB string, so the table's own size is no bound
  // on the work of decoding them.
  static constexpr uint64_t kReadBudget = uint64_t{1} << 20;

  // Calls fn(const NameRecord&) for each readable record in order; fn returns
  // false to stop early.
  template <class Fn>
  void for_each(Fn&& fn) const {
    for (uint32_t i = 0; i < count_; ++i) {
      std::optional<NameRecord> record = read(i);
      if (!record || !fn(*record)) return;
    }
  }

  // Calls wanted(const NameRecord&) -> bool for each readable record in
  // order, and for each record it wants, right after, fn(const NameRecord&)
  // -> bool once the record's string bytes are charged to kReadBudget. The
  // walk ends at the first wanted record whose string is longer than what is
  // left of the budget, or when fn returns false. Records not wanted cost
  // nothing.
  template <class Wanted, class Fn>
  void for_each_within_budget(Wanted&& wanted, Fn&& fn) const {
    uint64_t budget = kReadBudget;
    for_each([&](const NameRecord& record) {
      if (!wanted(record)) return true;
      if (record.string.size() > budget) return false;
      budget -= record.string.size();
      return static_cast<bool>(fn(record));
    });
  }

 private:
  std::optional<NameRecord> read(uint32_t i) const;

  ByteView records_;
  ByteView storage_;
  uint32_t count_ = 0;
};

// One face of a font file. Holds views into the file bytes, which must outlive
// it; cheap to move. Every accessor is const and safe to call from any thread.
class SfntFace {
 public:
  // Opens face `face_index` of `file`; the error texts and rules are listed at
  // the top of this header.
  static Result<SfntFace> open(std::span<const uint8_t> file, uint32_t face_index);

  std::span<const uint8_t> file() const { return file_.span(); }
  uint32_t face_index() const { return face_index_; }

  // The raw bytes of the table `tag`: the first directory record with that tag,
  // when its offset plus length lie within the file; none otherwise.
  std::optional<ByteView> table(uint32_t tag) const;

  const HeadTable& head() const { return head_; }
  const MaxpTable& maxp() const { return maxp_; }
  uint16_t units_per_em() const { return head_.unitsPerEm; }
  uint16_t num_glyphs() const { return maxp_.numGlyphs; }

  std::optional<Os2Table> os2() const;
  std::optional<PostTable> post() const;
  std::optional<FvarTable> fvar() const;
  NameTable name() const;  // empty without a name table of at least 6 bytes

  // The readable cmap subtables (see cmap.h), read once when the face opens.
  const Cmap& cmap() const { return cmap_; }
  // The glyph of a character from the first Unicode cmap subtable that maps it
  // to a glyph other than 0; 0 when none does.
  uint16_t glyph_index(char32_t code_point) const { return cmap_.glyph_index(code_point); }

  // Usable outlines: CFF2 with major version 2 and its header and top DICT
  // within the table; CFF with major version 1 and its header within the
  // table; glyf together with a loca long enough for numGlyphs + 1 offsets in
  // head.indexToLocFormat (0 or 1).
  bool has_cff2_outlines() const;
  bool has_cff_outlines() const;
  bool has_glyf_outlines() const;
  // Colour and bitmap tables, present when within the file and at least as
  // long as their fixed header (COLR 14, SVG 10, sbix 8, CBDT 4 bytes).
  bool has_colr() const;
  bool has_svg() const;
  bool has_sbix() const;
  bool has_cbdt() const;

 private:
  SfntFace() = default;
  bool has_table_of_at_least(uint32_t tag, size_t size) const;

  ByteView file_;
  ByteView directory_;  // the table records, 16 bytes each
  uint32_t face_index_ = 0;
  uint16_t num_tables_ = 0;
  HeadTable head_;
  MaxpTable maxp_;
  Cmap cmap_;
};

}  // namespace glyphbase
