/*
 * Judges a font face by the shapes of a few letters. classify_by_outlines first sends curved
 * letters through FiniteCheck into CurveProbe, and two letters without a bulging segment settle
 * the verdict, provided no curved one turns up. Otherwise measure_stems collects the outlines of
 * 'I' and 'l' as paths and fills them into a cairo mask, which read_ink_rows and stats_of_rows
 * reduce to widths and edge statistics for comparison with fixed limits. Glyphs arrive through
 * GlyphOutlines, implemented here over FreeType. A letter that fails on the way counts as absent,
 * and the verdict rests on the others.
 */
#include "glyphbase/scan/outline_heuristics.h"

#include "glyphbase/render/freetype.h"
#include "glyphbase/render/outline_draw.h"

#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace glyphbase {
namespace {

// --- FreeType face -----------------------------------------------------------

bool fits_int16(FT_Pos v) {
  // GlyphBox stores 16-bit edges, so larger values must be refused before the narrowing casts in
  // outline().
  return v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max();
}

// Glyph ids looked up in sfnt_ load glyphs from face_, so both must stand for the same face;
// open_glyph_outlines sees to that by passing on the file and face index.
class FtGlyphOutlines final : public GlyphOutlines {
 public:
  FtGlyphOutlines(const SfntFace& sfnt, FtFacePtr face) : sfnt_(sfnt), face_(std::move(face)) {}

  float units_per_em() const override { return static_cast<float>(sfnt_.units_per_em()); }

  std::optional<uint16_t> glyph_for(char32_t c) override {
    uint16_t glyph = sfnt_.glyph_index(c);
    // Glyph 0 is the font's missing-glyph shape; measuring it would judge a placeholder instead of
    // the letter.
    if (glyph == 0) return std::nullopt;
    return glyph;
  }

  std::optional<GlyphBox> outline(uint16_t glyph, OutlineReceiver& receiver) override {
    // Unscaled loading keeps coordinates in font units, the unit of GlyphBox and of the curvature
    // threshold.
    constexpr FT_Int32 kFlags =
        FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM;
    if (FT_Load_Glyph(face_.get(), glyph, kFlags) != 0) return std::nullopt;
    FT_GlyphSlot slot = face_->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points <= 0 ||
        slot->outline.n_contours <= 0) {
      return std::nullopt;
    }
    // The control box also covers off-curve points, so it can be larger than the ink. It is
    // checked before the walk, so a glyph refused here delivers nothing to the receiver.
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    if (!fits_int16(box.xMin) || !fits_int16(box.yMin) || !fits_int16(box.xMax) ||
        !fits_int16(box.yMax)) {
      return std::nullopt;
    }
    if (!walk_ft_outline(slot->outline, receiver)) return std::nullopt;
    return GlyphBox{static_cast<int16_t>(box.xMin), static_cast<int16_t>(box.yMin),
                    static_cast<int16_t>(box.xMax), static_cast<int16_t>(box.yMax)};
  }

 private:
  const SfntFace& sfnt_;
  FtFacePtr face_;
};

// --- Curvature probe ---------------------------------------------------------

// Passes commands on while noting any coordinate that is not finite: such a
// glyph counts as having no outline.
struct FiniteCheck final : OutlineReceiver {
  OutlineReceiver& target;
  bool finite = true;
  explicit FiniteCheck(OutlineReceiver& t) : target(t) {}

  // Once false, finite stays false. Bad coordinates are still forwarded, so the caller has to
  // discard what the target gathered.
  void check(std::initializer_list<float> values) {
    for (float v : values) finite = finite && std::isfinite(v);
  }
  void move_to(float x, float y) override {
    check({x, y});
    target.move_to(x, y);
  }
  void line_to(float x, float y) override {
    check({x, y});
    target.line_to(x, y);
  }
  void quad_to(float cx, float cy, float x, float y) override {
    check({cx, cy, x, y});
    target.quad_to(cx, cy, x, y);
  }
  void curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y) override {
    check({c1x, c1y, c2x, c2y, x, y});
    target.curve_to(c1x, c1y, c2x, c2y, x, y);
  }
  void close() override { target.close(); }
};

// Distance of control point (cx, cy) from the chord (x0, y0)-(x, y); from
// (x0, y0) itself when the chord is shorter than 0.001.
float control_deviation(float x0, float y0, float cx, float cy, float x, float y) {
  float dx = x - x0;
  float dy = y - y0;
  float chord = std::sqrt(dx * dx + dy * dy);
  // Cross product over chord length: from (0, 0) to (100, 0) with control (50, 6), |50 * 0 - 100 *
  // 6| / 100 = 6. The line is unbounded, so a control beyond the chord's end but in line with it
  // gives 0.
  if (chord >= 0.001f) return std::fabs((cx - x0) * dy - dx * (cy - y0)) / chord;
  float ex = cx - x0;
  float ey = cy - y0;
  return std::sqrt(ex * ex + ey * ey);
}

