/*
 * Checks the outline verdicts at three levels. Hand-drawn outlines reach the classifier through
 * FakeFace, which can also carry fractional and NaN coordinates; fonts assembled in memory by
 * truetype_font and fonts installed on the system take the whole route through SfntFace and
 * FreeType. Separate tests pin the pixel measurements of measure_stems and the segment counts of
 * CurveProbe, so a wrong verdict can be traced to the stage that caused it. The letter shapes are
 * shared constants, 700 units tall with stems 100 wide, which keeps the expected ratios easy to
 * work out.
 */
#include "glyphbase/scan/outline_heuristics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/sfnt_builder.h"

namespace glyphbase {
namespace {

// One outline command with up to three points.
struct Command {
  PathVerb verb;
  // Control points come first and the end point last: two points for a quadratic, three for a
  // cubic, none for a close.
  std::vector<PathPoint> points;
};
using Outline = std::vector<Command>;

// A closed polygon.
Outline polygon(std::vector<PathPoint> points) {
  // Needs at least one point. The closing edge is left to the close command, so three points give
  // two line segments, and a single point gives a move and a close with no segment.
  Outline out{{PathVerb::kMove, {points[0]}}};
  for (size_t i = 1; i < points.size(); ++i) out.push_back({PathVerb::kLine, {points[i]}});
  out.push_back({PathVerb::kClose, {}});
  return out;
}

using Contour = std::vector<std::array<int16_t, 2>>;

// Lets one integer contour serve both FakeFace and truetype_font, so the two routes are tested on
// the same shape.
Outline polygon_of(const Contour& contour) {
  std::vector<PathPoint> points;
  for (auto [x, y] : contour) points.push_back({static_cast<float>(x), static_cast<float>(y)});
  return polygon(points);
}

// The corners run counterclockwise with y upwards. Rectangles joined with + therefore wind the
// same way, and overlapping ones would merge under the winding fill rule.
Outline rect(float x0, float y0, float x1, float y1) {
  return polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// The left operand is taken by value, so the shared constants stay unchanged.
Outline operator+(Outline a, const Outline& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A face held in memory: units per em 1000, a glyph per character, boxes
// computed from the points like a font's control box.
class FakeFace final : public GlyphOutlines {
 public:
  FakeFace(std::map<char32_t, Outline> glyphs) {
    for (auto& [c, outline] : glyphs) {
      // Ids start at 1, as glyph 0 means a missing glyph in a font; outline() subtracts the 1
      // again.
      ids_[c] = static_cast<uint16_t>(outlines_.size() + 1);
      outlines_.push_back(std::move(outline));
    }
  }
  float units_per_em() const override { return 1000; }
  std::optional<uint16_t> glyph_for(char32_t c) override {
    auto it = ids_.find(c);
    if (it == ids_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<GlyphBox> outline(uint16_t glyph, OutlineReceiver& r) override {
    // The glyph must be an id that glyph_for returned; nothing checks the range.
    const Outline& outline = outlines_[glyph - 1];
    // An empty command list stands for a glyph without an outline, such as a space.
    if (outline.empty()) return std::nullopt;
    // fmin and fmax ignore a NaN operand, so a NaN point leaves the box finite and reaches only
    // the receiver. For rect(0, 0, nan, 700) the box is 0 to 0 by 0 to 700.
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const Command& c : outline) {
      const auto& p = c.points;
      for (const PathPoint& q : p) {
        x0 = std::fmin(x0, q.x), y0 = std::fmin(y0, q.y);
        x1 = std::fmax(x1, q.x), y1 = std::fmax(y1, q.y);
      }
      switch (c.verb) {
        case PathVerb::kMove:
          r.move_to(p[0].x, p[0].y);
          break;
        case PathVerb::kLine:
          r.line_to(p[0].x, p[0].y);
          break;
        case PathVerb::kQuad:
          r.quad_to(p[0].x, p[0].y, p[1].x, p[1].y);
          break;
        case PathVerb::kCubic:
          r.curve_to(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y);
          break;
        case PathVerb::kClose:
          r.close();
          break;
      }
    }
    // Rounded outwards so the box contains the points: the 0.4 unit dot gets a box of 1 by 1.
    return GlyphBox{static_cast<int16_t>(std::floor(x0)), static_cast<int16_t>(std::floor(y0)),
                    static_cast<int16_t>(std::ceil(x1)), static_cast<int16_t>(std::ceil(y1))};
  }

 private:
  std::map<char32_t, uint16_t> ids_;
  std::vector<Outline> outlines_;
};

// Letters, 700 units tall, stems 100 wide.
const Outline kPlainStem = rect(0, 0, 100, 700);
// clang-format off
const Contour kSerifedContour = {{0, 0}, {300, 0}, {300, 60}, {200, 60}, {200, 640}, {300, 640},
                                 {300, 700}, {0, 700}, {0, 640}, {100, 640}, {100, 60}, {0, 60}};
// clang-format on
const Outline kSerifedStem = polygon_of(kSerifedContour);
// Only the foot widens, by 1.3.
const Outline kFootedStem =
    polygon({{0, 0}, {130, 0}, {130, 60}, {115, 60}, {115, 700}, {15, 700}, {15, 60}, {0, 60}});
// Two hairline stems side by side: every row crosses the ink twice.
const Outline kDoubleStem = rect(0, 0, 40, 700) + rect(60, 0, 100, 700);
// Ring drawn with straight lines only, and with bulging quadratics.
const Outline kSquareRing =
    rect(0, 0, 500, 500) + polygon({{100, 100}, {100, 400}, {400, 400}, {400, 100}});
// Each control sits on a corner of the enclosing square, about 177 units from its chord, far
// beyond the threshold of 5 for 1000 units per em.
const Outline kRoundRing = {{PathVerb::kMove, {{250, 0}}},
                            {PathVerb::kQuad, {{500, 0}, {500, 250}}},
                            {PathVerb::kQuad, {{500, 500}, {250, 500}}},
                            {PathVerb::kQuad, {{0, 500}, {0, 250}}},
                            {PathVerb::kQuad, {{0, 0}, {250, 0}}},
                            {PathVerb::kClose, {}}};

// A plain stem whose sides are cut into tens of thousands of collinear points.
Outline dense_stem() {
  // Up the right side and down the left, 25,001 points each and 0.028 units apart. The shape
  // equals kPlainStem, so the verdict must not depend on the number of points.
  std::vector<PathPoint> points;
  const int kSteps = 25000;
  for (int i = 0; i <= kSteps; ++i) points.push_back({100, 700.0f * i / kSteps});
  for (int i = kSteps; i >= 0; --i) points.push_back({0, 700.0f * i / kSteps});
  return polygon(points);
}

TEST(OutlineHeuristicsTest, Verdicts) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::map<char32_t, Outline> glyphs;
    OutlineVerdict verdict;
  };
  // Some cases sit on particular limits. The foot of kFootedStem is 1.3 times its stem, between
  // 1.2 and 1.35. The 0.4 unit dot is scaled by 120 and fills 48 rows, fewer than 60. The two dots
  // fill about 18 rows together. The 17000 by 1000 box would need 2040 columns, more than the mask
  // allows.
  const Case cases[] = {
      {"plain I", {{'I', kPlainStem}}, kPlainStems},
      {"plain I and l", {{'I', kPlainStem}, {'l', kPlainStem}}, kPlainStems},
      {"serifed I", {{'I', kSerifedStem}}, kSerifedStems},
      {"serifed I and l", {{'I', kSerifedStem}, {'l', kSerifedStem}}, kSerifedStems},
      {"serifed I beside a plain l", {{'I', kSerifedStem}, {'l', kPlainStem}}, kPlainStems},
      {"I widening only at the foot", {{'I', kFootedStem}}, kInconclusive},
      {"I of two hairlines", {{'I', kDoubleStem}}, kIrregularStems},
      {"plain I beside a split l", {{'I', kPlainStem}, {'l', kDoubleStem}}, kIrregularStems},
      {"only a plain l", {{'l', kPlainStem}}, kPlainStems},
      {"only a serifed l", {{'l', kSerifedStem}}, kSerifedStems},
      {"only a footed l", {{'l', kFootedStem}}, kInconclusive},
      {"square o and e beat a plain I",
       {{'o', kSquareRing}, {'e', kSquareRing}, {'I', kPlainStem}},
       kAngularOutlines},
      {"square o and e, then a curved s",
       {{'o', kSquareRing}, {'e', kSquareRing}, {'s', kRoundRing}, {'I', kPlainStem}},
       kPlainStems},
      {"curved o ends the probe before square e, s, c",
       {{'o', kRoundRing},
        {'e', kSquareRing},
        {'s', kSquareRing},
        {'c', kSquareRing},
        {'I', kSerifedStem}},
       kSerifedStems},
      {"one square letter is not enough", {{'O', kSquareRing}, {'I', kPlainStem}}, kPlainStems},
      {"square letters but no stems", {{'o', kSquareRing}, {'c', kSquareRing}}, kAngularOutlines},
      // Faces that cannot be measured.
      {"no glyphs", {}, kNotMeasured},
      {"glyphs without outlines", {{'I', {}}, {'l', {}}, {'o', {}}}, kNotMeasured},
      {"I as a dot", {{'I', rect(0, 0, 0.4f, 0.4f)}}, kNotMeasured},
      {"I as two dots far apart",
       {{'I', rect(0, 0, 100, 50) + rect(0, 650, 100, 700)}},
       kNotMeasured},
      {"I sixteen times wider than tall", {{'I', rect(0, 0, 17000, 1000)}}, kNotMeasured},
      {"I of zero area", {{'I', polygon({{50, 50}, {50, 50}, {50, 50}})}}, kNotMeasured},
      {"I and l with NaN points",
       {{'I', polygon({{0, 0}, {nan, 0}, {100, 700}})}, {'l', rect(0, 0, nan, 700)}},
       kNotMeasured},
      {"NaN o and e are no angular letters",
       {{'o', rect(0, 0, nan, 500)}, {'e', rect(nan, 0, 500, 500)}, {'I', kPlainStem}},
       kPlainStems},
      {"single-move letters",
       {{'o', polygon({{1, 1}})}, {'e', polygon({{2, 2}})}, {'I', polygon({{3, 3}})}},
       kNotMeasured},
      {"tens of thousands of points", {{'I', dense_stem()}, {'l', dense_stem()}}, kPlainStems},
  };
  for (const Case& c : cases) {
    // The glyph map is copied into the constructor's parameter, from which FakeFace moves the
    // outlines; the table itself stays intact.
    FakeFace face(c.glyphs);
    EXPECT_EQ(int{classify_by_outlines(face)}, int{c.verdict}) << c.name;
  }
}

TEST(OutlineHeuristicsTest, StemMeasurementOfPlainAndSerifedI) {
  // The 'l' carries the serifed shape only so that one face supplies both measurements.
  FakeFace face({{'I', kPlainStem}, {'l', kSerifedStem}});
  // 120 pixels for 700 units: the stem is 17.1 pixels wide, the serifs 51.4.
  StemStats plain = measure_stems(face, 'I');
  ASSERT_TRUE(plain.measured);
  EXPECT_NEAR(plain.stem_width, 17.14f, 0.05f);
  EXPECT_NEAR(plain.top_width, 17.14f, 0.05f);
  EXPECT_NEAR(plain.bottom_width, 17.14f, 0.05f);
  // The rows of a rectangle all have the same edges, so the spread, wobble and deviation are zero
  // apart from float rounding.
  EXPECT_NEAR(plain.width_variation, 0, 0.001f);
  EXPECT_NEAR(plain.edge_wobble, 0, 0.001f);
  EXPECT_EQ(plain.split_rows, 0);
  EXPECT_NEAR(plain.edge_deviation, 0, 0.001f);

  StemStats serifed = measure_stems(face, 'l');
  ASSERT_TRUE(serifed.measured);
  EXPECT_NEAR(serifed.stem_width, 17.14f, 0.05f);
  // The serifs are 60 units high, about 10 rows, and lie within the 18 rows sampled at each end.
  // The widest extent is therefore the full 300 units, while the median width above still sees the
  // bare stem.
  EXPECT_NEAR(serifed.top_width, 51.43f, 0.05f);
  EXPECT_NEAR(serifed.bottom_width, 51.43f, 0.05f);

  // The face has no 'x', so the result is the default StemStats.
  EXPECT_FALSE(measure_stems(face, 'x').measured);
}

// Feeds single segments to the probe directly, without FiniteCheck in between, so that its own
// handling of NaN controls is visible.
TEST(CurveProbeTest, CountsBulgingSegments) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Outline outline;
    uint32_t segments;
    uint32_t bulging;
  };
  // Threshold 5 units; every case starts at (0, 0).
  const Case cases[] = {
      {"lines never bulge", polygon({{0, 0}, {100, 0}, {100, 100}}), 2, 0},
      {"control 6 off the chord", {{PathVerb::kQuad, {{50, 6}, {100, 0}}}}, 1, 1},
      {"control 5 off the chord is not beyond", {{PathVerb::kQuad, {{50, 5}, {100, 0}}}}, 1, 0},
      {"control past the chord's end still on its line",
       {{PathVerb::kQuad, {{300, 0}, {100, 0}}}},
       1,
       0},
      {"closed curve measures from the start point", {{PathVerb::kQuad, {{0, 6}, {0, 0}}}}, 1, 1},
      {"cubic takes the larger deviation",
       {{PathVerb::kCubic, {{30, 1}, {60, -7}, {100, 0}}}},
       1,
       1},
      {"cubic ignores a NaN control", {{PathVerb::kCubic, {{nan, 1}, {60, 2}, {100, 0}}}}, 1, 0},
  };
  for (const Case& c : cases) {
    // A fresh probe for each case, since the counters and the current point carry over between
    // outlines. The curve cases have no move and rely on the probe starting at (0, 0).
    CurveProbe probe;
    probe.threshold = 5;
    FakeFace face({{'o', c.outline}});
    // The returned box is not needed; the call only drives the probe.
    face.outline(*face.glyph_for('o'), probe);
    EXPECT_EQ(probe.segments, c.segments) << c.name;
    EXPECT_EQ(probe.bulging, c.bulging) << c.name;
  }
}

// A TrueType font whose glyph i + 1 draws characters[i] with on-curve
// contours; glyph 0 is empty.
Bytes truetype_font(const std::vector<std::pair<char32_t, std::vector<Contour>>>& characters) {
  BeWriter glyf;
  BeWriter loca;
  // Each glyph needs a start and an end offset. These two are equal, which marks glyph 0 as empty,
  // and every later glyph adds only its end.
  loca.u32(0).u32(0);  // glyph 0 is empty
  std::map<uint32_t, uint16_t> cmap;
  for (const auto& [c, contours] : characters) {
    // The right side is evaluated before the subscript inserts the key, so the first character
    // gets glyph 1. Characters must be distinct: a repeat would not grow the map, and later ids
    // would fall behind their glyphs.
    cmap[c] = static_cast<uint16_t>(cmap.size() + 1);
    int16_t x0 = INT16_MAX, y0 = INT16_MAX, x1 = INT16_MIN, y1 = INT16_MIN;
    size_t points = 0;
    for (const Contour& contour : contours) {
      for (auto [x, y] : contour) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
      points += contour.size();
    }
    // A character without contours writes no glyph data, so its two loca offsets are equal and it
    // counts as empty.
    if (!contours.empty()) {
      glyf.i16(static_cast<int16_t>(contours.size())).i16(x0).i16(y0).i16(x1).i16(y1);
      // The format stores the index of each contour's last point, counted across the glyph: two
      // contours of four points give 3 and 7.
      size_t end = 0;
      for (const Contour& contour : contours)
        glyf.u16(static_cast<uint16_t>((end += contour.size()) - 1));
      glyf.u16(0);                                        // no instructions
      for (size_t i = 0; i < points; ++i) glyf.u8(0x01);  // on curve, 16-bit deltas
      // All x deltas come before all y deltas, and previous runs on across contours. The box from
      // (0, 0) to (100, 700) gives x deltas 0, 100, 0, -100 and y deltas 0, 0, 700, 0.
      for (int axis = 0; axis < 2; ++axis) {
        int16_t previous = 0;
        for (const Contour& contour : contours) {
          for (const auto& point : contour) {
            glyf.i16(static_cast<int16_t>(point[axis] - previous));
            previous = point[axis];
          }
        }
      }
      while (glyf.size() % 4) glyf.u8(0);
    }
    // Written after the padding, so the next glyph starts on a multiple of 4.
    loca.u32(static_cast<uint32_t>(glyf.size()));
  }
  const uint16_t num_glyphs = static_cast<uint16_t>(characters.size() + 1);
  BeWriter hmtx;
  // One full entry with advance and bearing, then a 2-byte zero bearing for each remaining glyph.
  hmtx.u16(500).i16(0).zeros(2 * (num_glyphs - 1u));
  return SfntBuilder::minimal(num_glyphs)
      .set_table("head", head_table(1000, 1))
      .set_table("maxp", maxp_table(num_glyphs, true))
      .set_table("hmtx", hmtx.take())
      .set_table("loca", loca.take())
      .set_table("glyf", glyf.take())
      .set_table("cmap", cmap_table({{3, 1, cmap_format4(cmap)}}))
      .build();
}

// Nested boxes made here wind the same way, so the inner one would cut no hole when filled. That
// is harmless for the 'o' below, which is only probed for curves and never rendered.
Contour box(int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// The same verdicts from fonts, through FreeType's outlines.
TEST(OutlineHeuristicsTest, TrueTypeFonts) {
  Contour dense;  // a plain stem drawn with 30,000 points
  // 100 heights with 150 coincident points each, 15,000 points per side. The sides end 7 units
  // short of a corner, so the top and bottom edges slope slightly, by little more than one pixel
  // row at the measured size.
  for (int16_t y = 0; y < 700; y += 7) {
    for (int16_t k = 0; k < 150; ++k) dense.push_back({100, y});
  }
  for (int16_t y = 700; y > 0; y -= 7) {
    for (int16_t k = 0; k < 150; ++k) dense.push_back({0, y});
  }
  struct Case {
    const char* name;
    Bytes font;
    OutlineVerdict verdict;
  };
  const Case cases[] = {
      {"serifed I beside a plain l",
       truetype_font({{'I', {kSerifedContour}}, {'l', {box(0, 0, 100, 700)}}}), kPlainStems},
      {"serifed I", truetype_font({{'I', {kSerifedContour}}}), kSerifedStems},
      {"square o and c",
       truetype_font({{'o', {box(0, 0, 500, 500), box(100, 100, 400, 400)}},
                      {'c', {box(0, 0, 500, 500)}},
                      {'I', {box(0, 0, 100, 700)}}}),
       kAngularOutlines},
      {"tens of thousands of points", truetype_font({{'I', {dense}}}), kPlainStems},
      {"empty glyphs", truetype_font({{'I', {}}, {'l', {}}, {'o', {}}}), kNotMeasured},
  };
  for (const Case& c : cases) {
    Result<SfntFace> sfnt = SfntFace::open(c.font, 0);
    // Must abort the test, not just record a failure, because the result is dereferenced next.
    ASSERT_TRUE(sfnt) << c.name << ": " << sfnt.message();
    // Declared after sfnt and so destroyed before it, as the outlines keep a reference to the
    // parsed face.
    std::unique_ptr<GlyphOutlines> face = open_glyph_outlines(*sfnt);
    ASSERT_TRUE(face) << c.name;
    EXPECT_EQ(int{classify_by_outlines(*face)}, int{c.verdict}) << c.name;
  }
}

// Debian's font packages, installed by scripts/install-deps.
TEST(OutlineHeuristicsTest, RealFonts) {
  struct Case {
    const char* path;
    OutlineVerdict verdict;
  };
  // The expected verdicts rest on the shapes in the installed files, so a redesigned font can
  // change a result without any change to the classifier.
  const Case cases[] = {
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", kPlainStems},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", kSerifedStems},
      {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", kPlainStems},
      {"/usr/share/fonts/opentype/urw-base35/C059-Roman.otf", kSerifedStems},
      {"/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf", kPlainStems},
  };
  for (const Case& c : cases) {
    // Held in a named variable for the whole iteration, because the parsed face and the outlines
    // go on reading these bytes.
    std::vector<uint8_t> bytes = read_file_bytes(c.path);
    Result<SfntFace> sfnt = SfntFace::open(bytes, 0);
    ASSERT_TRUE(sfnt) << c.path << ": " << sfnt.message();
    std::unique_ptr<GlyphOutlines> face = open_glyph_outlines(*sfnt);
    ASSERT_TRUE(face) << c.path;
    EXPECT_EQ(int{classify_by_outlines(*face)}, int{c.verdict}) << c.path;
  }
}

}  // namespace
}  // namespace glyphbase
