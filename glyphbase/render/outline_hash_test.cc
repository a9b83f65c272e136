#include "glyphbase/render/outline_hash.h"

#include <gtest/gtest.h>

#include <vector>

namespace glyphbase {
namespace {

uint64_t digest(SipHasher<2, 4> h, size_t length) {
  std::vector<uint8_t> message(length);
  for (size_t i = 0; i < length; ++i) message[i] = static_cast<uint8_t>(i);
  // Written in two uneven pieces: streaming must not change the digest.
  h.write(message.data(), length / 3);
  h.write(message.data() + length / 3, length - length / 3);
  return h.finish();
}

TEST(SipHash, ReferenceVectors) {
  // SipHash-2-4 with key 00..0f over messages 00..(n-1), from the reference
  // implementation's vectors; the same code runs with one and three rounds.
  uint64_t k0 = 0x0706050403020100, k1 = 0x0f0e0d0c0b0a0908;
  EXPECT_EQ(digest(SipHasher<2, 4>(k0, k1), 0), 0x726fdb47dd0e0e31u);
  EXPECT_EQ(digest(SipHasher<2, 4>(k0, k1), 1), 0x74f839c593dc67fdu);
  EXPECT_EQ(digest(SipHasher<2, 4>(k0, k1), 8), 0x93f5f5799a932462u);
  EXPECT_EQ(digest(SipHasher<2, 4>(k0, k1), 15), 0xa129ca6149be45e5u);

  SipHasher13 h;
  EXPECT_EQ(h.finish(), 0xd1fba762150c532cu);
  uint8_t bytes[15];
  for (int i = 0; i < 15; ++i) bytes[i] = static_cast<uint8_t>(i);
  h.write(bytes, 15);
  EXPECT_EQ(h.finish(), 0xf30eb725bb91c9eau);
}

TEST(OutlineHasher, SameCommandsSameValue) {
  auto square = [](OutlineHasher& h, float size) {
    h.move_to(0, 0);
    h.line_to(size, 0);
    h.quad_to(size, size, 0, size);
    h.curve_to(1, 2, 3, 4, 5, 6);
    h.close();
  };
  OutlineHasher a, b, c;
  square(a, 10);
  square(b, 10);
  square(c, 11);
  EXPECT_EQ(a.commands(), 5u);
  EXPECT_EQ(a.finish(), b.finish());
  EXPECT_NE(a.finish(), c.finish());

  // The stream is verb bytes and little-endian floats: a move to (1, 0) is
  // 00, 00 00 80 3f, 00 00 00 00.
  OutlineHasher move;
  move.move_to(1, 0);
  SipHasher13 expected;
  const uint8_t stream[] = {0, 0, 0, 0x80, 0x3f, 0, 0, 0, 0};
  expected.write(stream, sizeof stream);
  EXPECT_EQ(move.finish(), expected.finish());

  EXPECT_EQ(OutlineHasher().finish(), std::nullopt);
}

}  // namespace
}  // namespace glyphbase
