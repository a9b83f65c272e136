// Wrapped previews taller than the 8,000-pixel cap: the type tester's text
// at size 200 on a display of ratio 2 (size 400) stacks beyond it after a
// few words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glyphbase/render/png_reader.h"
#include "glyphbase/render/text_preview.h"
#include "tests/support/file_bytes.h"
#include "tests/support/png_check.h"

namespace glyphbase {
namespace {

constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

DecodedPng render_words(const std::vector<uint8_t>& font, int words, uint32_t width) {
  std::string text;
  for (int i = 0; i < words; ++i) text += i == 0 ? "Hamburg" : " Hamburg";
  LineParams params;
  params.size = 400;
  params.width = width;
  params.padding = 6;
  params.color = 0xFF000000;
  params.wrap = true;
  RenderResult<PreviewImage> result = render_text_preview(font, 0, text, params);
  EXPECT_TRUE(std::holds_alternative<PreviewImage>(result)) << words << " words";
  if (!std::holds_alternative<PreviewImage>(result)) return {};
  std::optional<DecodedPng> png = decode_png_for_test(std::get<PreviewImage>(result).png);
  EXPECT_TRUE(png);
  return png.value_or(DecodedPng{});
}

// The block of a text too tall for the cap is the block of its first words
// that fill the lines that fit: the same pixels, cut only between lines. At
// width 1400 each word takes a line of its own (the word shrink brings it
// just under the width).
TEST(TextBlockTest, TallWrappedTextKeepsTheLinesThatFit) {
  std::vector<uint8_t> font = read_file_bytes(kDejaVuSans);
  ASSERT_FALSE(font.empty()) << kDejaVuSans;
  const uint32_t line = render_words(font, 1, 1400).height;
  ASSERT_GT(line, 0u);
  const int fitting = static_cast<int>(kMaxImageSide / line);
  ASSERT_LT(fitting, 27);
  DecodedPng all = render_words(font, 27, 1400);
  DecodedPng first = render_words(font, fitting, 1400);
  EXPECT_EQ(first.height, fitting * line);
  EXPECT_EQ(all.height, first.height);
  EXPECT_EQ(all.width, first.width);
  EXPECT_TRUE(all.rgba == first.rgba);
}

}  // namespace
}  // namespace glyphbase
