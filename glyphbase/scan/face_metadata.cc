#include "glyphbase/scan/face_metadata.h"

#include "glyphbase/scan/classify.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "glyphbase/scan/script_coverage.h"
#include "glyphbase/util/unicode.h"
#include "glyphbase/util/utf8.h"

namespace glyphbase {
namespace {

constexpr uint16_t kLanguageEnUs = 0x0409;

// Trims white space at both ends, then NULs at both ends, and returns the rest
// as UTF-8. A text made only of white space and NULs gives the empty text even
// where the two trims leave a space between NULs.
std::string trimmed_utf8(std::u32string_view text) {
  auto is_nul = [](char32_t c) { return c == 0; };
  auto trim = [&text](auto&& drop) {
    while (!text.empty() && drop(text.front())) text.remove_prefix(1);
    while (!text.empty() && drop(text.back())) text.remove_suffix(1);
  };
  trim(is_white_space);
  trim(is_nul);
  if (std::all_of(text.begin(), text.end(), [&](char32_t c) { return is_white_space(c) || is_nul(c); })) {
    return std::string();
  }
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

// Calls fn(code point) for each character of a UTF-16BE string, a trailing
// odd byte ignored; false, part way through, at an unpaired surrogate.
template <class Fn>
bool for_each_utf16be(const ByteView& bytes, Fn&& fn) {
  size_t units = bytes.size() / 2;
  for (size_t i = 0; i < units; ++i) {
    char32_t unit = bytes.u16(2 * i);
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      char32_t low = i + 1 < units ? bytes.u16(2 * (i + 1)) : 0;
      if (low < 0xDC00 || low > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    }
    fn(unit);
  }
  return true;
}

// Whether a record's string has text: well-formed, with some character that
// is neither white space nor NUL (so that trimming leaves text).
bool has_text(const ByteView& bytes) {
  bool text = false;
  bool ok = for_each_utf16be(bytes, [&text](char32_t c) { text = text || (c != 0 && !is_white_space(c)); });
  return ok && text;
}

// The trimmed text of a string that has_text accepted.
std::string name_text(const ByteView& bytes) {
  std::u32string text;
  text.reserve(bytes.size() / 2);
  for_each_utf16be(bytes, [&text](char32_t c) { text.push_back(c); });
  return trimmed_utf8(text);
}

// UTF-8 with each maximal ill-formed subpart replaced by U+FFFD.
std::u32string decode_utf8_lossy(const ByteView& bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::u32string out;
  for (size_t pos = 0; pos < text.size();) out.push_back(next_code_point(text, pos));
  return out;
}

// The selection of read_name for several name IDs in one pass over the
// records: best[i] becomes the chosen string of ids[i]. At most
// NameTable::kReadBudget string bytes are examined; records past that are not
// seen.
void select_names(const NameTable& names, std::span<const uint16_t> ids,
                  std::span<std::optional<ByteView>> best) {
  size_t open = ids.size();  // IDs still without their en-US text
  uint64_t done = 0;         // bit i: ids[i] has its en-US text (at most 64 IDs)
  auto slot = [&](const NameRecord& record) {
    return static_cast<size_t>(std::find(ids.begin(), ids.end(), record.nameID) - ids.begin());
  };
  auto is_en_us = [](const NameRecord& record) {
    return record.platformID == 3 && record.languageID == kLanguageEnUs;
  };
  auto wanted = [&](const NameRecord& record) {
    size_t i = slot(record);
    if (i == ids.size() || (done >> i & 1)) return false;
    bool windows = record.platformID == 3;
    if (!(record.platformID == 0 || (windows && record.encodingID <= 1))) return false;
    // Another Windows language never replaces a candidate: no need to read it.
    return !(windows && !is_en_us(record) && best[i]);
  };
  names.for_each_within_budget(wanted, [&](const NameRecord& record) {
    if (!has_text(record.string)) return true;
    size_t i = slot(record);
    best[i] = record.string;
    if (is_en_us(record)) {
      done |= uint64_t{1} << i;
      --open;
    }
    return open > 0;
  });
}

std::optional<std::string> name_text(const std::optional<ByteView>& string) {
  if (!string) return std::nullopt;
  return name_text(*string);
}

std::string axis_tag_text(uint32_t tag) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) append_utf8(text, (tag >> shift) & 0xFF);
  return text;
}

float fixed_to_float(int32_t value) { return static_cast<float>(value) * (1.0f / 65536.0f); }

uint16_t weight_class(const std::optional<Os2Table>& os2) {
  if (!os2) return 400;
  uint16_t value = os2->bytes.size() >= 6 ? os2->usWeightClass() : 0;
  if (value >= 1 && value <= 9) return value * 100;
  if (value >= 100 && value <= 1000) return value;
  return 400;
}

uint16_t width_class(const std::optional<Os2Table>& os2) {
  if (!os2 || os2->bytes.size() < 8) return 5;
  uint16_t value = os2->usWidthClass();
  return value >= 1 && value <= 9 ? value : 5;
}

bool is_italic(const std::optional<Os2Table>& os2, const std::optional<PostTable>& post) {
  constexpr uint16_t kItalic = 1 << 0;
  constexpr uint16_t kOblique = 1 << 9;
  bool has_selection = os2 && os2->bytes.size() >= 64;
  if (has_selection && (os2->fsSelection() & kItalic)) return true;
  if (post && post->italicAngle != 0) return true;  // NaN counts as not 0
  return has_selection && os2->version >= 4 && (os2->fsSelection() & kOblique);
}

uint8_t outline_kind(const SfntFace& face) {
  if (face.has_cff2_outlines()) return kOutlineCff2;
  if (face.has_cff_outlines()) return kOutlineCff;
  if (face.has_glyf_outlines()) return kOutlineTrueType;
  return kOutlineNone;
}

}  // namespace

