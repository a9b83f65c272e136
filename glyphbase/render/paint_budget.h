// The work one preview may spend painting colour and bitmap glyphs, so that
// a small hostile font (thousands of gradients over a huge clip box, an
// 8,000 x 8,000 PNG in a strike) cannot hold a worker for seconds or take
// gigabytes. Work is counted in pixel units: a pixel cleared, filled or
// composited costs 1, a pixel of the sweep-gradient shader kSweepPixelUnits,
// a decoded bitmap pixel kDecodedPixelUnits. A preview's budget of
// kPreviewUnits takes about 30 ms on one core; what it cannot pay for is not
// painted: a colour glyph falls back to its outline, a bitmap glyph is not
// decoded (then its colour paint or outline is drawn).
//
// One budget per preview (render_text_preview, render_glyph), shared by every
// glyph and every line it draws; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glyphbase {

class PaintBudget {
 public:
  static constexpr uint64_t kPreviewUnits = 20'000'000;
  static constexpr uint64_t kSweepPixelUnits = 12;
  static constexpr uint64_t kDecodedPixelUnits = 6;
  // Offscreen layers and masks of one colour glyph alive at once.
  static constexpr size_t kMaxOffscreenBytes = size_t{32} << 20;

  explicit PaintBudget(uint64_t units = kPreviewUnits) : left_(units), total_(units) {}

  // Takes `units` when that many are left and returns true; otherwise takes
  // nothing and returns false (a later, smaller spend may still pass).
  bool spend(uint64_t units) {
    if (units > left_) {
      refused_ = true;
      return false;
    }
    left_ -= units;
    return true;
  }
  // `pixels` of work at `units_per_pixel` each, without overflow.
  bool spend_pixels(uint64_t pixels, uint64_t units_per_pixel = 1) {
    if (units_per_pixel != 0 && pixels > total_ / units_per_pixel) return spend(total_ + 1);
    return spend(pixels * units_per_pixel);
  }

  uint64_t spent() const { return total_ - left_; }
  uint64_t total() const { return total_; }
  // True once any spend was refused.
  bool refused() const { return refused_; }

 private:
  uint64_t left_;
  uint64_t total_;
  bool refused_ = false;
};

}  // namespace glyphbase
