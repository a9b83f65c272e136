#include "glyphbase/render/shaping_face.h"

#include FT_OUTLINE_H
#include FT_MULTIPLE_MASTERS_H
#include <hb-ot.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "glyphbase/render/freetype.h"
#include "glyphbase/render/outline_draw.h"
#include "glyphbase/render/outline_hash.h"

namespace glyphbase {
namespace {

constexpr FT_Pos kRasterPpem = 64;

struct Variation {
  uint32_t tag;
  float value;
};

// The settings that apply: 4-byte tags, values that are numbers, in order.
std::vector<Variation> usable_settings(std::span<const AxisSetting> axes) {
  std::vector<Variation> out;
  for (const AxisSetting& axis : axes) {
    if (axis.tag.size() != 4 || std::isnan(axis.value)) continue;
    out.push_back({make_tag(axis.tag), axis.value});
  }
  return out;
}

// FreeType's design coordinates: the defaults, then each setting in order on
// every axis with its tag, clamped to the axis range.
void apply_ft_variations(FT_Face face, const std::vector<Variation>& settings) {
  if (settings.empty() || !FT_HAS_MULTIPLE_MASTERS(face)) return;
  FT_MM_Var* mm = nullptr;
  if (FT_Get_MM_Var(face, &mm) != 0 || !mm) return;
  std::vector<FT_Fixed> coords(mm->num_axis);
  for (FT_UInt i = 0; i < mm->num_axis; ++i) coords[i] = mm->axis[i].def;
  bool changed = false;
  for (const Variation& v : settings) {
    for (FT_UInt i = 0; i < mm->num_axis; ++i) {
      const FT_Var_Axis& axis = mm->axis[i];
      if (axis.tag != v.tag) continue;
      double fixed = std::clamp(static_cast<double>(v.value) * 65536.0,
                                static_cast<double>(axis.minimum), static_cast<double>(axis.maximum));
      coords[i] = static_cast<FT_Fixed>(fixed);
      changed = true;
    }
  }
  if (changed) FT_Set_Var_Design_Coordinates(face, mm->num_axis, coords.data());
  FT_Done_MM_Var(thread_ft_library(), mm);
}

// HarfBuzz's character look-up for the shaping font: Unicode subtables only.
// Must not throw: HarfBuzz calls it from C.
hb_bool_t unicode_nominal_glyph(hb_font_t*, void* font_data, hb_codepoint_t unicode,
                                hb_codepoint_t* glyph, void*) noexcept {
  uint16_t g = static_cast<const ShapingFace*>(font_data)->glyph_index(unicode);
  if (g == 0) return false;
  *glyph = g;
  return true;
}

// The strike FreeType should use for 64 pixels per em: the smallest at or
// above it, else the largest; -1 without strikes.
int strike_for_raster(FT_Face face) {
  int best = -1;
  for (int i = 0; i < face->num_fixed_sizes; ++i) {
    FT_Pos ppem = face->available_sizes[i].y_ppem;  // 26.6
    if (best < 0) {
      best = i;
      continue;
    }
    FT_Pos best_ppem = face->available_sizes[best].y_ppem;
    bool fits = ppem >= kRasterPpem * 64;
    bool best_fits = best_ppem >= kRasterPpem * 64;
    if (fits ? (!best_fits || ppem < best_ppem) : (!best_fits && ppem > best_ppem)) best = i;
  }
  return best;
}

}  // namespace

ShapingFace::~ShapingFace() = default;

uint16_t ShapingFace::glyph_index(char32_t code_point) const {
  uint16_t glyph = sfnt_.glyph_index(code_point);
  return glyph < sfnt_.num_glyphs() ? glyph : 0;
}

int32_t ShapingFace::h_advance(uint16_t glyph) const {
  if (glyph >= sfnt_.num_glyphs()) return 0;
  return hb_font_get_glyph_h_advance(hb_font_.get(), glyph);
}

const ShapingFace::GlyphFacts& ShapingFace::facts(uint16_t glyph) const {
  auto [it, inserted] = facts_.try_emplace(glyph);
  if (!inserted) return it->second;
  FT_Face face = ft_face_.get();
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0) return it->second;
  FT_GlyphSlot slot = face->glyph;
  const FT_Outline& outline = slot->outline;
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE || outline.n_points <= 0 || outline.n_contours <= 0) {
    return it->second;
  }
  OutlineHasher hasher;
  if (!walk_ft_outline(outline, hasher)) return it->second;
  // The control box: the points' extent, as the glyf header records it.
  FT_BBox box{};
  FT_Outline_Get_CBox(&outline, &box);
  it->second.box = OutlineBox{static_cast<float>(box.xMin), static_cast<float>(box.yMin),
                            static_cast<float>(box.xMax), static_cast<float>(box.yMax)};
  it->second.hash = hasher.finish();
  return it->second;
}

