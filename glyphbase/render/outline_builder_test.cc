/*
 * Checks path building and the FreeType walk by turning results into short strings and comparing
 * those with expected text. A finished path is printed from its verbs and points, while the walk
 * is recorded command by command as it arrives. Recording directly keeps the path builder's own
 * rules out of the walk test, where they would hide a repeated move or close.
 */
#include "glyphbase/render/outline_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

namespace glyphbase {
namespace {

// A path as text: "M x y", "L x y", "Q cx cy x y", "C ...", "Z", space-joined;
// "none" for no path.
std::string describe(const std::optional<GlyphPath>& path) {
  // An empty path, a single move and a point that is not finite all end up here, so a case
  // expecting "none" does not tell these reasons apart.
  if (!path) return "none";
  std::ostringstream out;
  size_t i = 0;
  // The index i is captured by reference and carries on from verb to verb, so points are consumed
  // in stored order.
  auto points = [&](int n) {
    for (int k = 0; k < n; ++k, ++i) out << ' ' << path->points[i].x << ' ' << path->points[i].y;
  };
  for (PathVerb verb : path->verbs) {
    // The position is 0 until something is written, which keeps a space from leading the text.
    if (out.tellp() > 0) out << ' ';
    switch (verb) {
      case PathVerb::kMove:
        out << 'M';
        points(1);
        break;
      case PathVerb::kLine:
        out << 'L';
        points(1);
        break;
      case PathVerb::kQuad:
        out << 'Q';
        points(2);
        break;
      case PathVerb::kCubic:
        out << 'C';
        points(3);
        break;
      case PathVerb::kClose:
        out << 'Z';
        break;
    }
  }
  // Points left over after the last verb would not appear in the text, so the count is checked
  // separately.
  EXPECT_EQ(i, path->points.size());
  return out.str();
}

TEST(PathOutlineBuilderTest, BuildingRules) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::function<void(PathOutlineBuilder&)> commands;
    const char* path;
  };
  const Case cases[] = {
      {"empty", [](PathOutlineBuilder&) {}, "none"},
      {"single move", [](PathOutlineBuilder& b) { b.outline_move_to(1, 2); }, "none"},
      {"move after move replaces it",
       [](PathOutlineBuilder& b) {
         b.outline_move_to(1, 2);
         b.outline_move_to(3, 4);
         b.outline_line_to(5, 6);
       },
       "M 3 4 L 5 6"},
      {"two moves alone are one move",
       [](PathOutlineBuilder& b) {
         // The second move overwrites the first, leaving one verb, which finish() rejects.
         b.outline_move_to(1, 2);
         b.outline_move_to(3, 4);
       },
       "none"},
      {"line first starts at the origin", [](PathOutlineBuilder& b) { b.outline_line_to(5, 6); },
       "M 0 0 L 5 6"},
      {"segment after close restarts the last contour",
       [](PathOutlineBuilder& b) {
         // The close keeps the contour's start index, so the quadratic is preceded by a move to
         // (1, 1) and not to (2, 2), where the line ended.
         b.outline_move_to(1, 1);
         b.outline_line_to(2, 2);
         b.outline_close();
         b.outline_quad_to(3, 3, 4, 4);
       },
       "M 1 1 L 2 2 Z M 1 1 Q 3 3 4 4"},
      {"close is not repeated",
       [](PathOutlineBuilder& b) {
         b.outline_move_to(1, 1);
         b.outline_curve_to(2, 2, 3, 3, 4, 4);
         b.outline_close();
         b.outline_close();
       },
       "M 1 1 C 2 2 3 3 4 4 Z"},
      {"close on an empty path adds nothing",
       [](PathOutlineBuilder& b) {
         // The close stores no verb, and the line then supplies its own move to (0, 0).
         b.outline_close();
         b.outline_line_to(1, 0);
       },
       "M 0 0 L 1 0"},
      {"close after a move is kept",
       [](PathOutlineBuilder& b) {
         // Move and close make two verbs, enough to pass the size check in finish() although
         // nothing is drawn between them.
         b.outline_move_to(1, 1);
         b.outline_close();
       },
       "M 1 1 Z"},
      {"NaN point", [=](PathOutlineBuilder& b) { b.outline_line_to(nan, 1); }, "none"},
      {"infinite control point",
       [=](PathOutlineBuilder& b) {
         // The end point (2, 2) is finite, but finish() looks at control points as well.
         b.outline_move_to(0, 0);
         b.outline_quad_to(1, inf, 2, 2);
       },
       "none"},
  };
  for (const Case& c : cases) {
    // A new builder for each row keeps one case's contour state out of the next; the name in the
    // failure message identifies the row.
    PathOutlineBuilder builder;
    c.commands(builder);
    EXPECT_EQ(describe(builder.finish()), c.path) << c.name;
  }
}

