// The line preview: a text drawn in one face as a PNG, one line or a block of
// wrapped lines, at the requested size and colour with the face's variation
// axes set as asked. Sample choice (sample_choice.h) may replace the text by
// something the face shows better, and a colour font without ordinary
// letters shows the colour-emoji sample instead. Long words shrink a wrapped
// text, a text wider than the image is broken into lines at its spaces (or
// between any two glyphs of a glyph list), and a single unwrapped line taller
// than `max_height` is drawn once more, smaller.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "glyphbase/render/paint_budget.h"
#include "glyphbase/render/preview_types.h"
#include "glyphbase/render/sample_choice.h"

namespace glyphbase {

// Whether `text` (asked for with `params.sample`, giving `sample`) is drawn
// as the colour-emoji sample on this face. All of these must hold: the text
// is not empty and is not EmojiSample itself; the face has a COLR, SVG, sbix
// or CBDT table; no character of the text is U+1F000 or above or lies in
// U+2600..U+27BF; and one of
//   a. `sample_text` is set and a decodable family or full name (name IDs
//      1 and 4) contains "emoji" in lower case;
//   b. the text has no letters (ASCII letters and Alphabetic characters) and
//      every one of its glyphs is missing (`sample.all_missing`);
//   c. the text has letters and the face maps neither "a" nor "A".
bool wants_emoji_sample(const ShapingFace& face, std::string_view text, bool sample_text,
                        const ShapedSample& sample);

// Renders `text` (UTF-8) in face `face_index` of `bytes` with `params` and
// returns the PNG (colour type 6, 8 bits, straight alpha), the drawn
// sample's missing-glyph count and the image size. In this order:
//   - the face opens with the variation settings of `params.axes` (tags of
//     exactly 4 bytes only), else Unreadable;
//   - sample choice; the colour-emoji sample (wants_emoji_sample) drawn on
//     one line in place of the text;
//   - with `wrap` (not for a glyph list): a word wider than `width` shrinks
//     the size to max(size x width / widest word x 0.97, 6);
//   - with `wrap`, a run wider than `width` is broken into lines, each drawn
//     with draw_line_trimmed and stacked top to bottom at x = 0; a block
//     taller than 8,000 pixels keeps the first lines that fit under it;
//   - otherwise one line (draw_line_trimmed), cut at `width` with a fade;
//     without `wrap`, when 2 x padding < max_height < its height, drawn at
//     max(size x (max_height - 2 x padding) / (height - 2 x padding) x 0.98, 6).
// A text with nothing to draw gives an image without ink; so does a size
// that is not a number (1 pixel wide, 2 x padding high).
// Errors: Unreadable ("font could not be read"); Empty ("nothing to draw")
// when the image, or the first line of a block, would exceed 8,000 pixels on
// a side (checked before anything that size is allocated); Encode ("png: "
// and the encoder's message).
// Colour and bitmap glyphs are painted within one PaintBudget for the whole
// preview (`budget`, or one of its own when null); past it they are drawn
// from their outlines.
// Thread-safe: each call opens its own face; `bytes` are only read and must
// stay valid for the call.
RenderResult<PreviewImage> render_text_preview(std::span<const uint8_t> bytes, uint32_t face_index,
                                               std::string_view text, const LineParams& params,
                                               PaintBudget* budget = nullptr);

}  // namespace glyphbase
