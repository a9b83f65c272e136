/*
 * Decides which text a line preview shows and how it is shaped. layout_sample measures the request
 * once, then walks a fixed series of fallbacks and returns at the first acceptable one, so the
 * order of the blocks is the order of preference. Typed text leaves early or tries only the legacy
 * layout; a sample text may be recased, replaced or turned into a glyph list. Missing glyphs are
 * judged against the placeholder set found for that same layout, so glyphs and placeholders have
 * to travel together. No state is kept between calls.
 */
#include "glyphbase/render/sample_choice.h"

#include <algorithm>
#include <optional>
#include <set>

#include "glyphbase/render/sample_texts.h"
#include "glyphbase/util/unicode.h"
#include "glyphbase/util/utf8.h"

namespace glyphbase {
namespace {

// A text measured for sample choice: its glyphs, visible characters,
// placeholders and missing glyphs.
struct Measured {
  std::vector<ShapedGlyph> glyphs;
  uint64_t visible = 0;
  PlaceholderSet placeholders;
  uint64_t missing = 0;
};

// Counts under the placeholder set passed in; the same glyphs can give another count with a
// different set.
uint64_t count_missing(const ShapingFace& face, const std::vector<ShapedGlyph>& glyphs,
                       const PlaceholderSet& placeholders) {
  return static_cast<uint64_t>(std::count_if(glyphs.begin(), glyphs.end(), [&](const ShapedGlyph& g) {
    return is_missing_glyph(face, g, placeholders);
  }));
}

Measured measure(const ShapingFace& face, std::string_view text) {
  // The order matters: placeholders are found among the shaped glyphs, and the missing count needs
  // both. `visible` comes from the text instead, so it need not equal the number of glyphs.
  Measured m;
  m.glyphs = shape_text(face, text);
  m.visible = count_visible_chars(text);
  m.placeholders = find_placeholder_glyphs(face, m.glyphs);
  m.missing = count_missing(face, m.glyphs, m.placeholders);
  return m;
}

// Takes the glyphs by value, so the list held by a candidate or by the request's measurement stays
// whole for later steps.
std::vector<ShapedGlyph> without_missing(const ShapingFace& face, std::vector<ShapedGlyph> glyphs,
                                         const PlaceholderSet& placeholders) {
  drop_missing_glyphs(face, glyphs, placeholders);
  return glyphs;
}

// The thresholds, in unsigned integers.
bool at_most_half_missing(uint64_t missing, uint64_t visible) { return 2 * missing <= visible; }
// Multiplying avoids rounding. With the 35 letters of the default pangram, 3 missing pass (30 <=
// 35) and 4 do not (40 > 35).
bool at_most_tenth_missing(uint64_t missing, uint64_t visible) { return 10 * missing <= visible; }
// With 35 visible characters the limit is 14 missing: 140 <= 140 passes, 15 gives 150 and fails.
bool at_most_forty_percent_missing(uint64_t missing, uint64_t visible) { return 10 * missing <= 4 * visible; }

// The face draws the character by itself: a Unicode glyph other than 0 that
// is drawable. Placeholders play no part.
bool draws_char(const ShapingFace& face, char32_t c) {
  uint16_t glyph = face.glyph_index(c);
  return glyph != 0 && is_drawable_glyph(face, glyph);
}

// The text with each letter the face cannot draw replaced by its other-case
// form where the face draws that; the text unchanged when 3 or more distinct
// letters cannot be drawn.
std::string case_repaired(const ShapingFace& face, std::string_view text) {
  // A set, so a letter that occurs several times counts once towards the limit of 3.
  std::set<char32_t> undrawable;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = next_code_point(text, pos);
    if (is_alphabetic(c) && !draws_char(face, c)) undrawable.insert(c);
  }
  if (undrawable.size() >= 3) return std::string(text);
  std::string out;
  for (size_t pos = 0; pos < text.size();) {
    size_t start = pos;
    char32_t c = next_code_point(text, pos);
    if (undrawable.contains(c)) {
      char32_t mapped[3];
      if (is_uppercase(c)) lower_case_mapping(c, mapped); else upper_case_mapping(c, mapped);
      // A letter without another case maps to itself and falls through to the copy below, as does
      // one whose other form cannot be drawn either. In a face lacking only x and z, "fox" becomes
      // "foX" and "lazy" becomes "laZy".
      if (mapped[0] != c && draws_char(face, mapped[0])) {
        append_utf8(out, mapped[0]);
        continue;
      }
    }
    out.append(text.substr(start, pos - start));  // bytes as they were
  }
  return out;
}

SampleCandidate candidate_of(std::string text, Measured m) {
  return SampleCandidate{std::move(text), std::move(m.glyphs), std::move(m.placeholders), m.missing};
}

// Among the candidates whose missing and visible counts pass `within`, the
// fewest missing, the earliest on ties.
template <class Within>
const SampleCandidate* fewest_missing(const std::vector<SampleCandidate>& candidates, Within within) {
  const SampleCandidate* best = nullptr;
  for (const SampleCandidate& c : candidates) {
    // The visible count is worked out again from the text because a candidate does not carry it.
    if (!within(c.missing, count_visible_chars(c.text))) continue;
    // The strict comparison keeps the earlier candidate on ties, so the order in which candidates
    // were added is a preference.
    if (!best || c.missing < best->missing) best = &c;
  }
  return best;
}

// The name ends in `suffix` right after a letter.
bool ends_after_letter(std::string_view name, std::string_view suffix) {
  // Requiring more than the suffix itself leaves `before` non-empty, so the size() - 1 below
  // cannot wrap around. A name that is just "Exp" stops here.
  if (name.size() <= suffix.size() || !name.ends_with(suffix)) return false;
  std::string_view before = name.substr(0, name.size() - suffix.size());
  // The last character before the suffix: step back over continuation bytes.
  size_t start = before.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(before[start]) & 0xC0) == 0x80) --start;
  // next_code_point moves the position it is given, so it gets a copy. For a two-byte letter such
  // as C3 A9 the loop has stepped back from A9 to C3, and the whole letter is decoded.
  size_t pos = start;
  return is_alphabetic(next_code_point(before, pos));
}

}  // namespace