// --- Stem measurement --------------------------------------------------------

constexpr uint32_t kMaskRows = 124;
constexpr uint32_t kMaxMaskWidth = 2000;
// Half the nominal 120 rows. It also keeps the middle band of stats_of_rows at 24 rows or more, so
// its divisions by the row count are sound.
constexpr size_t kMinInkRows = 60;

struct InkRow {
  float left;
  float right;
  float extent;
  float width;  // extent for a single run, else the runs' total length
  uint32_t runs;
};

// Saturating float to unsigned conversion: NaN and negatives give 0.
uint32_t to_u32(float v) {
  if (!(v > 0)) return 0;
  // The bound is 2^32, because the largest uint32_t has no exact float; casting a value at or
  // above it would be undefined.
  if (v >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(v);
}

// Root mean square of the residuals of a least-squares line through the
// edge values rows[from..to) against their position in that range.
float line_fit_rms(const std::vector<InkRow>& rows, size_t from, size_t to, float InkRow::*edge) {
  if (to <= from) return 0;
  float n = static_cast<float>(to - from);
  float sk = 0, sl = 0, skl = 0, skk = 0;
  for (size_t i = from; i < to; ++i) {
    float k = static_cast<float>(i - from);
    float l = rows[i].*edge;
    sk += k;
    sl += l;
    skl += k * l;
    skk += k * k;
  }
  float denominator = n * skk - sk * sk;
  // A single row makes the denominator 0; the slope is then 0 and the line is the mean. A straight
  // slanted edge fits exactly, so slant alone adds no residual.
  float b = std::fabs(denominator) > 0.000001f ? (n * skl - sk * sl) / denominator : 0.0f;
  float a = (sl - b * sk) / n;
  float squares = 0;
  for (size_t i = from; i < to; ++i) {
    float r = rows[i].*edge - (a + b * static_cast<float>(i - from));
    squares += r * r;
  }
  return std::sqrt(squares / n);
}

std::vector<InkRow> read_ink_rows(const uint8_t* data, int stride, uint32_t width) {
  std::vector<InkRow> rows;
  rows.reserve(kMaskRows);
  for (uint32_t y = 0; y < kMaskRows; ++y) {
    const uint8_t* px = data + static_cast<size_t>(y) * static_cast<size_t>(stride);
    uint32_t runs = 0;
    uint32_t run_total = 0;
    uint32_t run_start = 0;
    bool in_run = false;
    int64_t first = -1;
    int64_t last = -1;
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t coverage = px[x];
      if (coverage > 0) {
        // Any coverage moves the outer edges, while runs need at least 128, so faint antialiased
        // pixels count towards the extent but do not form a run.
        if (first < 0) first = x;
        last = x;
      }
      if (coverage >= 128) {
        if (!in_run) run_start = x;
        in_run = true;
      } else if (in_run) {
        ++runs;
        run_total += x - run_start;
        in_run = false;
      }
    }
    // A run that reaches the last column has no following pixel to close it.
    if (in_run) {
      ++runs;
      run_total += width - run_start;
    }
    // Rows without a run are dropped, so later indexes count inked rows and the rows on either
    // side of a gap become neighbours. Past this point first and last are valid columns.
    if (runs == 0) continue;
    // Partial coverage places the edge inside its pixel: a full pixel at column 2 gives left 2.0,
    // and coverage 36 at column 19 gives right 19.14, an extent of 17.14.
    float left = static_cast<float>(first) + 1.0f - static_cast<float>(px[first]) / 255.0f;
    float right = static_cast<float>(last) + static_cast<float>(px[last]) / 255.0f;
    float extent = right - left;
    rows.push_back({left, right, extent, runs == 1 ? extent : static_cast<float>(run_total), runs});
  }
  return rows;
}

