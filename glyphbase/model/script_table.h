// The 24 writing scripts the library knows. A script's bit number is its row
// index; stored `scripts` bit sets and `primary_script` values refer to it, so
// the order is fixed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace glyphbase {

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

// The probe characters of row `bit` (its `coverage` text decoded), in order;
// empty for a bit past the table. Static storage.
std::span<const char32_t> script_coverage_points(size_t bit);

// The row whose key equals `key` byte for byte, or nullptr. The pointer
// refers into ScriptTable.
const ScriptInfo* find_script(std::string_view key);

}  // namespace glyphbase