TEST(ScaledOutlineBuilderTest, MapsFontUnitsToPixels) {
  // With scale 0.5 and offset (10, 100), the point (200, 300) becomes 200 * 0.5 + 10 = 110 and 100
  // - 300 * 0.5 = -50. A negative font y lands below the origin: -40 gives 120.
  ScaledOutlineBuilder builder(0.5f, 10, 100);
  builder.scaled_move_to(200, 300);
  builder.scaled_quad_to(0, 0, 20, -40);
  builder.scaled_curve_to(2, 2, 4, 4, 6, 6);
  builder.outline_close();
  EXPECT_EQ(describe(builder.finish()), "M 110 -50 Q 10 100 20 120 C 11 99 12 98 13 97 Z");
}

// Records what an outline walk delivers, as text.
struct Recorder final : OutlineReceiver {
  std::ostringstream out;
  // Each command leaves a trailing space, which the expected text must include.
  void move_to(float x, float y) override { out << "M " << x << ' ' << y << ' '; }
  void line_to(float x, float y) override { out << "L " << x << ' ' << y << ' '; }
  void quad_to(float cx, float cy, float x, float y) override {
    out << "Q " << cx << ' ' << cy << ' ' << x << ' ' << y << ' ';
  }
  void curve_to(float, float, float, float, float x, float y) override {
    out << "C " << x << ' ' << y << ' ';
  }
  void close() override { out << "Z "; }
};

TEST(WalkFtOutlineTest, ClosesEveryContourAndLeavesTheClosingLineToIt) {
  // Contour 0: a triangle of on-curve points. Contour 1: on, off, on points
  // (one quadratic; the line back is left to the close). Contour 2: a single point.
  FT_Vector points[] = {{0, 0}, {10, 0}, {10, 10}, {20, 0}, {25, 10}, {30, 0}, {7, 7}};
  // One tag per point: the conic tag at index 4 makes (25, 10) a control point.
  char tags[] = {FT_CURVE_TAG_ON,    FT_CURVE_TAG_ON, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON,
                 FT_CURVE_TAG_CONIC, FT_CURVE_TAG_ON, FT_CURVE_TAG_ON};
  // Each entry is the index of a contour's last point, so the contours cover points 0 to 2, 3 to
  // 5, and 6 alone.
  short contours[] = {2, 5, 6};
  FT_Outline outline{};
  outline.n_contours = 3;
  outline.n_points = 7;
  outline.points = points;
  outline.tags = tags;
  outline.contours = contours;
  Recorder recorder;
  ASSERT_TRUE(walk_ft_outline(outline, recorder));
  EXPECT_EQ(recorder.out.str(),
            "M 0 0 L 10 0 L 10 10 Z "
            "M 20 0 Q 25 10 30 0 Z "
            "M 7 7 Z ");

  // A contour end before the first point is malformed.
  contours[2] = -1;
  // A separate recorder is used because the first still holds its text; what this one received is
  // not compared.
  Recorder broken;
  EXPECT_FALSE(walk_ft_outline(outline, broken));
}

}  // namespace
}  // namespace glyphbase
