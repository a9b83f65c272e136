// Sample choice: before a line preview is drawn, decide what text to draw and
// how to shape it. Text the user typed is shown as typed unless more than
// half of it would be missing glyphs (then a legacy code-page layout is
// tried). A sample text is only a means to show the font, so it gives way to
// whatever the face shows best: the same text in another letter case, other
// pangrams, a line of everyday phrases, a legacy layout, a list of the face's
// own glyphs, and last the text without its missing glyphs.
//
// Runs on the thread that owns the face; nothing survives between calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "glyphbase/render/shape_modes.h"
#include "glyphbase/render/shaping.h"

namespace glyphbase {

// The text and glyphs chosen for a line preview. The text preview draws
// `glyphs` and shapes every word or line it cuts from `text` again with
// shape_in_mode(face, piece, mode, skip_missing, placeholders), so that the
// pieces look exactly like the whole.
struct ShapedSample {
  // The chosen text shaped in `mode`, without its missing glyphs when
  // `skip_missing`.
  std::vector<ShapedGlyph> glyphs;
  // The chosen text; for the glyph list (mode 2) the request text.
  std::string text;
  // The placeholder set to shape pieces with; empty for most results.
  PlaceholderSet placeholders;
  // The missing glyphs counted for the chosen text when it was judged; 0 for
  // texts without any and for the glyph list. Reported as the preview's count.
  uint64_t missing = 0;
  ShapeMode mode = ShapeMode::kShaped;
  // Modes 0 and 1: the chosen text is drawn without its missing glyphs.
  bool skip_missing = false;
  // Every glyph of the (non-blank) request text is missing; computed once
  // from the request text, whatever text the result shows.
  bool all_missing = false;
};

// One text tried as a sample: its glyphs, their placeholders and how many of
// them are missing under those placeholders.
struct SampleCandidate {
  std::string text;
  std::vector<ShapedGlyph> glyphs;
  PlaceholderSet placeholders;
  uint64_t missing = 0;
};

// The sample for `text` on the shaping face (variations already applied).
// `sample` is true when the text is the interface's sample text rather than
// text the user typed. Never fails.
ShapedSample layout_sample(const ShapingFace& face, std::string_view text, bool sample);

ShapedSample make_shaped_sample(bool all_missing, std::vector<ShapedGlyph> glyphs, uint64_t missing,
                                ShapeMode mode, bool skip_missing, std::string_view text,
                                PlaceholderSet placeholders);

// Among the candidates with 10 x missing <= 4 x visible characters (at most
// 40 % missing), the one with the fewest missing glyphs, the earliest on
// ties; null when none qualifies. Points into `candidates`.
const SampleCandidate* pick_best_sample_candidate(const std::vector<SampleCandidate>& candidates);

// Whether the face's names mark an expert or special-purpose font: a family,
// full or PostScript name (Unicode or Windows platform, UTF-16) containing one
// of ExpertNameWords in lower case, or a family or full name ending in "Exp"
// or "Ep" right after a letter.
bool is_expert_font(const ShapingFace& face);
// The same test on a name table: is_expert_font reads the face's.
bool has_expert_name(const NameTable& names);

// Whether the face's lower case is drawn as small capitals: the 21 letters of
// CoverageProbe all present, nearly all distinct, all standing on the
// baseline and of one height within 12 %.
bool lowercase_is_small_caps(const ShapingFace& face);

}  // namespace glyphbase
