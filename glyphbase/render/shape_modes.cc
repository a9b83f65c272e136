#include "glyphbase/render/shape_modes.h"

#include <algorithm>
#include <map>
#include <set>

#include "glyphbase/util/unicode.h"
#include "glyphbase/util/utf8.h"

namespace glyphbase {
namespace {

constexpr char32_t kDefaultCodeBase = 0xF000;

// A legacy subtable and the code base of its layout.
struct LegacyLayout {
  const CmapSubtable& subtable;
  char32_t code_base;
};

// A glyph id the face has; ids past maxp.numGlyphs count as unmapped.
uint16_t known_glyph(const ShapingFace& face, uint16_t glyph) {
  return glyph < face.num_glyphs() ? glyph : 0;
}

char32_t legacy_code_base(const CmapSubtable& subtable) {
  char32_t lowest = 0;
  uint64_t visits = 0;
  subtable.for_each_mapping([&](char32_t cp, uint16_t) {
    if (cp != 0 && (lowest == 0 || cp < lowest)) lowest = cp;
    return ++visits < kGlyphListMaxVisits;
  });
  if (lowest >= kDefaultCodeBase) return lowest & ~char32_t{0xFF};
  return kDefaultCodeBase;
}

// The record of the character at `pos`, advancing `pos`.
ShapedGlyph next_legacy_cmap_glyph(const ShapingFace& face, const LegacyLayout& layout,
                                   std::string_view text, size_t& pos) {
  char32_t c = next_code_point(text, pos);
  uint16_t glyph = known_glyph(face, layout.subtable.glyph_index(c));
  if (glyph == 0 && c < 0x100) glyph = known_glyph(face, layout.subtable.glyph_index(layout.code_base + c));
  ShapedGlyph record;
  record.ch = c;
  record.glyph = glyph;
  record.x_advance = face.h_advance(glyph);
  record.is_space = is_white_space(c);
  return record;
}

bool is_scalar_value(char32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

// Glyphs that 3 or more code points of one subtable map to.
std::vector<bool> count_code_points_per_glyph(const ShapingFace& face) {
  // Glyphs past the face's count are never candidates: not counted.
  std::vector<bool> excluded(face.num_glyphs(), false);
  std::vector<uint32_t> counts(face.num_glyphs(), 0);
  std::vector<uint16_t> touched;
  for (const CmapSubtable& sub : face.sfnt().cmap().subtables()) {
    uint64_t visits = 0;
    sub.for_each_mapping([&](char32_t, uint16_t glyph) {
      if ((sub.format != 0 || glyph != 0) && glyph < counts.size()) {
        if (counts[glyph]++ == 0) touched.push_back(glyph);
        if (counts[glyph] >= kGlyphListSharedLimit) excluded[glyph] = true;
      }
      return ++visits < kGlyphListMaxVisits;
    });
    for (uint16_t glyph : touched) counts[glyph] = 0;
    touched.clear();
  }
  return excluded;
}

// Sort key of a code point: class (0 letters, 1 numerals, 2 the rest, invalid
// code points included), then the code point.
struct SortKey {
  int sort_class = 2;
  char32_t code_point = 0;
  auto operator<=>(const SortKey&) const = default;
};

SortKey sort_key(char32_t cp) {
  if (is_alphabetic(cp)) return {0, cp};
  if (is_numeric(cp)) return {1, cp};
  return {2, cp};
}

// What the candidates (code point, glyph) say about one glyph. The list keeps
// a glyph at the place of its smallest sort key, so that and its first
// candidate (for the looser rule) stand for all of its candidates.
struct GlyphCandidates {
  bool seen = false;
  uint64_t first_index = 0;  // place of its first candidate in the candidate order
  char32_t first_code_point = 0;
  SortKey best;
};

// Records the mapping (cp, glyph) as a candidate when the glyph is not 0 and
// the code point, when a Unicode scalar value, is neither a control character
// nor white space. Whether the glyph has an outline is asked later, once per
// glyph and only as far as the list needs.
void collect_printable_mapping(char32_t cp, uint16_t glyph, uint64_t index,
                               std::vector<GlyphCandidates>& glyphs) {
  if (glyph == 0) return;
  if (is_scalar_value(cp) && (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F) || is_white_space(cp))) return;
  GlyphCandidates& g = glyphs[glyph];
  if (!g.seen) {
    g.seen = true;
    g.first_index = index;
    g.first_code_point = cp;
    g.best = sort_key(cp);
  } else if (SortKey key = sort_key(cp); key < g.best) {
    g.best = key;
  }
}

struct ListEntry {
  uint16_t glyph;
  SortKey key;
};

// The entries that pass the outline filters: the strict rule (not excluded,
// not the .notdef outline, an outline shared by fewer than 3 glyphs), else the
// looser one (not the .notdef outline, where two absent hashes are equal; the
// first candidate of each outline; no exclusion).
std::vector<ListEntry> next_glyph_list_entry(const ShapingFace& face, const std::vector<uint16_t>& glyphs,
                                             const std::vector<GlyphCandidates>& candidates,
                                             const std::vector<bool>& excluded) {
  std::optional<uint64_t> notdef = glyph_outline_hash(face, 0);
  std::map<uint64_t, std::vector<uint16_t>> glyphs_of_hash;
  for (uint16_t g : glyphs) {
    if (std::optional<uint64_t> h = glyph_outline_hash(face, g)) glyphs_of_hash[*h].push_back(g);
  }
  std::vector<ListEntry> kept;
  for (uint16_t g : glyphs) {
    if (excluded[g]) continue;
    std::optional<uint64_t> h = glyph_outline_hash(face, g);
    if (!h || ((!notdef || *h != *notdef) && glyphs_of_hash[*h].size() < kGlyphListSharedLimit)) {
      kept.push_back({g, candidates[g].best});
    }
  }
  if (!kept.empty()) return kept;

  for (uint16_t g : glyphs) {
    std::optional<uint64_t> h = glyph_outline_hash(face, g);
    if (h == notdef) continue;
    if (!h) {
      kept.push_back({g, candidates[g].best});
      continue;
    }
    // The glyph of the first candidate with this outline, at that candidate.
    const std::vector<uint16_t>& group = glyphs_of_hash[*h];
    uint16_t first = *std::min_element(group.begin(), group.end(), [&](uint16_t a, uint16_t b) {
      return candidates[a].first_index < candidates[b].first_index;
    });
    if (first == g) kept.push_back({g, sort_key(candidates[g].first_code_point)});
  }
  return kept;
}

}  // namespace

std::optional<CmapSubtable> find_legacy_cmap(const ShapingFace& face) {
  std::span<const CmapSubtable> subtables = face.sfnt().cmap().subtables();
  for (uint16_t platform : {3, 1}) {
    for (const CmapSubtable& sub : subtables) {
      if (sub.platformID == platform && sub.encodingID == 0) return sub;
    }
  }
  return std::nullopt;
}

std::vector<ShapedGlyph> layout_with_legacy_cmap(const ShapingFace& face, const CmapSubtable& subtable,
                                                 std::string_view text) {
  LegacyLayout layout{subtable, legacy_code_base(subtable)};
  std::vector<ShapedGlyph> out;
  for (size_t pos = 0; pos < text.size();) out.push_back(next_legacy_cmap_glyph(face, layout, text, pos));
  return out;
}

std::vector<ShapedGlyph> build_glyph_list(const ShapingFace& face) {
  std::vector<bool> excluded = count_code_points_per_glyph(face);
  std::vector<GlyphCandidates> candidates(face.num_glyphs());
  uint64_t index = 0;
  for (const CmapSubtable& sub : face.sfnt().cmap().subtables()) {
    uint64_t visits = 0;
    sub.for_each_mapping([&](char32_t cp, uint16_t glyph) {
      collect_printable_mapping(cp, known_glyph(face, glyph), index++, candidates);
      return ++visits < kGlyphListMaxVisits;
    });
  }

  // The glyphs in list order; only the first kGlyphListMaxCandidates of them
  // that have outlines are hashed and filtered.
  std::vector<uint16_t> seen;
  for (uint32_t g = 0; g < candidates.size(); ++g) {
    if (candidates[g].seen) seen.push_back(static_cast<uint16_t>(g));
  }
  std::sort(seen.begin(), seen.end(),
            [&](uint16_t a, uint16_t b) { return candidates[a].best < candidates[b].best; });
  std::vector<uint16_t> glyphs;
  for (uint16_t g : seen) {
    if (glyphs.size() == kGlyphListMaxCandidates) break;
    if (face.glyph_box(g)) glyphs.push_back(g);
  }

  std::vector<ListEntry> kept = next_glyph_list_entry(face, glyphs, candidates, excluded);
  std::sort(kept.begin(), kept.end(), [](const ListEntry& a, const ListEntry& b) { return a.key < b.key; });
  std::vector<ShapedGlyph> out;
  for (const ListEntry& entry : kept) {
    if (out.size() == kGlyphListSize) break;
    ShapedGlyph record;
    record.glyph = entry.glyph;
    record.x_advance = face.h_advance(entry.glyph);
    out.push_back(record);
  }
  return out;
}

std::vector<ShapedGlyph> shape_in_mode(const ShapingFace& face, std::string_view text, ShapeMode mode,
                                       bool drop_missing, const PlaceholderSet& placeholders) {
  switch (mode) {
    case ShapeMode::kShaped: {
      std::vector<ShapedGlyph> glyphs = shape_text(face, text);
      if (drop_missing) drop_missing_glyphs(face, glyphs, placeholders);
      return glyphs;
    }
    case ShapeMode::kLegacyCmap: {
      std::optional<CmapSubtable> legacy = find_legacy_cmap(face);
      if (!legacy) return shape_text(face, text);
      std::vector<ShapedGlyph> glyphs = layout_with_legacy_cmap(face, *legacy, text);
      if (drop_missing) drop_missing_glyphs(face, glyphs, placeholders);
      return glyphs;
    }
    case ShapeMode::kGlyphList:
      return build_glyph_list(face);
  }
  return {};
}

}  // namespace glyphbase
