/*
 * Turns the COLR data of a colour glyph into a sequence of calls on a ColrSink, with colours
 * resolved through a CPAL palette. ColrPaintTable finds the arrays and looks glyphs up by
 * bisection; paint_glyph() then walks the version 1 paint graph if the glyph has one, else its
 * flat version 0 layers. Each call uses a fresh ColrWalk, whose recursion is bounded by a depth
 * limit and by one operation count for the whole walk. Pushes are matched by pops even when a
 * child fails, but a false result may come after part of the glyph has been drawn.
 */
#include "glyphbase/sfnt/colr_paint.h"

#include <cmath>

namespace glyphbase {
namespace {

constexpr uint16_t kForeground = 0xFFFF;

// Signed 2.14 fixed point: 16384 gives 1.0, and values run from -2.0 to just below 2.0.
float f2dot14(int16_t v) { return static_cast<float>(v) / 16384.0f; }
float fixed16(int32_t v) { return static_cast<float>(v) / 65536.0f; }

uint32_t u24(const ByteView& v, uint64_t at) {
  return uint32_t{v.u8(at)} << 16 | uint32_t{v.u8(at + 1)} << 8 | v.u8(at + 2);
}

// The transform that applies `t` about the centre (cx, cy).
ColrAffine around(ColrAffine t, float cx, float cy) {
  // Picks the translation that maps the centre onto itself, replacing any translation `t` had.
  // Doubling about (10, 0) gives dx = 10 - 20 = -10, so x = 10 lands on 20 - 10 = 10 again.
  t.dx = cx - (t.xx * cx + t.xy * cy);
  t.dy = cy - (t.yx * cx + t.yy * cy);
  return t;
}

}  // namespace

CpalPalette::CpalPalette(ByteView cpal) {
  // version, numPaletteEntries, numPalettes, numColorRecords,
  // colorRecordsArrayOffset, colorRecordIndices[numPalettes].
  if (!cpal.contains(0, 14) || cpal.u16(4) == 0) return;
  uint16_t entries = cpal.u16(2);
  // This is colorRecordIndices[0], so palette 0 is the one used.
  uint64_t first = cpal.u16(12);
  ByteView records = cpal.sub(cpal.u32(8) + 4 * first, 4 * uint64_t{entries});
  if (records.empty()) return;
  // Both members are set together, after the range has been found, so an index below count_ lies
  // within records_.
  records_ = records;
  count_ = entries;
}

std::optional<ColrColor> CpalPalette::entry(uint16_t index) const {
  if (index >= count_) return std::nullopt;
  uint64_t at = 4 * uint64_t{index};
  // CPAL stores blue, green, red, alpha; the first and third bytes trade places here.
  return ColrColor{records_.u8(at + 2), records_.u8(at + 1), records_.u8(at), records_.u8(at + 3)};
}

ColrPaintTable::ColrPaintTable(ByteView colr) {
  if (!colr.contains(0, 14)) return;
  table_ = colr;
  version_ = colr.u16(0);
  // Dropping the table makes has_glyph(), clip_box_of() and paint_glyph() answer false at their
  // first test.
  if (version_ > 1) {
    table_ = ByteView();
    return;
  }
  base_glyphs_ = colr.sub(colr.u32(4), 6 * uint64_t{colr.u16(2)});
  layers_ = colr.sub(colr.u32(8), 4 * uint64_t{colr.u16(12)});
  // The version 1 offsets are read only from a full 34-byte header. The lookups take a stored 0 as
  // an absent list.
  if (version_ == 1 && colr.contains(0, 34)) {
    base_glyph_list_ = colr.u32(14);
    layer_list_ = colr.u32(18);
    clip_list_ = colr.u32(22);
  }
}

std::optional<uint32_t> ColrPaintTable::v1_paint_offset(uint16_t glyph) const {
  if (base_glyph_list_ == 0) return std::nullopt;
  ByteView list = table_.from(base_glyph_list_);
  uint64_t count = list.u32(0);
  // The count comes from the font, so the whole array must fit before the bisection runs over it.
  if (!list.contains(4, count * 6)) return std::nullopt;
  std::optional<uint64_t> i = list.bsearch(4, 6, count, compare_leading_u16(glyph));
  if (!i) return std::nullopt;
  // A record is a 2-byte glyph ID and a 4-byte offset counted from the start of the list.
  uint32_t offset = list.u32(4 + 6 * *i + 2);
  if (offset == 0) return std::nullopt;
  return base_glyph_list_ + offset;  // from the table start; checked when read
}

std::optional<ByteView> ColrPaintTable::v0_layers(uint16_t glyph) const {
  std::optional<uint64_t> i =
      base_glyphs_.bsearch(0, 6, base_glyphs_.size() / 6, compare_leading_u16(glyph));
  if (!i) return std::nullopt;
  uint64_t first = base_glyphs_.u16(6 * *i + 2);
  uint64_t num = base_glyphs_.u16(6 * *i + 4);
  // The record gives an index and a count of 4-byte layers: first 3 and num 2 select bytes 12 to
  // 19.
  ByteView layers = layers_.sub(4 * first, 4 * num);
  if (num == 0 || layers.empty()) return std::nullopt;
  return layers;
}

std::optional<ByteView> ColrPaintTable::clip_box(uint16_t glyph) const {
  if (clip_list_ == 0) return std::nullopt;
  ByteView list = table_.from(clip_list_);
  if (list.u8(0) != 1) return std::nullopt;
  uint64_t count = list.u32(1);
  if (!list.contains(5, count * 7)) return std::nullopt;
  // Clips (startGlyphID, endGlyphID, clipBoxOffset) are sorted by glyph
  // range and do not overlap.
  std::optional<uint64_t> i = list.bsearch(5, 7, count, [glyph](const ByteView& clip) {
    // The result tells where the clip lies relative to the glyph. For a clip of 10..20, glyph 25
    // gives -1, glyph 5 gives 1 and glyph 15 gives 0.
    return clip.u16(2) < glyph ? -1 : clip.u16(0) > glyph ? 1 : 0;
  });
  if (!i) return std::nullopt;
  // Nine bytes cover the format and four 16-bit edges, which formats 1 and 2 share.
  ByteView box = list.sub(u24(list, 5 + 7 * *i + 4), 9);
  if (box.empty() || (box.u8(0) != 1 && box.u8(0) != 2)) return std::nullopt;
  return box;
}

// Answers only for glyphs with a version 1 paint; `box` is left untouched when the result is
// false.
bool ColrPaintTable::clip_box_of(uint16_t glyph, ColrClipBox& box) const {
  if (table_.empty() || !v1_paint_offset(glyph)) return false;
  std::optional<ByteView> stored = clip_box(glyph);
  if (!stored) return false;
  box = ColrClipBox{stored->i16(1), stored->i16(3), stored->i16(5), stored->i16(7)};
  return true;
}

// Uses the same two lookups as paint_glyph(), but does not follow the paint graph, so painting can
// still fail after a true result.
bool ColrPaintTable::has_glyph(uint16_t glyph) const {
  if (table_.empty()) return false;
  return v1_paint_offset(glyph).has_value() || v0_layers(glyph).has_value();
}

// One walk of one glyph's paint graph.
class ColrWalk {
 public:
  ColrWalk(const ColrPaintTable& colr, const CpalPalette& palette, ColrColor foreground,
           ColrSink& sink, const ColrLimits& limits)
      : colr_(colr), palette_(palette), foreground_(foreground), sink_(sink), limits_(limits) {}