// Platform 0 is Unicode; platform 3 is Windows, where encoding 0 is symbol and 1 is the Basic
// Multilingual Plane. Records of other platforms and encodings give nullopt, which has_expert_name
// passes over.
std::optional<std::string> decoded_name(const NameRecord& record) {
  bool unicode = record.platformID == 0 ||
                 (record.platformID == 3 && (record.encodingID == 0 || record.encodingID == 1));
  if (!unicode) return std::nullopt;
  return utf16be_to_utf8(record.string.span());
}

ShapedSample make_shaped_sample(bool all_missing, std::vector<ShapedGlyph> glyphs, uint64_t missing,
                                ShapeMode mode, bool skip_missing, std::string_view text,
                                PlaceholderSet placeholders) {
  ShapedSample s;
  s.glyphs = std::move(glyphs);
  // Copied, so the result does not depend on the caller's buffer or on a local variant string.
  s.text = std::string(text);
  s.placeholders = std::move(placeholders);
  s.missing = missing;
  s.mode = mode;
  s.skip_missing = skip_missing;
  s.all_missing = all_missing;
  return s;
}

const SampleCandidate* pick_best_sample_candidate(const std::vector<SampleCandidate>& candidates) {
  return fewest_missing(candidates, at_most_forty_percent_missing);
}

bool is_expert_font(const ShapingFace& face) { return has_expert_name(face.sfnt().name()); }

bool has_expert_name(const NameTable& names) {
  bool expert = false;
  auto family_full_or_postscript = [](const NameRecord& record) {
    return record.nameID == 1 || record.nameID == 4 || record.nameID == 6;
  };
  names.for_each_within_budget(family_full_or_postscript, [&](const NameRecord& record) {
    std::optional<std::string> name = decoded_name(record);
    // The callback answers true as long as no mark has been found, also for a name that cannot be
    // decoded, so such a record does not settle the outcome.
    if (!name) return true;
    std::string lower = to_lower(*name);
    for (std::string_view word : ExpertNameWords) {
      if (lower.find(word) != std::string::npos) expert = true;
    }
    // The suffix test reads the name in its original case, unlike the word search above, so
    // "MinionExp" counts and "MinionEXP" does not.
    if (record.nameID != 6 && (ends_after_letter(*name, "Exp") || ends_after_letter(*name, "Ep"))) {
      expert = true;
    }
    return !expert;
  });
  return expert;
}

