/*
 * Looks up rows of the script table, by bit number with a bounds check or by key with a linear
 * scan.
 */
#include "glyphbase/model/script_table.h"

namespace glyphbase {

#include "glyphbase/model/script_table.inc"

std::span<const char32_t> script_coverage_points(size_t bit) {
  return bit < kScriptCount ? kCoveragePoints[bit] : std::span<const char32_t>();
}

const ScriptInfo* find_script(std::string_view key) {
  for (const ScriptInfo& info : ScriptTable) {
    if (info.key == key) return &info;
  }
  return nullptr;
}

}  // namespace glyphbase