StemStats stats_of_rows(const std::vector<InkRow>& rows) {
  StemStats stats;
  const size_t n = rows.size();
  if (n < kMinInkRows) return stats;

  // The middle 40 percent avoids serifs at the ends: 120 rows give the band 36 to 84, 48 rows.
  const size_t band_from = 3 * n / 10;
  const size_t band_to = 7 * n / 10;
  const size_t count = band_to - band_from;
  const float fcount = static_cast<float>(count);

  std::vector<float> widths;
  widths.reserve(count);
  for (size_t i = band_from; i < band_to; ++i) widths.push_back(rows[i].width);
  float sum = 0;
  for (float w : widths) sum += w;
  float mean = sum / fcount;
  float squares = 0;
  for (float w : widths) squares += (w - mean) * (w - mean);
  stats.width_variation = std::sqrt(squares / fcount) / std::max(mean, 1.0f);
  std::sort(widths.begin(), widths.end());
  // The median keeps a few odd rows from shifting the stem width, and the floor of 1 makes it a
  // valid divisor for the classifier.
  stats.stem_width = std::max(widths[count / 2], 1.0f);

  // One seventh of the rows, rounded up, at each end: 18 of 120. Taking the widest extent finds a
  // serif even if it fills only some of them.
  const size_t k = std::max<size_t>((n + 6) / 7, 2);
  for (size_t i = 0; i < k; ++i) {
    stats.top_width = std::max(stats.top_width, rows[i].extent);
    stats.bottom_width = std::max(stats.bottom_width, rows[n - 1 - i].extent);
  }

  size_t split = 0;
  for (size_t i = band_from; i < band_to; ++i) split += rows[i].runs >= 2 ? 1 : 0;
  stats.split_rows = static_cast<float>(split) / fcount;

  if (count >= 3) {
    float wobble = 0;
    // Second differences vanish on straight edges, slanted or not; left edges 5, 6, 5 give 2. The
    // bounds keep all three rows inside the band, which leaves count - 2 triples.
    for (size_t i = band_from + 1; i + 1 < band_to; ++i) {
      const InkRow& a = rows[i - 1];
      const InkRow& b = rows[i];
      const InkRow& c = rows[i + 1];
      wobble += (std::fabs(a.left - 2.0f * b.left + c.left) +
                 std::fabs(a.right - 2.0f * b.right + c.right)) *
                0.5f;
    }
    stats.edge_wobble = wobble / static_cast<float>(count - 2);
  }

  // A longer stretch than the band, rows 24 to 96 of 120, so that a slow bend shows up as well.
  const size_t outer_from = n / 5;
  const size_t outer_to = 8 * n / 10;
  stats.edge_deviation = (line_fit_rms(rows, outer_from, outer_to, &InkRow::left) +
                          line_fit_rms(rows, outer_from, outer_to, &InkRow::right)) *
                         0.5f;
  stats.measured = true;
  return stats;
}

bool has_uneven_stems(const StemStats& s) {
  return s.width_variation > 0.12f || s.edge_wobble > 0.2f || s.split_rows > 0.15f ||
         s.edge_deviation > 0.35f;
}

}  // namespace

std::unique_ptr<GlyphOutlines> open_glyph_outlines(const SfntFace& sfnt) {
  FtFacePtr face = open_ft_face(sfnt.file(), sfnt.face_index());
  if (!face) return nullptr;
  return std::make_unique<FtGlyphOutlines>(sfnt, std::move(face));
}

// A move adds no segment, so a glyph made of moves alone ends with segments at 0 and is not taken
// for an angular letter.
void CurveProbe::probe_move_to(float px, float py) {
  x = px;
  y = py;
}

void CurveProbe::probe_line_to(float px, float py) {
  ++segments;
  x = px;
  y = py;
}

void CurveProbe::probe_quad_to(float cx, float cy, float px, float py) {
  ++segments;
  // Deviation is measured from the current point, so x and y may be updated only afterwards. A
  // deviation equal to the threshold does not bulge.
  if (control_deviation(x, y, cx, cy, px, py) > threshold) ++bulging;
  x = px;
  y = py;
}

void CurveProbe::probe_curve_to(float c1x, float c1y, float c2x, float c2y, float px, float py) {
  ++segments;
  // fmax ignores a NaN operand.
  float deviation = std::fmax(control_deviation(x, y, c1x, c1y, px, py),
                              control_deviation(x, y, c2x, c2y, px, py));
  if (deviation > threshold) ++bulging;
  x = px;
  y = py;
}

