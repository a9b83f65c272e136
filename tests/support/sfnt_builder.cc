/*
 * Builds fonts byte by byte in big-endian order. The table functions return finished bodies,
 * SfntBuilder holds them by tag in the order added, and build or build_collection lays out
 * headers, directories and padded bodies. Directory offsets are worked out before the bodies are
 * written, so both passes must use the same sorted order and the same padding. Table checksums are
 * written as zero.
 */
#include "tests/support/sfnt_builder.h"

#include <algorithm>
#include <cmath>

#include "glyphbase/util/utf8.h"

namespace glyphbase {

BeWriter& BeWriter::u8(uint8_t v) {
  out_.push_back(v);
  return *this;
}

BeWriter& BeWriter::u16(uint16_t v) {
  out_.push_back(static_cast<uint8_t>(v >> 8));
  out_.push_back(static_cast<uint8_t>(v));
  return *this;
}

BeWriter& BeWriter::u32(uint32_t v) {
  u16(static_cast<uint16_t>(v >> 16));
  return u16(static_cast<uint16_t>(v));
}

// Rounds to the nearest 1/65536: 1.5 becomes 0x00018000 and -12.5 becomes 0xFFF38000.
BeWriter& BeWriter::fixed(double v) { return i32(static_cast<int32_t>(std::lround(v * 65536.0))); }

BeWriter& BeWriter::tag(std::string_view four) {
  // A short tag is padded with spaces, so "cvt" is written as "cvt "; characters after the fourth
  // are dropped.
  for (size_t i = 0; i < 4; ++i) u8(i < four.size() ? static_cast<uint8_t>(four[i]) : ' ');
  return *this;
}

BeWriter& BeWriter::bytes(std::span<const uint8_t> data) {
  out_.insert(out_.end(), data.begin(), data.end());
  return *this;
}

BeWriter& BeWriter::zeros(size_t n) {
  out_.resize(out_.size() + n, 0);
  return *this;
}

// The namespace is spelled out because the member's own name hides the free function.
void BeWriter::patch_u16(size_t offset, uint16_t v) { glyphbase::patch_u16(out_, offset, v); }
void BeWriter::patch_u32(size_t offset, uint32_t v) { glyphbase::patch_u32(out_, offset, v); }

void patch_u16(Bytes& bytes, size_t offset, uint16_t v) {
  // at() throws for an offset outside the bytes; patching overwrites and never lengthens them.
  bytes.at(offset) = static_cast<uint8_t>(v >> 8);
  bytes.at(offset + 1) = static_cast<uint8_t>(v);
}

void patch_u32(Bytes& bytes, size_t offset, uint32_t v) {
  patch_u16(bytes, offset, static_cast<uint16_t>(v >> 16));
  patch_u16(bytes, offset + 2, static_cast<uint16_t>(v));
}

SfntBuilder SfntBuilder::minimal(uint16_t num_glyphs) {
  SfntBuilder builder;
  builder.set_table("head", head_table());
  builder.set_table("hhea", hhea_table());
  builder.set_table("maxp", maxp_table(num_glyphs));
  return builder;
}

SfntBuilder& SfntBuilder::set_table(std::string_view tag, Bytes body) {
  // Removes duplicates with this tag as well, so one table with it is left.
  remove_table(tag);
  tables_.push_back({std::string(tag), std::move(body)});
  return *this;
}

SfntBuilder& SfntBuilder::remove_table(std::string_view tag) {
  std::erase_if(tables_, [&](const Table& t) { return t.tag == tag; });
  return *this;
}

SfntBuilder& SfntBuilder::add_duplicate_table(std::string_view tag, Bytes body) {
  tables_.push_back({std::string(tag), std::move(body)});
  return *this;
}

std::vector<SfntBuilder::Table> SfntBuilder::sorted() const {
  std::vector<Table> tables = tables_;
  // The sort must be stable: tables with equal tags stay in the order added, which puts a
  // duplicate after the first.
  std::stable_sort(tables.begin(), tables.end(),
                   [](const Table& a, const Table& b) { return a.tag < b.tag; });
  return tables;
}

std::vector<uint32_t> SfntBuilder::write_directory(BeWriter& out, uint32_t table_offset) const {
  std::vector<Table> tables = sorted();
  uint16_t count = static_cast<uint16_t>(tables.size());
  // power ends as the largest power of two not above count. Three tables give power 2 and log2 1,
  // so the search fields are 32, 1 and 48 - 32 = 16.
  uint16_t power = 1, log2 = 0;
  while (power * 2 <= count) power *= 2, ++log2;
  out.u32(version_).u16(count).u16(power * 16).u16(log2).u16(count * 16 - power * 16);
  std::vector<uint32_t> offsets;
  uint32_t at = table_offset;
  for (const Table& t : tables) {
    // The record holds the length without padding, while the next offset is rounded up to 4: a
    // 54-byte body moves it by 56.
    out.tag(t.tag).u32(0).u32(at).u32(static_cast<uint32_t>(t.body.size()));
    offsets.push_back(at);
    at += (static_cast<uint32_t>(t.body.size()) + 3) & ~3u;
  }
  return offsets;
}

Bytes SfntBuilder::build() const {
  BeWriter out;
  write_directory(out, 12 + 16 * static_cast<uint32_t>(tables_.size()));
  // The outer remainder keeps a body whose size is already a multiple of 4 from getting 4 extra
  // bytes.
  for (const Table& t : sorted()) out.bytes(t.body).zeros((4 - t.body.size() % 4) % 4);
  return out.take();
}

Bytes build_collection(const std::vector<SfntBuilder>& faces) {
  BeWriter out;
  out.tag("ttcf").u32(0x00010000).u32(static_cast<uint32_t>(faces.size()));
  // Directories first, each face's tables after all directories.
  uint32_t at = 12 + 4 * static_cast<uint32_t>(faces.size());
  // Two faces with three tables each: the offset list ends at 20, the directories start at 20 and
  // 80, and the first body is at 140.
  std::vector<uint32_t> directory_at;
  for (const SfntBuilder& face : faces) {
    directory_at.push_back(at);
    at += 12 + 16 * static_cast<uint32_t>(face.tables_.size());
  }
  for (uint32_t offset : directory_at) out.u32(offset);
  for (const SfntBuilder& face : faces) {
    // Table offsets in a collection count from the start of the whole file, so at runs on from
    // face to face. The sizes can be summed in unsorted order, as only the total matters here.
    face.write_directory(out, at);
    for (const auto& t : face.tables_) at += (static_cast<uint32_t>(t.body.size()) + 3) & ~3u;
  }
  for (const SfntBuilder& face : faces) {
    for (const auto& t : face.sorted()) out.bytes(t.body).zeros((4 - t.body.size() % 4) % 4);
  }
  return out.take();
}

Bytes head_table(uint16_t units_per_em, int16_t index_to_loc_format) {
  BeWriter w;
  w.u16(1).u16(0).fixed(1.0).u32(0).u32(0x5F0F3CF5).u16(0).u16(units_per_em);
  w.zeros(16);                                  // created, modified
  w.i16(0).i16(0).i16(0).i16(0);                // bounding box
  w.u16(0).u16(8).i16(2).i16(index_to_loc_format).i16(0);
  return w.take();  // 54 bytes
}

Bytes hhea_table() {
  BeWriter w;
  w.u16(1).u16(0).i16(800).i16(-200).i16(0).u16(1000);
  w.zeros(22);  // min bearings, extent, caret, reserved, metric data format
  w.u16(1);     // numberOfHMetrics
  return w.take();  // 36 bytes
}

Bytes maxp_table(uint16_t num_glyphs, bool version_1) {
  BeWriter w;
  w.u32(version_1 ? 0x00010000 : 0x00005000).u16(num_glyphs);
  if (version_1) w.zeros(26);
  return w.take();
}

Bytes name_table(const std::vector<NameEntry>& records) {
  std::vector<Bytes> strings;
  for (const NameEntry& r : records) {
    if (r.raw) {
      strings.push_back(*r.raw);
      continue;
    }
    BeWriter s;
    if (r.platform_id == 0 || r.platform_id == 3) {
      for (size_t pos = 0; pos < r.text.size();) {
        char32_t cp = next_code_point(r.text, pos);
        if (cp >= 0x10000) {
          // Code points above the BMP become a surrogate pair: U+1F600 leaves 0xF600, which gives
          // 0xD83D and 0xDE00.
          s.u16(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
          s.u16(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
          s.u16(static_cast<uint16_t>(cp));
        }
      }
    } else {
      s.bytes({reinterpret_cast<const uint8_t*>(r.text.data()), r.text.size()});
    }
    strings.push_back(s.take());
  }
  BeWriter w;
  uint16_t count = static_cast<uint16_t>(records.size());
  // The strings start after the 6-byte header and the 12-byte records, at 30 for two records. Each
  // record's offset counts from there in 16 bits, so the strings together must stay below 64 KiB.
  w.u16(0).u16(count).u16(6 + 12 * count);
  uint16_t offset = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const NameEntry& r = records[i];
    uint16_t length = static_cast<uint16_t>(strings[i].size());
    w.u16(r.platform_id).u16(r.encoding_id).u16(r.language_id).u16(r.name_id).u16(length).u16(offset);
    offset += length;
  }
  for (const Bytes& s : strings) w.bytes(s);
  return w.take();
}

Bytes os2_table(const Os2Fields& f) {
  BeWriter w;
  w.u16(f.version).i16(500).u16(f.us_weight_class).u16(f.us_width_class).u16(f.fs_type);
  w.zeros(20);  // subscript, superscript, strikeout metrics
  w.u16(f.s_family_class);
  w.u8(f.panose_family_type).u8(f.panose_serif_style).zeros(8);
  w.zeros(16);  // ulUnicodeRange1..4
  std::string vendor = f.ach_vend_id;
  vendor.resize(4, ' ');
  w.bytes({reinterpret_cast<const uint8_t*>(vendor.data()), 4});
  w.u16(f.fs_selection);
  // 64 bytes are written by now, and the rest up to 96 is zero. The final resize then applies the
  // requested length: cutting to 70 still keeps fs_selection, which sits at 62.
  w.zeros(96 - w.size());
  Bytes body = w.take();
  body.resize(f.length, 0);
  return body;
}

Bytes post_table(double italic_angle, bool is_fixed_pitch) {
  BeWriter w;
  w.u32(0x00030000).fixed(italic_angle).i16(-100).i16(50).u32(is_fixed_pitch ? 1 : 0);
  w.zeros(16);
  return w.take();  // 32 bytes
}

Bytes fvar_table(const std::vector<FvarAxisDef>& axes, uint16_t instance_count) {
  BeWriter w;
  uint16_t axis_count = static_cast<uint16_t>(axes.size());
  // An instance has a name id, flags and one 16.16 coordinate per axis, 12 bytes for two axes,
  // without the optional PostScript name id.
  uint16_t instance_size = static_cast<uint16_t>(4 + 4 * axis_count);
  w.u16(1).u16(0).u16(16).u16(2).u16(axis_count).u16(20).u16(instance_count).u16(instance_size);
  for (const FvarAxisDef& a : axes) w.tag(a.tag).fixed(a.min).fixed(a.def).fixed(a.max).u16(0).u16(256);
  w.zeros(size_t{instance_size} * instance_count);
  return w.take();
}

Bytes cmap_table(const std::vector<CmapSubtableDef>& subtables) {
  BeWriter w;
  w.u16(0).u16(static_cast<uint16_t>(subtables.size()));
  // Offsets count from the start of the table; with two subtables the first body is at 20.
  uint32_t offset = 4 + 8 * static_cast<uint32_t>(subtables.size());
  for (const CmapSubtableDef& s : subtables) {
    w.u16(s.platform_id).u16(s.encoding_id).u32(offset);
    offset += static_cast<uint32_t>(s.body.size());
  }
  for (const CmapSubtableDef& s : subtables) w.bytes(s.body);
  return w.take();
}

Bytes cmap_format4(const std::map<uint32_t, uint16_t>& map, bool glyph_id_array) {
  struct Segment {
    uint32_t start, end;
  };
  std::vector<Segment> segments;
  for (const auto& [cp, glyph] : map) {
    // 0xFFFF is kept for the closing segment. The map is ordered, so everything after this point
    // is out of range too.
    if (cp >= 0xFFFF) break;
    // In delta mode neighbours share a segment only if glyph minus code point is equal: 65→1, 66→2
    // make one segment, 65→1, 66→1 make two. The adjacency test comes first, so at(cp - 1) finds
    // its entry.
    bool extends = !segments.empty() && segments.back().end + 1 == cp &&
                   (glyph_id_array || map.at(cp - 1) - (cp - 1) == glyph - cp);
    if (extends) segments.back().end = cp; else segments.push_back({cp, cp});
  }
  segments.push_back({0xFFFF, 0xFFFF});
  uint16_t seg_count = static_cast<uint16_t>(segments.size());

  BeWriter w;
  w.u16(4).u16(0).u16(0).u16(seg_count * 2).u16(0).u16(0).u16(0);
  for (const Segment& s : segments) w.u16(static_cast<uint16_t>(s.end));
  w.u16(0);
  for (const Segment& s : segments) w.u16(static_cast<uint16_t>(s.start));
  BeWriter array;
  for (const Segment& s : segments) {
    // Delta 1 wraps 0xFFFF round to glyph 0, the missing glyph.
    bool last = s.start == 0xFFFF;
    w.u16(last ? 1 : glyph_id_array ? 0 : static_cast<uint16_t>(map.at(s.start) - s.start));
  }
  for (uint16_t i = 0; i < seg_count; ++i) {
    const Segment& s = segments[i];
    if (!glyph_id_array || s.start == 0xFFFF) {
      w.u16(0);
      continue;
    }
    // The offset counts from this entry's own position: over the entries left, itself included,
    // then the glyphs already queued. With one real segment and the closing one it is 2 * 2 + 0 =
    // 4.
    w.u16(static_cast<uint16_t>(2 * (seg_count - i) + array.size()));
    for (uint32_t cp = s.start; cp <= s.end; ++cp) array.u16(map.at(cp));
  }
  w.bytes(array.data());
  // The length is known only now, so it is patched in, capped at what 16 bits can hold.
  w.patch_u16(2, static_cast<uint16_t>(std::min<size_t>(w.size(), 0xFFFF)));
  return w.take();
}

Bytes cmap_format12(const std::vector<CmapGroup>& groups, uint16_t format) {
  BeWriter w;
  // Groups are written in the order given, without sorting or overlap checks. Format 13 has the
  // same layout, so the number alone can be changed.
  w.u16(format).u16(0).u32(16 + 12 * static_cast<uint32_t>(groups.size())).u32(0);
  w.u32(static_cast<uint32_t>(groups.size()));
  for (const CmapGroup& g : groups) w.u32(g.start).u32(g.end).u32(g.glyph);
  return w.take();
}

std::map<uint32_t, uint16_t> map_to_glyph_1(std::span<const char32_t> code_points) {
  std::map<uint32_t, uint16_t> map;
  for (char32_t cp : code_points) map[cp] = 1;
  return map;
}

}  // namespace glyphbase