  // Serves both the root glyph and PaintColrGlyph, so a nested glyph's own clip box applies too.
  // Glyphs that refer to each other in a cycle end at the depth limit, because each reference
  // passes depth + 1.
  bool glyph(uint16_t glyph, int depth) {
    std::optional<uint32_t> paint = colr_.v1_paint_offset(glyph);
    if (!paint) return false;
    std::optional<ByteView> box = colr_.clip_box(glyph);
    // A variable clip box (format 2) is used with its default values.
    if (box) {
      sink_.push_clip_box(box->i16(1), box->i16(3), box->i16(5), box->i16(7));
    }
    bool ok = this->paint(*paint, depth);
    if (box) sink_.pop_clip();
    return ok;
  }

  bool layers_v0(const ByteView& layers) {
    for (uint64_t at = 0; at + 4 <= layers.size(); at += 4) {
      // Each layer costs one operation; layers painted before the limit is hit stay in the sink.
      if (++operations_ > limits_.max_operations) return false;
      sink_.outline_glyph(layers.u16(at));
      ColrBrush brush;
      brush.color = color(layers.u16(at + 2), 1.0f);
      sink_.paint(brush);
    }
    return true;
  }

 private:
  // An index outside the palette gives a default ColrColor and does not fail the walk.
  ColrColor color(uint16_t index, float alpha) const {
    ColrColor c;
    if (index == kForeground) {
      c = foreground_;
    } else if (std::optional<ColrColor> entry = palette_.entry(index)) {
      c = *entry;
    } else {
      return ColrColor{};
    }
    // Stored alpha can lie outside 0..1, so it is clamped before scaling, which keeps the product
    // within a byte. An entry alpha of 200 at 0.5 gives 100.
    float a = std::isfinite(alpha) ? std::fmin(std::fmax(alpha, 0.0f), 1.0f) : 0.0f;
    c.a = static_cast<uint8_t>(std::lround(c.a * a));
    return c;
  }

