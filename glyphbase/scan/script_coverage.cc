#include "glyphbase/scan/script_coverage.h"

#include <span>

#include "glyphbase/sfnt/sfnt_reader.h"

namespace glyphbase {

namespace {

constexpr uint8_t kPrimaryOrder[kScriptCount] = {5,  6,  7,  8,  9, 10, 11, 12, 23, 22, 18, 17,
                                                 16, 21, 0,  1,  2,  3,  4,  13, 14, 15, 19, 20};

constexpr float kCoverageThreshold = 0.95f;

// The fewest covered probes out of `total` that reach the threshold, found by
// the same 32-bit float division the rule states.
constexpr uint32_t min_covered(size_t total) {
  uint32_t covered = 0;
  while (covered < total &&
         static_cast<float>(covered) / static_cast<float>(total) < kCoverageThreshold) {
    ++covered;
  }
  return covered;
}

}  // namespace

uint64_t covered_scripts(const SfntFace& face) {
  const Cmap& cmap = face.cmap();
  if (cmap.subtables().empty()) return 0;
  uint64_t scripts = 0;
  for (size_t bit = 0; bit < kScriptCount; ++bit) {
    std::span<const char32_t> probes = script_coverage_points(bit);
    if (probes.empty()) continue;
    // Stop probing a row once it has missed more than it can afford.
    size_t allowed_misses = probes.size() - min_covered(probes.size());
    size_t misses = 0;
    for (char32_t cp : probes) {
      if (cmap.glyph_index(cp) == 0 && ++misses > allowed_misses) break;
    }
    if (misses <= allowed_misses) scripts |= uint64_t{1} << bit;
  }
  return scripts;
}

uint8_t pick_primary_script(uint64_t scripts) {
  for (uint8_t bit : kPrimaryOrder) {
    if (scripts >> bit & 1) return bit;
  }
  return kNoPrimaryScript;
}

}  // namespace glyphbase