bool lowercase_is_small_caps(const ShapingFace& face) {
  std::vector<ShapedGlyph> glyphs = shape_text(face, CoverageProbe);
  // Each probe letter must give exactly one glyph; ligatures or split letters would make the
  // per-letter comparison below meaningless.
  if (glyphs.size() != CoverageProbe.size()) return false;
  PlaceholderSet placeholders = find_placeholder_glyphs(face, glyphs);
  std::set<uint16_t> distinct;
  for (const ShapedGlyph& g : glyphs) {
    if (is_missing_glyph(face, g, placeholders)) return false;
    distinct.insert(g.glyph);
  }
  // Of the 21 letters at most two may repeat another's glyph. A face that draws one shape for
  // everything is turned away here.
  if (distinct.size() < 19) return false;
  float upem = face.units_per_em() == 0 ? 1.0f : static_cast<float>(face.units_per_em());
  float lowest_bottom = 0, highest_bottom = 0, lowest_top = 0, highest_top = 0;
  bool first = true;
  for (const ShapedGlyph& g : glyphs) {
    std::optional<OutlineBox> box = face.glyph_box(g.glyph);
    if (!box) return false;
    // The extremes start from a real box. Starting from 0 would pin lowest_top at 0 and make the
    // final test fail for every face.
    if (first) {
      lowest_bottom = highest_bottom = box->y_min;
      lowest_top = highest_top = box->y_max;
      first = false;
    }
    lowest_bottom = std::min(lowest_bottom, box->y_min);
    highest_bottom = std::max(highest_bottom, box->y_min);
    lowest_top = std::min(lowest_top, box->y_max);
    highest_top = std::max(highest_top, box->y_max);
  }
  // At 1000 units per em the bottoms must lie between -60 and 30, and the tallest top may be at
  // most 1.12 times the lowest: 560 over 500 fits, 720 over 500 does not. The lowest_top > 0 test
  // has to come before the division.
  return lowest_bottom >= -0.06f * upem && highest_bottom <= 0.03f * upem && lowest_top > 0 &&
         highest_top / lowest_top <= 1.12f;
}

