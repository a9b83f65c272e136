/*
 * Shapes UTF-8 text into glyph records with HarfBuzz and sorts out the records that a face cannot
 * really draw. Data runs from shape_text to find_placeholder_glyphs, which collects the letters
 * that share a glyph or an outline, and the resulting set then goes into is_missing_glyph,
 * drop_missing_glyphs and can_render_char. The set therefore has to be built from the shaped
 * records before they are filtered. No function here keeps state of its own; what is learned about
 * a glyph's outline is cached in the face.
 */
#include "glyphbase/render/shaping.h"

#include <climits>
#include <map>

#include "glyphbase/util/unicode.h"
#include "glyphbase/util/utf8.h"

namespace glyphbase {
namespace {

// The script of the first character of a specific script (not Common,
// Inherited or Unknown); invalid when there is none. This is HarfBuzz's own
// guess, made here so that the language stays unset: HarfBuzz's guess would
// take the language from the process locale, which switches on locl.
hb_script_t guess_script(hb_buffer_t* buffer) {
  hb_unicode_funcs_t* unicode = hb_buffer_get_unicode_funcs(buffer);
  unsigned int count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  for (unsigned int i = 0; i < count; ++i) {
    // Before shaping, codepoint holds a Unicode character; afterwards the same field holds a glyph
    // id, so this guess has to run first. For "12 Ab" the digits and the space are Common and A
    // gives Latin.
    hb_script_t script = hb_unicode_script(unicode, infos[i].codepoint);
    if (script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN) {
      return script;
    }
  }
  return HB_SCRIPT_INVALID;
}

}  // namespace

std::vector<ShapedGlyph> shape_text(const ShapingFace& face, std::string_view text) {
  // HarfBuzz takes the length as an int, so a longer text would not survive the cast below.
  if (text.empty() || text.size() > INT_MAX) return {};
  HbBufferPtr buffer(hb_buffer_create());
  int length = static_cast<int>(text.size());
  // HarfBuzz sets each character's cluster to its byte offset in the text, which is what the
  // per-byte tables below are indexed by.
  hb_buffer_add_utf8(buffer.get(), text.data(), length, 0, length);
  if (!hb_buffer_allocation_successful(buffer.get())) return {};
  hb_script_t script = guess_script(buffer.get());
  hb_direction_t direction = hb_script_get_horizontal_direction(script);
  hb_buffer_set_script(buffer.get(), script);
  // HarfBuzz names no direction for scripts written both ways, such as Old Italic, but shaping
  // needs a valid one.
  hb_buffer_set_direction(buffer.get(), direction == HB_DIRECTION_INVALID ? HB_DIRECTION_LTR : direction);
  // The OpenType shaper only: HarfBuzz's default list reaches Graphite2 for
  // fonts with Graphite tables, which leaks with every shaping.
  static const char* const kShapers[] = {"ot", "fallback", nullptr};
  hb_shape_full(face.hb_font(), buffer.get(), nullptr, 0, kShapers);

  unsigned int count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
  if (!positions) return {};

  // Per byte offset: where a character starts (and which), how many glyphs a
  // cluster starting there has.
  std::vector<char32_t> char_at(text.size() + 1, 0);
  std::vector<uint32_t> char_end(text.size() + 1, 0);
  std::vector<bool> starts_char(text.size() + 1, false);
  // next_code_point moves pos past the character it decodes, so the loop has no step of its own.
  for (size_t pos = 0; pos < text.size();) {
    size_t start = pos;
    char32_t c = next_code_point(text, pos);
    starts_char[start] = true;
    char_at[start] = c;
    char_end[start] = static_cast<uint32_t>(pos);
  }
  // The extra entry keeps a cluster equal to text.size() within bounds.
  std::vector<uint32_t> cluster_glyphs(text.size() + 1, 0);
  for (unsigned int i = 0; i < count; ++i) {
    if (infos[i].cluster <= text.size()) ++cluster_glyphs[infos[i].cluster];
  }

  std::vector<ShapedGlyph> out;
  out.reserve(count);
  for (unsigned int i = 0; i < count; ++i) {
    ShapedGlyph g;
    g.glyph = static_cast<uint16_t>(infos[i].codepoint);
    g.x_advance = positions[i].x_advance;
    g.x_offset = positions[i].x_offset;
    g.y_offset = positions[i].y_offset;
    uint32_t cluster = infos[i].cluster;
    // A cluster that does not begin on a character start found above leaves ch at 0 and is_space
    // false.
    if (cluster < text.size() && starts_char[cluster]) {
      char32_t c = char_at[cluster];
      uint32_t end = char_end[cluster];
      g.is_space = is_white_space(c);
      // The character is alone when the next one begins a cluster too. With "fig" and an fi
      // ligature, the clusters are 0 and 2: for the ligature end is 1, where no cluster starts, so
      // ch stays 0; for g end is 3, the text's size, so ch is g.
      bool alone = end == text.size() || cluster_glyphs[end] > 0;
      if (cluster_glyphs[cluster] == 1 && alone) g.ch = c;
    }
    out.push_back(g);
  }
  return out;
}

uint64_t count_visible_chars(std::string_view text) {
  uint64_t visible = 0;
  for (size_t pos = 0; pos < text.size();) visible += !is_white_space(next_code_point(text, pos));
  return visible;
}

bool is_white_space_char(char32_t c) { return c > 0x7F && is_white_space(c); }

bool is_drawable_glyph(const ShapingFace& face, uint16_t glyph) {
  // The outline test comes first because its answer is cached, while the raster test selects a
  // strike and loads the glyph on each call.
  return face.glyph_box(glyph).has_value() || face.has_raster_image(glyph) ||
         face.has_colr_glyph(glyph);
}

bool is_missing_glyph(const ShapingFace& face, const ShapedGlyph& record,
                      const PlaceholderSet& placeholders) {
  // Has to precede the glyph 0 test: a tab that the font does not map shapes to glyph 0 and would
  // count as missing.
  if (record.is_space) return false;
  if (record.glyph == 0) return true;
  // Zero-advance glyphs (combining marks) may well have no ink of their own.
  if (record.x_advance > 0 && !is_drawable_glyph(face, record.glyph)) return true;
  return placeholders.contains(record.glyph);
}

bool can_render_char(const ShapingFace& face, const PlaceholderSet& placeholders, char32_t c) {
  if (c == U' ') return true;
  uint16_t glyph = face.glyph_index(c);
  // Unlike is_missing_glyph, this makes no exception for zero advance, so a combining mark without
  // ink fails here.
  if (glyph == 0 || !is_drawable_glyph(face, glyph)) return false;
  return !placeholders.contains(glyph);
}

void drop_missing_glyphs(const ShapingFace& face, std::vector<ShapedGlyph>& glyphs,
                         const PlaceholderSet& placeholders) {
  std::erase_if(glyphs, [&](const ShapedGlyph& g) { return is_missing_glyph(face, g, placeholders); });
}

PlaceholderSet find_placeholder_glyphs(const ShapingFace& face, const std::vector<ShapedGlyph>& glyphs) {
  struct Outline {
    std::set<char32_t> letters;
    std::set<uint16_t> glyphs;
  };
  std::optional<uint64_t> notdef = glyph_outline_hash(face, 0);
  std::map<uint16_t, std::set<char32_t>> letters_of_glyph;
  std::map<uint64_t, Outline> outlines;
  std::set<char32_t> notdef_letters;
  std::set<uint16_t> notdef_glyphs;
  for (const ShapedGlyph& r : glyphs) {
    // Ligatures and marks in shared clusters have ch 0, which is no letter, so they drop out here.
    if (r.glyph == 0 || !is_alphabetic(r.ch)) continue;
    char32_t lower[3];
    lower_case_mapping(r.ch, lower);
    // Only the first code point of the mapping is the key, so A and a count as one letter.
    char32_t k = lower[0];
    letters_of_glyph[r.glyph].insert(k);
    std::optional<uint64_t> hash = glyph_outline_hash(face, r.glyph);
    // A glyph without an outline still counts in letters_of_glyph, but has nothing to share with
    // other glyphs.
    if (!hash) continue;
    if (notdef && *hash == *notdef) {
      notdef_letters.insert(k);
      notdef_glyphs.insert(r.glyph);
    }
    Outline& outline = outlines[*hash];
    outline.letters.insert(k);
    outline.glyphs.insert(r.glyph);
  }
  PlaceholderSet result;
  for (const auto& [glyph, letters] : letters_of_glyph) {
    if (letters.size() >= 3) result.insert(glyph);
  }
  for (const auto& [hash, outline] : outlines) {
    // If a, b and c sit on three glyphs with one outline, each glyph has one letter but the
    // outline has three, so all three glyphs go in.
    if (outline.letters.size() >= 3) result.insert(outline.glyphs.begin(), outline.glyphs.end());
  }
  // Looking like .notdef is evidence in itself, so two letters suffice here instead of three.
  if (notdef_letters.size() >= 2) result.insert(notdef_glyphs.begin(), notdef_glyphs.end());
  return result;
}

std::optional<uint64_t> glyph_outline_hash(const ShapingFace& face, uint16_t glyph) {
  return face.glyph_hash(glyph);
}

}  // namespace glyphbase
