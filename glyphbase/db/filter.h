// The search filter of the face and family lists, and its sort order. Every
// field may be absent; the defaults select every face, sorted by name
// ascending.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace glyphbase {

// Sort orders, in this order; their JSON names are "name", "added",
// "styles", "glyphs" and "weight".
enum class SortKey : uint8_t {
  kName = 0,
  kAdded = 1,
  kStyles = 2,
  kGlyphs = 3,
  kWeight = 4,
};

// Fields in declared order: the array form of the JSON argument follows it.
struct Filter {
  std::string text;                  // search text; "" means no text condition
  std::vector<uint8_t> categories;   // Category codes; empty means any
  std::vector<std::string> scripts;  // script keys; empty means any
  std::optional<uint16_t> weight_min;
  std::optional<uint16_t> weight_max;
  std::optional<uint16_t> width_min;
  std::optional<uint16_t> width_max;
  std::optional<bool> italic;  // the flags: none means either
  std::optional<bool> variable;
  std::optional<bool> color;
  std::optional<bool> favorite;
  std::optional<bool> active;
  std::optional<int64_t> collection_id;
  std::optional<int64_t> folder_id;
  bool duplicates = false;  // true: only faces that have identical copies
  std::optional<uint16_t> min_glyphs;
  std::optional<int64_t> added_since;  // Unix seconds
  SortKey sort = SortKey::kName;
  bool descending = false;

  bool operator==(const Filter&) const = default;
};

// Number of fields, the longest array form.
inline constexpr size_t kFilterFieldCount = 19;

}  // namespace glyphbase
