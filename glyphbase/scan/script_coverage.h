// The 24 writing scripts the library knows, and which of them a face covers.
// A script's bit number is its row index; stored `scripts` bit sets and
// `primary_script` values refer to it, so the order is fixed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace glyphbase {

class SfntFace;

struct ScriptInfo {
  std::string_view key;       // lower-case ASCII identifier in filters
  std::string_view label;     // display name
  std::string_view coverage;  // UTF-8 probe characters that decide coverage
  std::string_view sample;    // UTF-8 sample sentence
  uint8_t bit = 0;            // row index: bit number and primary_script value
};

inline constexpr size_t kScriptCount = 24;
inline constexpr uint8_t kNoPrimaryScript = 255;

// The constant table in bit order; its texts live for the whole program and
// may be read from any thread.
extern const std::array<ScriptInfo, kScriptCount> ScriptTable;

// The bit set of the scripts `face` covers: bit n is set when at least 95 %
// (compared in 32-bit floats) of row n's probe characters map to a glyph
// other than 0 through the face's Unicode cmap subtables. Thread-safe.
uint64_t covered_scripts(const SfntFace& face);

// The primary script of a bit set: the first set bit in the order Indic
// scripts, Sinhala, Korean, Chinese, Japanese, Ethiopic, Latin, Latin
// Extended, Vietnamese, Greek, Cyrillic, Arabic, Hebrew, Thai, Armenian,
// Georgian; kNoPrimaryScript when no bit is set.
uint8_t pick_primary_script(uint64_t scripts);

// The row whose key equals `key` byte for byte, or nullptr. The pointer
// refers into ScriptTable.
const ScriptInfo* find_script(std::string_view key);

}  // namespace glyphbase
