#include "glyphbase/render/outline_hash.h"

#include <bit>
#include <cstring>

namespace glyphbase {

void OutlineHasher::command(uint8_t verb, std::initializer_list<float> coordinates) {
  uint8_t bytes[1 + 6 * 4];
  size_t size = 0;
  bytes[size++] = verb;
  for (float value : coordinates) {
    uint32_t bits = std::bit_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[size++] = static_cast<uint8_t>(bits >> (8 * i));
  }
  hasher_.write(bytes, size);
  ++commands_;
}

void OutlineHasher::hash_move_to(float x, float y) { command(0, {x, y}); }
void OutlineHasher::hash_line_to(float x, float y) { command(1, {x, y}); }
void OutlineHasher::hash_quad_to(float x1, float y1, float x, float y) { command(2, {x1, y1, x, y}); }
void OutlineHasher::hash_curve_to(float x1, float y1, float x2, float y2, float x, float y) {
  command(3, {x1, y1, x2, y2, x, y});
}
void OutlineHasher::hash_close() { command(4, {}); }

std::optional<uint64_t> OutlineHasher::finish() const {
  if (commands_ == 0) return std::nullopt;
  return hasher_.finish();
}

}  // namespace glyphbase
