/*
 * Builds a preview line from stock phrases in two passes. The first tests single characters
 * against the face and joins the phrases that pass; the second shapes the finished line and
 * rejects it if a glyph is missing. Both passes use one placeholder set, the alphabet's merged
 * with the caller's.
 */
#include "glyphbase/render/sample_texts.h"

#include "glyphbase/util/unicode.h"
#include "glyphbase/util/utf8.h"

namespace glyphbase {
namespace {

constexpr size_t kLineFullBytes = 35;  // no phrase is added to a longer line
constexpr size_t kLineMinBytes = 12;   // a shorter line is no sample

bool can_render_all(const ShapingFace& face, const PlaceholderSet& placeholders, std::string_view text,
                    bool skip_blank) {
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = next_code_point(text, pos);
    if (skip_blank && c == U' ') continue;
    if (!can_render_char(face, placeholders, c)) return false;
  }
  return true;
}

// The text with its first character replaced by its full upper-case mapping.
std::string capitalised(std::string_view text) {
  size_t pos = 0;
  // Full case mapping can yield up to three code points for one character.
  char32_t upper[3];
  size_t n = upper_case_mapping(next_code_point(text, pos), upper);
  std::string out;
  for (size_t i = 0; i < n; ++i) append_utf8(out, upper[i]);
  out.append(text.substr(pos));
  return out;
}

}  // namespace

std::string fallback_sample_line(const ShapingFace& face, const PlaceholderSet& placeholders,
                                 std::string_view separator, bool upper) {
  std::string line;
  for (std::string_view phrase : SamplePhrases) {
    std::string t = upper ? to_upper(phrase) : std::string(phrase);
    if (!can_render_all(face, placeholders, t, true)) continue;
    // The length is tested before appending, so the last phrase may overshoot: 15 + 2 + 14 = 31
    // bytes still admits a 39-byte phrase, giving 72.
    if (line.size() > kLineFullBytes) break;
    if (!line.empty()) line.append(separator);
    line.append(t);
  }
  if (!upper && !line.empty()) {
    std::string capital = capitalised(line);
    // Blanks count here, unlike in the loop above, so a face that cannot render U+0020 keeps the
    // lower-case line.
    if (can_render_all(face, placeholders, capital, false)) line = std::move(capital);
  }
  return line;
}

std::optional<std::string> phrase_sample(const ShapingFace& face, const PlaceholderSet& placeholders,
                                         bool allow_upper) {
  PlaceholderSet p = find_placeholder_glyphs(face, shape_text(face, AlphabetSample));
  p.insert(placeholders.begin(), placeholders.end());
  std::string_view separator = can_render_char(face, p, U',') ? ", " : " ";
  std::string lower = fallback_sample_line(face, p, separator, false);
  std::string upper = fallback_sample_line(face, p, separator, true);
  std::string line;
  // A lone "old gold" has 8 bytes and is too short.
  if (lower.size() >= kLineMinBytes) {
    line = std::move(lower);
  } else if (allow_upper && upper.size() >= kLineMinBytes) {
    line = std::move(upper);
  } else {
    return std::nullopt;
  }
  // Shaping may still substitute a glyph the characters did not show.
  std::vector<ShapedGlyph> glyphs = shape_text(face, line);
  PlaceholderSet all = find_placeholder_glyphs(face, glyphs);
  all.insert(p.begin(), p.end());
  for (const ShapedGlyph& g : glyphs) {
    // One missing glyph discards the whole line; the upper-case line is not tried after a
    // lower-case one fails here.
    if (is_missing_glyph(face, g, all)) return std::nullopt;
  }
  return line;
}

}  // namespace glyphbase