std::optional<std::string> read_name(const SfntFace& face, uint16_t name_id) {
  std::optional<ByteView> best;
  select_names(face.name(), {&name_id, 1}, {&best, 1});
  return name_text(best);
}

Os2Raw read_os2_raw(const SfntFace& face) {
  Os2Raw raw;
  std::optional<ByteView> os2 = face.table(make_tag("OS/2"));
  if (!os2) return raw;
  if (os2->size() >= 10) raw.fsType = os2->u16(8);
  if (os2->size() >= 32) raw.sFamilyClass = os2->u16(30);
  if (os2->size() >= 33) raw.bFamilyType = os2->u8(32);
  if (os2->size() >= 34) raw.bSerifStyle = os2->u8(33);
  if (os2->size() >= 62) raw.achVendID = trimmed_utf8(decode_utf8_lossy(os2->sub(58, 4)));
  return raw;
}

FaceInfo extract_face_info(const SfntFace& face, uint32_t face_index) {
  FaceInfo info;
  info.face_index = face_index;

  // Name IDs: copyright, family, subfamily, full name, version, PostScript
  // name, manufacturer, designer, licence, licence URL, typographic family and
  // subfamily.
  static constexpr uint16_t kIds[] = {0, 1, 2, 4, 5, 6, 8, 9, 13, 14, 16, 17};
  std::optional<ByteView> best[std::size(kIds)];
  select_names(face.name(), kIds, best);
  auto read = [&](uint16_t id) {
    return name_text(best[std::find(std::begin(kIds), std::end(kIds), id) - std::begin(kIds)]);
  };
  auto name = [&](uint16_t id) { return read(id).value_or(std::string()); };
  info.full_name = name(4);
  info.postscript = name(6);
  info.version = name(5);
  info.designer = name(9);
  info.foundry = name(8);
  info.license = name(13);
  info.license_url = name(14);
  info.copyright = name(0);
  if (auto family = read(16)) {
    info.family = std::move(*family);
  } else if (auto legacy = read(1)) {
    info.family = std::move(*legacy);
  } else {
    info.family = !info.full_name.empty()    ? info.full_name
                  : !info.postscript.empty() ? info.postscript
                                             : "(Unnamed)";
  }
  if (auto style = read(17)) {
    info.style = std::move(*style);
  } else {
    info.style = read(2).value_or("Regular");
  }

  Os2Raw raw = read_os2_raw(face);
  info.fs_type = raw.fsType;
  info.vendor = raw.achVendID;

  std::optional<Os2Table> os2 = face.os2();
  std::optional<PostTable> post = face.post();
  info.weight = weight_class(os2);
  info.width = width_class(os2);
  info.italic = is_italic(os2, post);
  info.mono = post && post->isFixedPitch;

  if (std::optional<FvarTable> fvar = face.fvar()) {
    info.variable = true;
    info.axes.reserve(fvar->axisCount());
    for (uint16_t i = 0; i < fvar->axisCount(); ++i) {
      FvarAxisRecord record = fvar->axis(i);
      Axis axis;
      axis.tag = axis_tag_text(record.axisTag);
      axis.default_value = fixed_to_float(record.defaultValue);
      axis.min = fixed_to_float(std::min(record.minValue, record.defaultValue));
      axis.max = fixed_to_float(std::max(record.maxValue, record.defaultValue));
      info.axes.push_back(std::move(axis));
    }
  }
  // Read from the raw table, whether or not the axes above were accepted.
  if (std::optional<ByteView> fvar = face.table(make_tag("fvar")); fvar && fvar->size() >= 14) {
    info.instances = fvar->u16(12);
  }

  info.glyphs = face.num_glyphs();
  info.chars = face.cmap().unicode_char_count();
  info.scripts = covered_scripts(face);
  info.primary_script = pick_primary_script(info.scripts);
  info.outline = outline_kind(face);
  info.color = face.has_cbdt() || face.has_colr() || face.has_svg() || face.has_sbix();

  // Last: the classifier reads the final names and flags, and the outlines
  // only when its rules need them.
  info.category = classify_face(
      info,
      {face.has_cbdt() || face.has_sbix(), static_cast<uint8_t>(raw.sFamilyClass >> 8), raw.bFamilyType,
       raw.bSerifStyle},
      face);
  return info;
}

}  // namespace glyphbase
