// Recognising identical glyph outlines: `OutlineHasher` receives an outline
// command by command and digests a byte stream of the commands with
// SipHash-1-3 under the all-zero key. Two outlines with the same commands and
// coordinates get the same value. The value is only compared within one
// preview request and never stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "glyphbase/render/outline_builder.h"

namespace glyphbase {

// Streaming SipHash-c-d (c compression rounds per 8-byte block, d
// finalisation rounds) with a 128-bit key given as two little-endian words.
// Not thread-safe; one hasher per digest.
template <int C, int D>
class SipHasher {
 public:
  explicit SipHasher(uint64_t k0 = 0, uint64_t k1 = 0)
      : v0_(k0 ^ 0x736f6d6570736575), v1_(k1 ^ 0x646f72616e646f6d),
        v2_(k0 ^ 0x6c7967656e657261), v3_(k1 ^ 0x7465646279746573) {}

  void write(const uint8_t* data, size_t size) {
    size_t i = 0;
    // Finish the open block byte by byte, then whole 8-byte blocks.
    while (i < size && (length_ & 7) != 0) push(data[i++]);
    for (; i + 8 <= size; i += 8) {
      uint64_t m = 0;
      for (int b = 7; b >= 0; --b) m = m << 8 | data[i + b];
      compress(m);
      length_ += 8;
    }
    while (i < size) push(data[i++]);
  }

  // The digest of everything written so far; the hasher is left unchanged.
  uint64_t finish() const {
    SipHasher h = *this;
    uint64_t last = h.tail_ | (h.length_ & 0xFF) << 56;
    h.compress(last);
    h.v2_ ^= 0xFF;
    for (int i = 0; i < D; ++i) h.round();
    return h.v0_ ^ h.v1_ ^ h.v2_ ^ h.v3_;
  }

 private:
  static uint64_t rotl(uint64_t x, int b) { return x << b | x >> (64 - b); }
  void round() {
    v0_ += v1_; v1_ = rotl(v1_, 13); v1_ ^= v0_; v0_ = rotl(v0_, 32);
    v2_ += v3_; v3_ = rotl(v3_, 16); v3_ ^= v2_;
    v0_ += v3_; v3_ = rotl(v3_, 21); v3_ ^= v0_;
    v2_ += v1_; v1_ = rotl(v1_, 17); v1_ ^= v2_; v2_ = rotl(v2_, 32);
  }
  void push(uint8_t byte) {
    tail_ |= uint64_t{byte} << (8 * (length_ & 7));
    ++length_;
    if ((length_ & 7) == 0) {
      compress(tail_);
      tail_ = 0;
    }
  }
  void compress(uint64_t m) {
    v3_ ^= m;
    for (int i = 0; i < C; ++i) round();
    v0_ ^= m;
  }

  uint64_t v0_, v1_, v2_, v3_;
  uint64_t tail_ = 0;    // bytes of the unfinished block, little-endian
  uint64_t length_ = 0;  // bytes written
};

using SipHasher13 = SipHasher<1, 3>;

// An outline receiver that hashes what it receives. Each command appends one
// verb byte (move 0, line 1, quadratic 2, cubic 3, close 4) and then its
// coordinates, each as the 4 bytes of a 32-bit IEEE float, little-endian.
class OutlineHasher final : public OutlineReceiver {
 public:
  void hash_move_to(float x, float y);
  void hash_line_to(float x, float y);
  void hash_quad_to(float x1, float y1, float x, float y);
  void hash_curve_to(float x1, float y1, float x2, float y2, float x, float y);
  void hash_close();

  OutlineHasher() { bytes_.reserve(1024); }

  // The digest, or none when no command was received.
  std::optional<uint64_t> finish() const;
  uint64_t commands() const { return commands_; }

  void move_to(float x, float y) override { hash_move_to(x, y); }
  void line_to(float x, float y) override { hash_line_to(x, y); }
  void quad_to(float cx, float cy, float x, float y) override { hash_quad_to(cx, cy, x, y); }
  void curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y) override {
    hash_curve_to(c1x, c1y, c2x, c2y, x, y);
  }
  void close() override { hash_close(); }

 private:
  template <size_t N>
  void command(uint8_t verb, const float (&coordinates)[N]);

  // The byte stream, digested at once by finish(): SipHash runs fastest over
  // whole blocks.
  std::vector<uint8_t> bytes_;
  uint64_t commands_ = 0;
};

}  // namespace glyphbase