std::optional<OutlineBox> ShapingFace::glyph_box(uint16_t glyph) const { return facts(glyph).box; }

std::optional<uint64_t> ShapingFace::glyph_hash(uint16_t glyph) const { return facts(glyph).hash; }

std::optional<OutlineBox> ShapingFace::glyph_outline(uint16_t glyph, OutlineReceiver& receiver) const {
  // The cached facts tell whether the outline reads whole before any of it is
  // delivered.
  std::optional<OutlineBox> box = facts(glyph).box;
  if (!box) return std::nullopt;
  FT_Face face = ft_face_.get();
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0) return std::nullopt;
  walk_ft_outline(face->glyph->outline, receiver);
  return box;
}

bool ShapingFace::has_raster_image(uint16_t glyph) const {
  FT_Face face = ft_face_.get();
  if (strike_ == -2) strike_ = FT_HAS_FIXED_SIZES(face) ? strike_for_raster(face) : -1;
  // Selected on every call: line drawing may have chosen another size since.
  if (strike_ < 0 || FT_Select_Size(face, strike_) != 0) return false;
  // Metrics only: the PNG of a colour strike is not decoded.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_COLOR | FT_LOAD_BITMAP_METRICS_ONLY) != 0) return false;
  return face->glyph->format == FT_GLYPH_FORMAT_BITMAP;
}

std::unique_ptr<ShapingFace> open_shaping_face(std::span<const uint8_t> bytes, uint32_t face_index,
                                               std::span<const AxisSetting> axes) {
  Result<SfntFace> sfnt = SfntFace::open(bytes, face_index);
  if (!sfnt) return nullptr;
  if (bytes.size() > std::numeric_limits<unsigned int>::max()) return nullptr;
  std::unique_ptr<ShapingFace> face(new ShapingFace(std::move(*sfnt)));
  if (std::optional<ByteView> colr = face->sfnt_.table(make_tag("COLR")); colr && face->sfnt_.has_colr()) {
    face->colr_ = ColrTable(*colr);
    face->has_colr_ = true;
  }

  face->ft_face_ = open_ft_face(bytes, face_index);
  if (!face->ft_face_) return nullptr;

  HbBlobPtr blob(hb_blob_create(reinterpret_cast<const char*>(bytes.data()),
                                static_cast<unsigned int>(bytes.size()), HB_MEMORY_MODE_READONLY,
                                nullptr, nullptr));
  face->hb_face_.reset(hb_face_create(blob.get(), face_index));
  if (hb_face_get_glyph_count(face->hb_face_.get()) == 0) return nullptr;
  face->hb_parent_.reset(hb_font_create(face->hb_face_.get()));
  hb_ot_font_set_funcs(face->hb_parent_.get());

  std::vector<Variation> settings = usable_settings(axes);
  if (!settings.empty()) {
    std::vector<hb_variation_t> variations;
    for (const Variation& v : settings) variations.push_back({v.tag, v.value});
    // Later settings of one tag win, as when applied one by one.
    hb_font_set_variations(face->hb_parent_.get(), variations.data(),
                           static_cast<unsigned int>(variations.size()));
    apply_ft_variations(face->ft_face_.get(), settings);
  }

  // The sub-font takes the parent's variation coordinates when it is made.
  face->hb_font_.reset(hb_font_create_sub_font(face->hb_parent_.get()));
  hb_font_funcs_t* funcs = hb_font_funcs_create();
  hb_font_funcs_set_nominal_glyph_func(funcs, unicode_nominal_glyph, nullptr, nullptr);
  hb_font_funcs_make_immutable(funcs);
  hb_font_set_funcs(face->hb_font_.get(), funcs, face.get(), nullptr);
  hb_font_funcs_destroy(funcs);  // the font holds its own reference
  return face;
}

}  // namespace glyphbase