  // The paint whose table starts at `offset` from the COLR start. Every
  // child offset is relative to its parent paint.
  bool paint(uint64_t offset, int depth) {
    // Depth alone would not bound the work: a paint that is reached by several routes is walked
    // and counted each time.
    if (depth > limits_.max_depth || ++operations_ > limits_.max_operations) return false;
    const ByteView& t = colr_.table_;
    ByteView p = t.from(offset);
    if (p.empty()) return false;
    // Reads a 24-bit offset at `at` within this paint and returns it from the COLR start: 12 in a
    // paint at 100 gives 112. Offset 0 or a target outside the table gives nothing.
    auto child = [&](uint64_t at) -> std::optional<uint64_t> {
      if (!p.contains(at, 3)) return std::nullopt;
      uint32_t rel = u24(p, at);
      if (rel == 0 || !t.contains(offset + rel, 1)) return std::nullopt;
      return offset + rel;
    };
    auto transformed = [&](const ColrAffine& affine, uint64_t child_at) {
      // The child is resolved before the push, so a bad offset leaves the sink untouched.
      std::optional<uint64_t> next = child(child_at);
      if (!next) return false;
      sink_.push_transform(affine);
      bool ok = paint(*next, depth + 1);
      sink_.pop_transform();
      return ok;
    };
    uint8_t format = p.u8(0);
    switch (format) {
      case 1: {  // PaintColrLayers
        if (!p.contains(0, 6) || colr_.layer_list_ == 0) return false;
        ByteView list = t.from(colr_.layer_list_);
        uint64_t count = list.u32(0);
        uint64_t first = p.u32(2);
        uint64_t num = p.u8(1);
        // The sum is taken in 64 bits, so a first index near 2^32 cannot wrap past the test.
        if (!list.contains(4, count * 4) || first + num > count) return false;
        for (uint64_t i = first; i < first + num; ++i) {
          uint32_t rel = list.u32(4 + 4 * i);
          // Layer offsets count from the start of the layer list, unlike the child offsets of
          // other paints.
          if (rel == 0 || !paint(uint64_t{colr_.layer_list_} + rel, depth + 1)) return false;
        }
        return true;
      }
      case 2: {  // PaintSolid
        if (!p.contains(0, 5)) return false;
        ColrBrush brush;
        brush.color = color(p.u16(1), f2dot14(p.i16(3)));
        sink_.paint(brush);
        return true;
      }
      case 4:
      case 6:
      case 8: {  // linear, radial, sweep gradients
        // Indexed by format - 4; the zeros fill the places of formats 5 and 7, which do not reach
        // this case.
        static constexpr uint64_t kSizes[] = {16, 0, 16, 0, 12};  // formats 4, 6, 8
        if (!p.contains(0, kSizes[format - 4])) return false;
        std::optional<uint64_t> line = child(1);
        if (!line) return false;
        ColrBrush brush;
        if (!color_line(*line, brush)) return false;
        if (format == 4) {
          brush.kind = ColrBrush::Kind::kLinear;
          brush.x0 = p.i16(4), brush.y0 = p.i16(6);
          brush.x1 = p.i16(8), brush.y1 = p.i16(10);
          brush.x2 = p.i16(12), brush.y2 = p.i16(14);
        } else if (format == 6) {
          brush.kind = ColrBrush::Kind::kRadial;
          brush.x0 = p.i16(4), brush.y0 = p.i16(6), brush.r0 = p.u16(8);
          brush.x1 = p.i16(10), brush.y1 = p.i16(12), brush.r1 = p.u16(14);
        } else {
          brush.kind = ColrBrush::Kind::kSweep;
          brush.x0 = p.i16(4), brush.y0 = p.i16(6);
          // Stored with a bias of -1.0 so that a full turn fits F2Dot14.
          brush.start_angle = f2dot14(p.i16(8)) + 1.0f;
          // Angles count half turns: a stored 0 becomes 1.0, that is 180 degrees.
          brush.end_angle = f2dot14(p.i16(10)) + 1.0f;
        }
        sink_.paint(brush);
        return true;
      }
      case 10: {  // PaintGlyph
        if (!p.contains(0, 6)) return false;
        std::optional<uint64_t> next = child(1);
        if (!next) return false;
        // The outline goes first because push_clip() takes no argument and works on the glyph just
        // given.
        sink_.outline_glyph(p.u16(4));
        sink_.push_clip();
        bool ok = paint(*next, depth + 1);
        sink_.pop_clip();
        return ok;
      }
      case 11:  // PaintColrGlyph
        if (!p.contains(0, 3)) return false;
        return glyph(p.u16(1), depth + 1);
      case 12: {  // PaintTransform
        if (!p.contains(0, 7)) return false;
        std::optional<uint64_t> at = child(4);
        if (!at) return false;
        // The matrix is a separate table of six 16.16 values, reached through a second offset at
        // byte 4.
        ByteView m = t.sub(*at, 24);
        if (m.empty()) return false;
        ColrAffine a{fixed16(m.i32(0)), fixed16(m.i32(4)), fixed16(m.i32(8)),
                     fixed16(m.i32(12)), fixed16(m.i32(16)), fixed16(m.i32(20))};
        return transformed(a, 1);
      }
      case 14: {  // PaintTranslate
        if (!p.contains(0, 8)) return false;
        ColrAffine a;
        a.dx = p.i16(4);
        a.dy = p.i16(6);
        return transformed(a, 1);
      }
      case 16:
      case 18:
      case 20:
      case 22: {  // PaintScale, around a centre, uniform, uniform around a centre
        bool uniform = format >= 20;
        bool centred = format == 18 || format == 22;
        // Bytes taken by the scale factors; the centre follows them, at byte 8 in format 18 and at
        // byte 6 in format 22.
        uint64_t scales = uniform ? 2 : 4;
        if (!p.contains(0, 4 + scales + (centred ? 4 : 0))) return false;
        ColrAffine a;
        a.xx = f2dot14(p.i16(4));
        a.yy = uniform ? a.xx : f2dot14(p.i16(6));
        if (centred) a = around(a, p.i16(4 + scales), p.i16(6 + scales));
        return transformed(a, 1);
      }
      case 24:
      case 26: {  // PaintRotate, around a centre
        if (!p.contains(0, format == 26 ? 10 : 6)) return false;
        // The angle is stored in half turns: 0.5 gives a quarter turn, which takes (1, 0) to (0,
        // 1).
        double radians = f2dot14(p.i16(4)) * M_PI;
        ColrAffine a;
        a.xx = static_cast<float>(std::cos(radians));
        a.yx = static_cast<float>(std::sin(radians));
        a.xy = -a.yx;
        a.yy = a.xx;
        if (format == 26) a = around(a, p.i16(6), p.i16(8));
        return transformed(a, 1);
      }
      case 28:
      case 30: {  // PaintSkew, around a centre
        if (!p.contains(0, format == 30 ? 12 : 8)) return false;
        ColrAffine a;
        // The x skew is negated so that a positive angle leans counter-clockwise: 0.25 is 45
        // degrees and takes (0, 1) to (-1, 1).
        a.xy = static_cast<float>(-std::tan(f2dot14(p.i16(4)) * M_PI));
        a.yx = static_cast<float>(std::tan(f2dot14(p.i16(6)) * M_PI));
        if (format == 30) a = around(a, p.i16(8), p.i16(10));
        return transformed(a, 1);
      }
      case 32: {  // PaintComposite
        if (!p.contains(0, 8)) return false;
        std::optional<uint64_t> source = child(1);
        std::optional<uint64_t> backdrop = child(5);
        uint8_t mode = p.u8(4);
        if (!source || !backdrop || mode > 27) return false;
        sink_.push_layer(3);  // source-over: the group of both
        // The backdrop is painted first, inside the outer group, so the source's mode blends with
        // it alone and not with what was drawn earlier.
        bool ok = paint(*backdrop, depth + 1);
        if (ok) {
          sink_.push_layer(mode);
          ok = paint(*source, depth + 1);
          sink_.pop_layer();
        }
        sink_.pop_layer();
        return ok;
      }
      // False travels up through all the callers, so one such paint fails the whole glyph.
      default:  // variable paints and unknown formats
        return false;
    }
  }

