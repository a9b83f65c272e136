/*
 * Checks that pixels pass through the PNG encoder with straight alpha, and that encoder and
 * decoder refuse unusable input. What is encoded is read back in two ways: decode_png_for_test
 * exposes header fields, chunk names and RGBA bytes, while decode_png returns a cairo surface.
 */
#include "glyphbase/render/png_writer.h"

#include <gtest/gtest.h>

#include "glyphbase/render/handles.h"
#include "glyphbase/render/png_reader.h"
#include "tests/support/png_check.h"

namespace glyphbase {
namespace {

TEST(PngWriterTest, RoundTripKeepsStraightAlphaAndOnlyTheBasicChunks) {
  CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 7, 5));
  CairoPtr cr(cairo_create(surface.get()));
  // Half-transparent orange at the left, nothing at the right.
  cairo_set_source_rgba(cr.get(), 1.0, 0.5, 0.0, 0.5);
  cairo_rectangle(cr.get(), 0, 0, 3, 5);
  cairo_fill(cr.get());

  Result<std::vector<uint8_t>> png = encode_png(surface.get());
  ASSERT_TRUE(png) << png.message();
  std::optional<DecodedPng> decoded = decode_png_for_test(*png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 7u);
  EXPECT_EQ(decoded->height, 5u);
  EXPECT_EQ(decoded->color_type, 6);
  EXPECT_EQ(decoded->bit_depth, 8);
  EXPECT_EQ(decoded->chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  // Pixel (1, 2) lies inside the 3 x 5 rectangle and (6, 2) outside it. Cairo stores the fill as
  // about R 128, G 64, A 128; dividing by alpha gives back R 255 and G near 128.
  const uint8_t* left = decoded->at(1, 2);
  EXPECT_EQ(left[0], 255);
  EXPECT_NEAR(left[1], 128, 2);  // straight, not premultiplied (which would be ~64)
  EXPECT_EQ(left[2], 0);
  EXPECT_NEAR(left[3], 128, 1);
  EXPECT_EQ(decoded->alpha(6, 2), 0);

  // Our own decoder reads it back into a premultiplied surface.
  CairoSurfacePtr back = decode_png(*png);
  ASSERT_TRUE(back);
  Rgba pixel = pixel_at(back.get(), 1, 2);
  EXPECT_NEAR(pixel.g, 128, 3);
  EXPECT_NEAR(pixel.a, 128, 1);
}

TEST(PngWriterTest, RefusesWhatIsNotAnImage) {
  CairoSurfacePtr a8(cairo_image_surface_create(CAIRO_FORMAT_A8, 4, 4));
  EXPECT_FALSE(encode_png(a8.get()));
  EXPECT_FALSE(encode_png(nullptr));
  uint8_t pixel[4] = {1, 2, 3, 4};
  EXPECT_FALSE(encode_rgba_png(pixel, 0, 1, 4));
  Result<std::vector<uint8_t>> one = encode_rgba_png(pixel, 1, 1, 4);
  ASSERT_TRUE(one);
  std::optional<DecodedPng> decoded = decode_png_for_test(*one);
  ASSERT_TRUE(decoded);
  // Straight bytes must come out exact. A detour through premultiplied alpha would lose them, as 1
  // x 4 / 255 rounds to 0.
  EXPECT_EQ(decoded->rgba, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(PngReaderTest, RefusesHugeDeclaredSizesBeforeDecoding) {
  uint8_t pixel[4] = {0, 0, 0, 255};
  std::vector<uint8_t> png = *encode_rgba_png(pixel, 1, 1, 4);
  ASSERT_TRUE(decode_png(png));
  struct Case {
    uint32_t width, height;
  };
  for (Case c : {Case{100000, 1}, Case{1, 8001}, Case{0, 1}, Case{8001, 8001}}) {
    std::vector<uint8_t> bomb = png;
    for (int i = 0; i < 4; ++i) {
      // The signature takes 8 bytes and IHDR's length and type 8 more, so width starts at byte 16
      // and height at 20, both big-endian: 100000 becomes 00 01 86 A0.
      bomb[16 + i] = static_cast<uint8_t>(c.width >> (24 - 8 * i));
      bomb[20 + i] = static_cast<uint8_t>(c.height >> (24 - 8 * i));
    }
    EXPECT_FALSE(decode_png(bomb)) << c.width << " x " << c.height;
  }
  // Truncated and damaged data.
  for (size_t cut : {size_t{0}, size_t{8}, size_t{24}, png.size() - 13}) {
    // The cuts leave nothing, the bare signature, a header ending after the height, and a file
    // without its 12-byte IEND and the last byte before it.
    std::vector<uint8_t> part(png.begin(), png.begin() + static_cast<long>(cut));
    EXPECT_FALSE(decode_png(part)) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace glyphbase