ShapedSample layout_sample(const ShapingFace& face, std::string_view text, bool sample) {
  Measured m = measure(face, text);
  // A white-space glyph is never missing, so a text with white space never
  // sets this.
  const bool all = m.visible > 0 && m.missing >= m.glyphs.size();
  // The request exactly as shaped, with its honest missing count. It copies m.glyphs because m is
  // still needed afterwards, and passes no placeholders since nothing is skipped.
  auto as_shaped = [&] {
    return make_shaped_sample(all, m.glyphs, m.missing, ShapeMode::kShaped, false, text, {});
  };
  const bool is_default = text == DefaultPangram;
  std::vector<SampleCandidate> candidates;

  if (!sample) {
    // Two missing of four still pass (4 <= 4); three of four (6 > 4) go on to the legacy layout.
    if (m.visible == 0 || at_most_half_missing(m.missing, m.visible)) return as_shaped();
  } else {
    // Expert and special-purpose fonts: the small-capital pangram or the glyph list.
    if (is_default && m.visible > 0 && is_expert_font(face)) {
      if (lowercase_is_small_caps(face)) {
        std::string lower = to_lower(text);
        Measured l = measure(face, lower);
        // Small capitals are used only if the lower-case text is complete; otherwise the glyph
        // list is tried, and when that is empty the ordinary path continues.
        if (l.missing == 0) {
          return make_shaped_sample(all, std::move(l.glyphs), 0, ShapeMode::kShaped, false, lower, {});
        }
      }
      std::vector<ShapedGlyph> list = shape_in_mode(face, text, ShapeMode::kGlyphList, false, {});
      if (!list.empty()) return make_shaped_sample(all, std::move(list), 0, ShapeMode::kGlyphList, false, text, {});
    }
    if (m.visible == 0 || m.missing == 0) return as_shaped();

    // Works on a copy of m, which the phrase line and the last resort still read.
    candidates.push_back(candidate_of(std::string(text), m));
    for (std::string variant : {case_repaired(face, text), to_upper(text), to_lower(text)}) {
      // Recasing often returns a text already tried, for example when case_repaired changes
      // nothing. Skipping it saves shaping the same text twice.
      bool known = std::any_of(candidates.begin(), candidates.end(),
                               [&](const SampleCandidate& c) { return c.text == variant; });
      if (known) continue;
      Measured v = measure(face, variant);
      candidates.push_back(candidate_of(std::move(variant), std::move(v)));
    }
    for (const SampleCandidate& c : candidates) {
      if (c.missing == 0) {
        return make_shaped_sample(all, c.glyphs, 0, ShapeMode::kShaped, false, c.text, c.placeholders);
      }
    }

    if (is_default) {
      for (std::string_view pangram : AlternatePangrams) {
        for (std::string alternate : {std::string(pangram), to_upper(pangram)}) {
          Measured a = measure(face, alternate);
          if (a.missing == 0) {
            return make_shaped_sample(all, std::move(a.glyphs), 0, ShapeMode::kShaped, false, alternate, {});
          }
        }
      }
      // Upper-case phrases are allowed only when over 40 % of the request is missing: for the
      // default pangram, from 15 of its 35 letters.
      bool allow_upper = !at_most_forty_percent_missing(m.missing, m.visible);
      if (std::optional<std::string> line = phrase_sample(face, m.placeholders, allow_upper)) {
        return make_shaped_sample(all, shape_text(face, *line), 0, ShapeMode::kShaped, false, *line, {});
      }
    }

    if (const SampleCandidate* c = fewest_missing(candidates, at_most_tenth_missing)) {
      // The glyphs lose their missing members, but the count before dropping is still reported.
      // The skip flag and placeholders go along so that pieces shaped later drop the same glyphs.
      return make_shaped_sample(all, without_missing(face, c->glyphs, c->placeholders), c->missing,
                                ShapeMode::kShaped, true, c->text, c->placeholders);
    }
  }

  // Legacy code page.
  if (std::optional<CmapSubtable> legacy = find_legacy_cmap(face)) {
    if (!sample) {
      std::vector<ShapedGlyph> laid = layout_with_legacy_cmap(face, *legacy, text);
      uint64_t missing = count_missing(face, laid, find_placeholder_glyphs(face, laid));
      // The legacy layout must be strictly better than the Unicode one; on a tie the typed text
      // stays as shaped.
      if (missing < m.missing) {
        return make_shaped_sample(all, std::move(laid), missing, ShapeMode::kLegacyCmap, false, text, {});
      }
    } else {
      std::optional<SampleCandidate> best;
      for (std::string variant : {std::string(text), to_lower(text), to_upper(text)}) {
        SampleCandidate c;
        c.glyphs = layout_with_legacy_cmap(face, *legacy, variant);
        c.placeholders = find_placeholder_glyphs(face, c.glyphs);
        c.missing = count_missing(face, c.glyphs, c.placeholders);
        c.text = std::move(variant);
        // The first round always fills `best`, so reading it after the loop is valid. Ties keep
        // the request's own letter case.
        if (!best || c.missing < best->missing) best = std::move(c);
      }
      if (at_most_tenth_missing(best->missing, count_visible_chars(best->text))) {
        return make_shaped_sample(all, without_missing(face, best->glyphs, best->placeholders), best->missing,
                                  ShapeMode::kLegacyCmap, true, best->text, best->placeholders);
      }
    }
  }

  // Last resort.
  if (!sample) return as_shaped();
  if (!is_default) {
    // Recurses at most once, because the inner call has the default pangram and skips this branch.
    // all_missing is then set back to the verdict on the request, not on the pangram.
    ShapedSample pangram = layout_sample(face, DefaultPangram, true);
    pangram.all_missing = all;
    return pangram;
  }
  // The same candidates as before, now with the looser 40 % limit in place of 10 %.
  if (const SampleCandidate* c = pick_best_sample_candidate(candidates)) {
    return make_shaped_sample(all, without_missing(face, c->glyphs, c->placeholders), c->missing,
                              ShapeMode::kShaped, true, c->text, c->placeholders);
  }
  std::vector<ShapedGlyph> list = shape_in_mode(face, text, ShapeMode::kGlyphList, false, {});
  if (!list.empty()) return make_shaped_sample(all, std::move(list), 0, ShapeMode::kGlyphList, false, text, {});
  std::vector<ShapedGlyph> kept = without_missing(face, m.glyphs, m.placeholders);
  // Blanks are never missing, so they survive the dropping; without this check a line of nothing
  // but spaces could be returned.
  if (std::any_of(kept.begin(), kept.end(), [](const ShapedGlyph& g) { return !g.is_space; })) {
    return make_shaped_sample(all, std::move(kept), m.missing, ShapeMode::kShaped, true, text, m.placeholders);
  }
  // Nothing helped: the text is drawn with its missing glyphs and their full count.
  return make_shaped_sample(all, shape_text(face, text), m.missing, ShapeMode::kShaped, false, text, {});
}

}  // namespace glyphbase
