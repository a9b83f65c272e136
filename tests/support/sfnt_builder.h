// Builds small sfnt font files in memory for tests: add tables by tag, build
// one font or a "ttcf" collection, and make the common table bodies. The
// tables are what a test asks for, no more: a font needs head, hhea and maxp
// to open (SfntBuilder::minimal() gives those), and holds no outlines unless a
// test adds them.
//
//   Bytes font = SfntBuilder::minimal()
//                    .set_table("name", name_table({{3, 1, 0x409, 1, "Family"}}))
//                    .set_table("cmap", cmap_table({{3, 1, cmap_format4({{'A', 1}})}}))
//                    .build();
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace glyphbase {

using Bytes = std::vector<uint8_t>;

// Appends big-endian values; offsets may be patched afterwards.
class BeWriter {
 public:
  BeWriter& u8(uint8_t v);
  BeWriter& u16(uint16_t v);
  BeWriter& u32(uint32_t v);
  BeWriter& i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
  BeWriter& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  BeWriter& fixed(double v);  // 16.16
  BeWriter& tag(std::string_view four);
  BeWriter& bytes(std::span<const uint8_t> data);
  BeWriter& zeros(size_t n);
  void patch_u16(size_t offset, uint16_t v);
  void patch_u32(size_t offset, uint32_t v);
  size_t size() const { return out_.size(); }
  const Bytes& data() const { return out_; }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
};

// Writes a big-endian value into built bytes (for damaging a font).
void patch_u16(Bytes& bytes, size_t offset, uint16_t v);
void patch_u32(Bytes& bytes, size_t offset, uint32_t v);

constexpr uint32_t kSfntVersionTrueType = 0x00010000;
constexpr uint32_t kSfntVersionCff = 0x4F54544F;  // "OTTO"

class SfntBuilder {
 public:
  explicit SfntBuilder(uint32_t sfnt_version = kSfntVersionTrueType) : version_(sfnt_version) {}

  // head (1000 units per em), hhea and maxp (8 glyphs): the least that opens.
  static SfntBuilder minimal(uint16_t num_glyphs = 8);

  // Sets the body of table `tag`, replacing an earlier one with that tag.
  SfntBuilder& set_table(std::string_view tag, Bytes body);
  SfntBuilder& remove_table(std::string_view tag);
  // Adds a second directory record with an existing tag (after the first).
  SfntBuilder& add_duplicate_table(std::string_view tag, Bytes body);

  // One font file: the 12-byte header, the directory sorted by tag, then each
  // table padded to 4 bytes, in directory order. The directory of table i is
  // at 12 + 16 * i.
  Bytes build() const;

 private:
  friend Bytes build_collection(const std::vector<SfntBuilder>& faces);
  struct Table {
    std::string tag;
    Bytes body;
  };
  std::vector<Table> sorted() const;
  // Writes the sfnt header and directory at the writer's end, with tables
  // starting at `table_offset` (absolute); returns the tables' offsets.
  std::vector<uint32_t> write_directory(BeWriter& out, uint32_t table_offset) const;

  uint32_t version_;
  std::vector<Table> tables_;
};

// A "ttcf" collection (version 1.0) of `faces` in order; each face keeps its
// own copy of its tables.
Bytes build_collection(const std::vector<SfntBuilder>& faces);

// Table bodies.
Bytes head_table(uint16_t units_per_em = 1000, int16_t index_to_loc_format = 0);
Bytes hhea_table();
Bytes maxp_table(uint16_t num_glyphs, bool version_1 = false);  // 0.5 (6 bytes) or 1.0 (32)

struct NameEntry {
  uint16_t platform_id = 3;
  uint16_t encoding_id = 1;
  uint16_t language_id = 0x409;
  uint16_t name_id = 1;
  std::string text;  // UTF-8; written as UTF-16BE for platforms 0 and 3
  std::optional<Bytes> raw = std::nullopt;  // the string bytes as given, when set
};
// A format 0 name table with the records in the order given.
Bytes name_table(const std::vector<NameEntry>& records);

struct Os2Fields {
  uint16_t version = 4;
  uint16_t us_weight_class = 400;
  uint16_t us_width_class = 5;
  uint16_t fs_type = 0;
  uint16_t s_family_class = 0;
  uint8_t panose_family_type = 0;
  uint8_t panose_serif_style = 0;
  std::string ach_vend_id = "TEST";  // padded with spaces to 4 bytes
  uint16_t fs_selection = 0;
  size_t length = 96;  // the body is cut or zero-padded to this length
};
Bytes os2_table(const Os2Fields& fields = {});

Bytes post_table(double italic_angle = 0, bool is_fixed_pitch = false);

struct FvarAxisDef {
  std::string tag;
  double min = 0, def = 0, max = 0;
};
// fvar 1.0 with the axes and `instance_count` instances of no coordinates'
// worth checking (each instance record is zero-filled).
Bytes fvar_table(const std::vector<FvarAxisDef>& axes, uint16_t instance_count = 0);

struct CmapSubtableDef {
  uint16_t platform_id = 3;
  uint16_t encoding_id = 1;
  Bytes body;
};
Bytes cmap_table(const std::vector<CmapSubtableDef>& subtables);
// Format 4 of a BMP code point → glyph map (and the final 0xFFFF segment).
// Segments cover runs of consecutive code points; with `glyph_id_array` each
// segment reads its glyphs through idRangeOffset, else through idDelta.
Bytes cmap_format4(const std::map<uint32_t, uint16_t>& map, bool glyph_id_array = false);
struct CmapGroup {
  uint32_t start = 0, end = 0, glyph = 0;
};
Bytes cmap_format12(const std::vector<CmapGroup>& groups, uint16_t format = 12);
// A code point → glyph map where each code point maps to glyph 1 (for coverage).
std::map<uint32_t, uint16_t> map_to_glyph_1(std::span<const char32_t> code_points);

}  // namespace glyphbase
