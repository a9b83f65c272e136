// Which of the library's writing scripts a face covers, and its primary one.
#pragma once

#include <cstdint>

#include "glyphbase/model/script_table.h"

namespace glyphbase {

class SfntFace;

// The bit set of the scripts `face` covers: bit n is set when at least 95 %
// (compared in 32-bit floats) of row n's probe characters map to a glyph
// other than 0 through the face's Unicode cmap subtables. Thread-safe.
uint64_t covered_scripts(const SfntFace& face);

// The primary script of a bit set: the first set bit in the order Indic
// scripts, Sinhala, Korean, Chinese, Japanese, Ethiopic, Latin, Latin
// Extended, Vietnamese, Greek, Cyrillic, Arabic, Hebrew, Thai, Armenian,
// Georgian; kNoPrimaryScript when no bit is set.
uint8_t pick_primary_script(uint64_t scripts);

}  // namespace glyphbase
