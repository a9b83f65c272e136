// Receivers that turn a glyph outline (move, line, quadratic, cubic, close
// commands) into a 2-D path: `PathOutlineBuilder` keeps font units, y up;
// `ScaledOutlineBuilder` maps them to pixels, y down. Free of any library:
// outline_draw.h connects them to FreeType and cairo.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace glyphbase {

// The receiving side of an outline walk. Implementations turn the commands
// into whatever they build; none of them may throw.
class OutlineReceiver {
 public:
  virtual ~OutlineReceiver() = default;
  virtual void move_to(float x, float y) = 0;
  virtual void line_to(float x, float y) = 0;
  virtual void quad_to(float cx, float cy, float x, float y) = 0;
  virtual void curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y) = 0;
  virtual void close() = 0;
};

enum class PathVerb : uint8_t { kMove, kLine, kQuad, kCubic, kClose };

struct PathPoint {
  float x = 0;
  float y = 0;
};

// A finished path: verbs and their points (one per move or line, two per
// quadratic, three per cubic, none per close). Every point is finite and there
// is more than a single move.
struct GlyphPath {
  std::vector<PathVerb> verbs;
  std::vector<PathPoint> points;
};

// The path builder shared by both outline builders. Its rules: a move directly
// after a move replaces that move's point; a line or curve that comes first or
// follows a close is preceded by an implicit move to the start of the last
// contour ((0, 0) when there was none); a close after a close, or on an empty
// path, adds nothing. Not thread-safe; one builder per outline.
class PathBuilder {
 public:
  void move_to(PathPoint p);
  void line_to(PathPoint p);
  void quad_to(PathPoint c, PathPoint p);
  void curve_to(PathPoint c1, PathPoint c2, PathPoint p);
  void close();

  // The path, or none when it is empty, only a single move, or holds a point
  // that is not finite. Leaves the builder empty.
  std::optional<GlyphPath> finish();

 private:
  void inject_move_if_needed();

  GlyphPath path_;
  size_t last_move_index_ = 0;  // index in points of the last contour's start
  bool move_required_ = true;
};

// Builds a path in font units, y upwards, points stored unchanged.
class PathOutlineBuilder final : public OutlineReceiver {
 public:
  void outline_move_to(float x, float y) { builder_.move_to({x, y}); }
  void outline_line_to(float x, float y) { builder_.line_to({x, y}); }
  void outline_quad_to(float cx, float cy, float x, float y) { builder_.quad_to({cx, cy}, {x, y}); }
  void outline_curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    builder_.curve_to({c1x, c1y}, {c2x, c2y}, {x, y});
  }
  void outline_close() { builder_.close(); }

  // See PathBuilder::finish.
  std::optional<GlyphPath> finish() { return builder_.finish(); }

  void move_to(float x, float y) override { outline_move_to(x, y); }
  void line_to(float x, float y) override { outline_line_to(x, y); }
  void quad_to(float cx, float cy, float x, float y) override { outline_quad_to(cx, cy, x, y); }
  void curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y) override {
    outline_curve_to(c1x, c1y, c2x, c2y, x, y);
  }
  void close() override { outline_close(); }

 private:
  PathBuilder builder_;
};

// Builds a path in pixels: font point (x, y) is stored as
// (x * scale + dx, dy - y * scale), so y grows downwards and the glyph origin
// lands at (dx, dy). 32-bit float arithmetic.
class ScaledOutlineBuilder final : public OutlineReceiver {
 public:
  ScaledOutlineBuilder(float scale, float dx, float dy) : scale_(scale), dx_(dx), dy_(dy) {}

  void scaled_move_to(float x, float y) { builder_.move_to(map(x, y)); }
  void scaled_line_to(float x, float y) { builder_.line_to(map(x, y)); }
  void scaled_quad_to(float cx, float cy, float x, float y) {
    builder_.quad_to(map(cx, cy), map(x, y));
  }
  void scaled_curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    builder_.curve_to(map(c1x, c1y), map(c2x, c2y), map(x, y));
  }
  void outline_close() { builder_.close(); }

  // See PathBuilder::finish.
  std::optional<GlyphPath> finish() { return builder_.finish(); }

  void move_to(float x, float y) override { scaled_move_to(x, y); }
  void line_to(float x, float y) override { scaled_line_to(x, y); }
  void quad_to(float cx, float cy, float x, float y) override { scaled_quad_to(cx, cy, x, y); }
  void curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y) override {
    scaled_curve_to(c1x, c1y, c2x, c2y, x, y);
  }
  void close() override { outline_close(); }

 private:
  PathPoint map(float x, float y) const { return {x * scale_ + dx_, dy_ - y * scale_}; }

  PathBuilder builder_;
  float scale_;
  float dx_;
  float dy_;
};

}  // namespace glyphbase
