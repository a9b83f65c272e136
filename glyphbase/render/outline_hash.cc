/*
 * Serialises outline commands into one byte buffer and hashes that buffer in a single pass when
 * the digest is requested.
 */
#include "glyphbase/render/outline_hash.h"

#include <bit>
#include <cstring>

namespace glyphbase {

// N is deduced from the braced list, so the record length follows the coordinate count: a move has
// N = 2 and takes 9 bytes.
template <size_t N>
void OutlineHasher::command(uint8_t verb, const float (&coordinates)[N]) {
  uint8_t bytes[1 + 4 * N];
  bytes[0] = verb;
  for (size_t c = 0; c < N; ++c) {
    // Bit patterns are hashed, so 0.0 and -0.0 differ. Shifting fixes the byte order whatever the
    // host's is.
    uint32_t bits = std::bit_cast<uint32_t>(coordinates[c]);
    for (size_t i = 0; i < 4; ++i) bytes[1 + 4 * c + i] = static_cast<uint8_t>(bits >> (8 * i));
  }
  bytes_.insert(bytes_.end(), bytes, bytes + sizeof bytes);
  ++commands_;
}

void OutlineHasher::hash_move_to(float x, float y) { command(0, {x, y}); }
void OutlineHasher::hash_line_to(float x, float y) { command(1, {x, y}); }
void OutlineHasher::hash_quad_to(float x1, float y1, float x, float y) { command(2, {x1, y1, x, y}); }
void OutlineHasher::hash_curve_to(float x1, float y1, float x2, float y2, float x, float y) {
  command(3, {x1, y1, x2, y2, x, y});
}
void OutlineHasher::hash_close() {
  bytes_.push_back(4);
  ++commands_;
}

std::optional<uint64_t> OutlineHasher::finish() const {
  if (commands_ == 0) return std::nullopt;
  SipHasher13 hasher;
  hasher.write(bytes_.data(), bytes_.size());
  return hasher.finish();
}

}  // namespace glyphbase