StemStats measure_stems(GlyphOutlines& face, char32_t c) {
  std::optional<uint16_t> glyph = face.glyph_for(c);
  if (!glyph) return {};
  PathOutlineBuilder builder;
  std::optional<GlyphBox> box = face.outline(*glyph, builder);
  if (!box) return {};
  std::optional<GlyphPath> path = builder.finish();
  if (!path) return {};

  // Scales the box height to 120 pixels; a flat box counts as 1 unit tall. A box of 100 by 700
  // gives s = 0.171, 18 columns and a width of 22.
  const float s = 120.0f / std::max(static_cast<float>(box->y_max - box->y_min), 1.0f);
  const uint32_t columns =
      to_u32(std::ceil(std::max(static_cast<float>(box->x_max - box->x_min), 1.0f) * s));
  // Compared before the 4 margin columns are added, so a saturated count could not wrap to a small
  // width.
  if (columns > kMaxMaskWidth - 4) return {};
  const uint32_t width = columns + 4;

  CairoSurfacePtr surface(
      cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(width), static_cast<int>(kMaskRows)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return {};
  bool drawn;
  {
    CairoPtr cr(cairo_create(surface.get()));
    // y flipped, a 2-pixel margin at the left and top.
    cairo_matrix_t matrix;
    // x_min lands on column 2 and y_max on row 2, so y_min comes to row 122 and two rows stay free
    // below.
    cairo_matrix_init(&matrix, s, 0, 0, -s, 2.0f - s * static_cast<float>(box->x_min),
                      2.0f + s * static_cast<float>(box->y_max));
    cairo_set_matrix(cr.get(), &matrix);
    append_path_to_cairo(cr.get(), *path);
    cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_WINDING);
    cairo_set_source_rgba(cr.get(), 0, 0, 0, 1);
    cairo_fill(cr.get());
    drawn = cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS;
  }
  // Drawing must be finished before the pixels are read directly from the surface's memory.
  cairo_surface_flush(surface.get());
  if (!drawn) return {};
  return stats_of_rows(read_ink_rows(cairo_image_surface_get_data(surface.get()),
                                     cairo_image_surface_get_stride(surface.get()), width));
}

OutlineVerdict classify_by_outlines(GlyphOutlines& face) {
  const float threshold = face.units_per_em() * 0.005f;

  uint32_t angular = 0;
  bool curved = false;
  for (char32_t c : {U'o', U'e', U's', U'c', U'O'}) {
    std::optional<uint16_t> glyph = face.glyph_for(c);
    if (!glyph) continue;
    CurveProbe probe;
    probe.threshold = threshold;
    FiniteCheck check(probe);
    // The order matters: outline() has to run before finite and segments are read.
    if (!face.outline(*glyph, check) || !check.finite || probe.segments == 0) continue;
    if (probe.bulging > 0) {
      // One bulging segment in one letter rules out the angular verdict, however many angular
      // letters came before it.
      curved = true;
      break;
    }
    ++angular;
  }
  if (!curved && angular >= 2) return kAngularOutlines;

  const StemStats big = measure_stems(face, U'I');
  const StemStats small = measure_stems(face, U'l');
  if (!big.measured && !small.measured) return kNotMeasured;

  if (big.measured) {
    if (has_uneven_stems(big)) return kIrregularStems;
    // Deviation above 0.35 has already returned as irregular, so this catches the range from 0.15
    // to 0.35.
    if (big.edge_deviation > 0.15f) return kInconclusive;
    const float bottom = big.bottom_width / big.stem_width;
    const float top = big.top_width / big.stem_width;
    if (bottom <= 1.2f && top <= 1.25f) {  // a plain capital I
      if (!small.measured) return kPlainStems;
      if (small.split_rows > 0.3f || small.edge_wobble > 0.2f || small.edge_deviation > 0.5f) {
        return kIrregularStems;
      }
      if (small.edge_deviation > 0.2f) return kInconclusive;
      return kPlainStems;
    }
    // Ratios between the plain and the serifed limits decide nothing: a foot 1.3 times the stem
    // width ends here.
    if (bottom < 1.35f || top < 1.35f) return kInconclusive;
    // A capital I with serifs at both ends.
    if (!small.measured) return kSerifedStems;
    if (small.split_rows > 0.3f || small.edge_wobble > 0.2f) return kIrregularStems;
    if (small.edge_deviation > 0.5f) return kInconclusive;
    // Only the top of 'l' is asked for here; a wide foot alone leads to the inconclusive return
    // below.
    if (small.top_width / small.stem_width >= 1.25f) return kSerifedStems;
    // A serifed I beside a plain l marks a sans face.
    if (small.bottom_width / small.stem_width <= 1.2f) return kPlainStems;
    return kInconclusive;
  }

  // Without a usable 'I', the 'l' alone is held to the strict limits used for 'I' above.
  if (has_uneven_stems(small)) return kIrregularStems;
  if (small.edge_deviation > 0.15f) return kInconclusive;
  const float bottom = small.bottom_width / small.stem_width;
  const float top = small.top_width / small.stem_width;
  if (bottom <= 1.2f && top <= 1.25f) return kPlainStems;
  if (bottom >= 1.35f && top >= 1.35f) return kSerifedStems;
  return kInconclusive;
}

}  // namespace glyphbase
