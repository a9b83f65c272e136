// The code-point ranges a cmap subtable enumerates, by format, for walking
// every character it maps: format 0 codes 0..255; format 2 each single-byte
// code in the first-code range of subheader 0 and, for the other high bytes,
// entryCount codes from (high byte << 8) + firstCode up to 0xFFFF; format 4
// every segment before the final 0xFFFF one whose end is not below its start;
// formats 6 and 10 entryCount codes from firstCode (within 16, resp. 32
// bits); formats 12 and 13 every group whose start is not above its end;
// formats 8 and 14 none. Ranges come in table order and may overlap; their
// ends are inclusive and may lie beyond Unicode (callers clamp them).
#pragma once

#include <cstdint>
#include <vector>

#include "glyphbase/sfnt/cmap.h"

namespace glyphbase {

struct CodePointRange {
  uint32_t first = 0;
  uint32_t last = 0;
};

// Bounded by the subtable's own arrays, which the Cmap reader has checked.
std::vector<CodePointRange> cmap_code_point_ranges(const CmapSubtable& subtable);

}  // namespace glyphbase