  bool color_line(uint64_t offset, ColrBrush& brush) {
    ByteView line = colr_.table_.from(offset);
    if (!line.contains(0, 3)) return false;
    uint8_t extend = line.u8(0);
    // An unknown extend value falls back to padding instead of failing.
    brush.extend = extend <= 2 ? static_cast<ColrExtend>(extend) : ColrExtend::kPad;
    uint64_t count = line.u16(1);
    // Checked before the reserve, so a count the table cannot hold allocates nothing. A count of 0
    // passes and leaves the brush without stops.
    if (!line.contains(3, count * 6)) return false;
    brush.stops.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
      uint64_t at = 3 + 6 * i;
      brush.stops.push_back(
          ColrStop{f2dot14(line.i16(at)), color(line.u16(at + 2), f2dot14(line.i16(at + 4)))});
    }
    return true;
  }

  const ColrPaintTable& colr_;
  const CpalPalette& palette_;
  ColrColor foreground_;
  ColrSink& sink_;
  const ColrLimits& limits_;
  // Shared by nested glyphs and never reset during a walk.
  uint32_t operations_ = 0;
};

bool ColrPaintTable::paint_glyph(uint16_t glyph, const CpalPalette& palette, ColrColor foreground,
                            ColrSink& sink, const ColrLimits& limits) const {
  if (table_.empty()) return false;
  ColrWalk walk(*this, palette, foreground, sink, limits);
  // The version 1 result is final: if that walk fails, the version 0 layers are not tried.
  if (v1_paint_offset(glyph)) return walk.glyph(glyph, 0);
  if (std::optional<ByteView> layers = v0_layers(glyph)) return walk.layers_v0(*layers);
  return false;
}

}  // namespace glyphbase
