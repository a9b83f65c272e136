#include "glyphbase/render/text_preview.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "glyphbase/render/glyph_draw.h"
#include "glyphbase/render/line_drawing.h"
#include "glyphbase/render/png_reader.h"
#include "glyphbase/render/png_writer.h"
#include "glyphbase/render/sample_texts.h"
#include "glyphbase/util/unicode.h"
#include "glyphbase/util/utf8.h"

namespace glyphbase {
namespace {

using GlyphRun = std::vector<ShapedGlyph>;

bool has_emoji_name(const ShapingFace& face) {
  bool found = false;
  auto family_or_full = [](const NameRecord& record) { return record.nameID == 1 || record.nameID == 4; };
  face.sfnt().name().for_each_within_budget(family_or_full, [&](const NameRecord& record) {
    std::optional<std::string> name = decoded_name(record);
    found = name && to_lower(*name).find("emoji") != std::string::npos;
    return !found;
  });
  return found;
}

// The text split at every U+0020, empty pieces included.
std::vector<std::string_view> split_at_spaces(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t space; (space = text.find(' ', start)) != std::string_view::npos; start = space + 1) {
    pieces.push_back(text.substr(start, space - start));
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// Shapes a piece of the sample's text the way the sample itself was shaped.
GlyphRun shape_piece(const ShapingFace& face, const ShapedSample& sample, std::string_view piece) {
  return shape_in_mode(face, piece, sample.mode, sample.skip_missing, sample.placeholders);
}

// The size after the widest-word shrink: when a word of the text is wider
// than `width` at `size`, size x width / widest x 0.97, at least 6.
float shrink_for_widest_word(const ShapingFace& face, const ShapedSample& sample, float size,
                             uint32_t width) {
  bool first = true;
  float widest = 0;
  for (std::string_view piece : split_at_spaces(sample.text)) {
    float w = run_width(face, shape_piece(face, sample, piece), size);
    widest = first || w > widest ? w : widest;
    first = false;
  }
  if (!(static_cast<float>(width) < widest && widest > 0.0f)) return size;
  float shrunk = size * static_cast<float>(width) / widest * 0.97f;
  return shrunk > 6.0f ? shrunk : 6.0f;  // not a number gives 6
}

// Glyph-list lines: each glyph joins the current line unless the line with
// it would be wider than `width`; a line's first glyph always stays.
std::vector<GlyphRun> break_glyph_list(const ShapingFace& face, const GlyphRun& glyphs, float size,
                                       uint32_t width) {
  std::vector<GlyphRun> lines;
  GlyphRun line;
  for (const ShapedGlyph& g : glyphs) {
    if (!line.empty()) {
      line.push_back(g);
      if (!(run_width(face, line, size) > static_cast<float>(width))) continue;
      line.pop_back();
      lines.push_back(std::move(line));
      line.clear();
    }
    line.push_back(g);
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// Text lines: the pieces between spaces joined by single spaces while the
// line stays within `width`; a line never starts with the space it was
// broken at, and spaces in a row survive inside a line.
std::vector<GlyphRun> break_text(const ShapingFace& face, const ShapedSample& sample, float size,
                                 uint32_t width) {
  std::vector<std::string> closed;
  std::string current;
  for (std::string_view piece : split_at_spaces(sample.text)) {
    if (current.empty()) {
      current = piece;
      continue;
    }
    std::string candidate = current + ' ' + std::string(piece);
    if (run_width(face, shape_piece(face, sample, candidate), size) > static_cast<float>(width)) {
      closed.push_back(std::move(current));
      current = piece;
    } else {
      current = std::move(candidate);
    }
  }
  closed.push_back(std::move(current));
  std::vector<GlyphRun> lines;
  lines.reserve(closed.size());
  for (const std::string& line : closed) lines.push_back(shape_piece(face, sample, line));
  return lines;
}

// Keeps `block` alive as long as `view`, a narrower image over its pixels.
const cairo_user_data_key_t kViewedBlock{};

// The left `width` columns of `block` as an image of their own, sharing its
// pixels (no copy); null when cairo cannot make it.
CairoSurfacePtr left_columns(CairoSurfacePtr block, uint32_t width) {
  cairo_surface_flush(block.get());
  CairoSurfacePtr view(cairo_image_surface_create_for_data(
      cairo_image_surface_get_data(block.get()), CAIRO_FORMAT_ARGB32, static_cast<int>(width),
      cairo_image_surface_get_height(block.get()), cairo_image_surface_get_stride(block.get())));
  if (cairo_surface_status(view.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_t* owner = block.release();
  auto destroy = [](void* surface) { cairo_surface_destroy(static_cast<cairo_surface_t*>(surface)); };
  if (cairo_surface_set_user_data(view.get(), &kViewedBlock, owner, destroy) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(owner);
    return nullptr;
  }
  return view;
}

// Draws the lines and stacks them top to bottom at x = 0 on a transparent
// image as wide as the widest and as high as all together. A block taller
// than kMaxImageSide keeps the first lines that fit under it; only when not
// even the first line fits is there nothing to draw. The heights are known
// before drawing (trimming keeps them), and each line is composited as soon
// as it is drawn: besides the block, one line image at a time.
RenderResult<CairoSurfacePtr> draw_block(const ShapingFace& face, const std::vector<GlyphRun>& lines,
                                         const LineParams& params, PaintBudget& budget) {
  uint64_t total_height = 0;
  uint64_t widest_layout = 1;  // the untrimmed width, at least the trimmed one
  size_t fitting = 0;
  for (const GlyphRun& line : lines) {
    LineLayout layout = layout_line(face, line, params, 0.0f);
    if (total_height + layout.height > kMaxImageSide) break;
    total_height += layout.height;
    widest_layout = std::max(widest_layout, layout.width);
    ++fitting;
  }
  if (fitting == 0 && !lines.empty()) return RenderError::empty();
  CairoSurfacePtr block = make_image_surface(static_cast<uint32_t>(std::min<uint64_t>(widest_layout, UINT32_MAX)),
                                             std::max<uint32_t>(static_cast<uint32_t>(total_height), 1));
  if (!block) return RenderError::empty();
  uint32_t width = 1;
  int y = 0;
  for (size_t i = 0; i < fitting; ++i) {
    RenderResult<CairoSurfacePtr> drawn = draw_line_trimmed(face, lines[i], params, &budget);
    if (RenderError* error = std::get_if<RenderError>(&drawn)) return std::move(*error);
    cairo_surface_t* image = std::get<CairoSurfacePtr>(drawn).get();
    CairoPtr cr(cairo_create(block.get()));
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_OVER);
    cairo_set_source_surface(cr.get(), image, 0, y);
    cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_NEAREST);
    cairo_paint(cr.get());
    y += cairo_image_surface_get_height(image);
    width = std::max(width, static_cast<uint32_t>(cairo_image_surface_get_width(image)));
  }
  cairo_surface_flush(block.get());
  if (width < static_cast<uint32_t>(cairo_image_surface_get_width(block.get()))) {
    CairoSurfacePtr view = left_columns(std::move(block), width);
    if (!view) return RenderError::empty();
    return view;
  }
  return block;
}

// Sizes, breaks and draws the chosen sample.
RenderResult<CairoSurfacePtr> draw_sample(const ShapingFace& face, const ShapedSample& sample,
                                          const LineParams& request, PaintBudget& budget) {
  LineParams params = clone_line_params(request);
  if (params.wrap && sample.mode != ShapeMode::kGlyphList) {
    params.size = shrink_for_widest_word(face, sample, params.size, params.width);
  }

  if (params.wrap && static_cast<float>(params.width) < run_width(face, sample.glyphs, params.size)) {
    if (sample.mode == ShapeMode::kGlyphList) {
      return draw_block(face, break_glyph_list(face, sample.glyphs, params.size, params.width), params,
                        budget);
    }
    if (sample.text.find(' ') != std::string::npos) {
      return draw_block(face, break_text(face, sample, params.size, params.width), params, budget);
    }
  }

  // One line. Its height does not depend on the trim, so the max_height
  // rule is decided before drawing: a line too tall to allocate can still
  // come out at the smaller size.
  if (!params.wrap) {
    uint64_t height = layout_line(face, sample.glyphs, params, 0.0f).height;
    uint64_t padding2 = 2 * uint64_t{params.padding};
    if (padding2 < params.max_height && params.max_height < height) {
      float shrunk = params.size * static_cast<float>(params.max_height - padding2) /
                     static_cast<float>(height - padding2) * 0.98f;
      params.size = shrunk > 6.0f ? shrunk : 6.0f;
    }
  }
  return draw_line_trimmed(face, sample.glyphs, params, &budget);
}

}  // namespace

bool wants_emoji_sample(const ShapingFace& face, std::string_view text, bool sample_text,
                        const ShapedSample& sample) {
  if (text.empty() || text == EmojiSample) return false;
  const SfntFace& sfnt = face.sfnt();
  if (!sfnt.has_colr() && !sfnt.has_svg() && !sfnt.has_sbix() && !sfnt.has_cbdt()) return false;
  bool letters = false;
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = next_code_point(text, pos);
    if (c >= 0x1F000 || (c >= 0x2600 && c <= 0x27BF)) return false;
    letters = letters || is_alphabetic(c);
  }
  if (sample_text && has_emoji_name(face)) return true;
  if (!letters) return sample.all_missing;
  return face.glyph_index('a') == 0 && face.glyph_index('A') == 0;
}

RenderResult<PreviewImage> render_text_preview(std::span<const uint8_t> bytes, uint32_t face_index,
                                               std::string_view text, const LineParams& params,
                                               PaintBudget* budget) {
  std::unique_ptr<ShapingFace> face = open_shaping_face(bytes, face_index, params.axes);
  if (!face) return RenderError::unreadable();
  ShapedSample sample = layout_sample(*face, text, params.sample);

  if (wants_emoji_sample(*face, text, params.sample, sample)) {
    face.reset();
    LineParams one_line = clone_line_params(params);
    one_line.wrap = false;
    return render_text_preview(bytes, face_index, EmojiSample, one_line, budget);
  }

  PaintBudget own;
  RenderResult<CairoSurfacePtr> drawn = draw_sample(*face, sample, params, budget ? *budget : own);
  if (RenderError* error = std::get_if<RenderError>(&drawn)) return std::move(*error);
  cairo_surface_t* image = std::get<CairoSurfacePtr>(drawn).get();
  Result<std::vector<uint8_t>> png = encode_png(image);
  if (!png) return RenderError::encode(png.message());
  return PreviewImage{std::move(*png), sample.missing,
                      static_cast<uint32_t>(cairo_image_surface_get_width(image)),
                      static_cast<uint32_t>(cairo_image_surface_get_height(image))};
}

}  // namespace glyphbase
