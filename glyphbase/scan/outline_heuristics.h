// Judging a face by its glyph shapes, for the classifier: a curvature probe
// over the curved letters 'o', 'e', 's', 'c', 'O', and a measurement of the
// vertical stems of 'I' and 'l' rendered 120 pixels tall. All arithmetic is in
// 32-bit floats.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "glyphbase/render/outline_builder.h"
#include "glyphbase/sfnt/sfnt_reader.h"

namespace glyphbase {

enum OutlineVerdict : uint8_t {
  kPlainStems = 0,      // no serifs on the measured letters
  kSerifedStems = 1,    // the stem ends widen on both ends
  kIrregularStems = 2,  // width, edges or rows too uneven for a text face
  kInconclusive = 3,
  kNotMeasured = 4,      // neither 'I' nor 'l' could be measured
  kAngularOutlines = 5,  // the curved letters are drawn without curves
};

// A glyph's bounding box in font units.
struct GlyphBox {
  int16_t x_min = 0;
  int16_t y_min = 0;
  int16_t x_max = 0;
  int16_t y_max = 0;
};

// What the heuristics read of a face. Implementations are used by one thread
// at a time.
class GlyphOutlines {
 public:
  virtual ~GlyphOutlines() = default;
  virtual float units_per_em() const = 0;
  // The glyph of a character through the first Unicode cmap subtable that
  // maps it; none when no subtable does.
  virtual std::optional<uint16_t> glyph_for(char32_t c) = 0;
  // Delivers the glyph's outline in font units to `receiver` and returns its
  // bounding box; none (the receiver may have seen part of it) when the glyph
  // has no outline.
  virtual std::optional<GlyphBox> outline(uint16_t glyph, OutlineReceiver& receiver) = 0;
};

// The outlines of a parsed face: units per em and the glyph of a character
// from `face` itself, outlines from FreeType (one library per calling thread;
// the face's bytes opened again without copying). `face` and its bytes must
// outlive the result, which must be used and dropped on the calling thread.
// Null when FreeType cannot open the face.
std::unique_ptr<GlyphOutlines> open_glyph_outlines(const SfntFace& face);

// Counts, over one glyph's outline, the curve segments whose control points
// stand farther than `threshold` from their chord.
struct CurveProbe final : OutlineReceiver {
  float x = 0;  // current point, font units
  float y = 0;
  float threshold = 0;
  uint32_t bulging = 0;
  uint32_t segments = 0;

  void probe_move_to(float px, float py);
  void probe_line_to(float px, float py);
  void probe_quad_to(float cx, float cy, float px, float py);
  void probe_curve_to(float c1x, float c1y, float c2x, float c2y, float px, float py);

  void move_to(float px, float py) override { probe_move_to(px, py); }
  void line_to(float px, float py) override { probe_line_to(px, py); }
  void quad_to(float cx, float cy, float px, float py) override { probe_quad_to(cx, cy, px, py); }
  void curve_to(float c1x, float c1y, float c2x, float c2y, float px, float py) override {
    probe_curve_to(c1x, c1y, c2x, c2y, px, py);
  }
  void close() override {}
};

// Row statistics of one letter rendered 120 pixels tall (lengths in pixels).
struct StemStats {
  bool measured = false;      // when false the other fields carry nothing
  float stem_width = 0;       // typical ink width of a middle row, at least 1
  float bottom_width = 0;     // widest row extent near the bottom
  float top_width = 0;        // widest row extent near the top
  float width_variation = 0;  // spread of the middle rows' widths over their mean
  float edge_wobble = 0;      // mean second difference of the middle rows' edges
  float split_rows = 0;       // fraction of middle rows crossing the ink more than once
  float edge_deviation = 0;   // how far the edges depart from straight lines
};

// Renders the character's glyph into an 8-bit coverage mask with cairo and
// measures its rows. Not measured when the face has no glyph or outline for
// it, the mask would be wider than 2000 columns, or fewer than 60 rows hold
// ink.
StemStats measure_stems(GlyphOutlines& face, char32_t c);

// The verdict on a face's outlines. Never fails; a face it cannot read is
// kNotMeasured. A probe letter whose outline has a coordinate that is not
// finite counts as having no outline.
OutlineVerdict classify_by_outlines(GlyphOutlines& face);

}  // namespace glyphbase
