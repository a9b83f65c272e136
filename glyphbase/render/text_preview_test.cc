#include "glyphbase/render/text_preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "glyphbase/render/sample_texts.h"
#include "glyphbase/sfnt/sfnt_reader.h"
#include "tests/support/file_bytes.h"
#include "tests/support/png_check.h"
#include "tests/support/sfnt_builder.h"

namespace glyphbase {
namespace {

constexpr const char* kNotoColorEmoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<uint8_t> fixture(const std::string& path) {
  std::vector<uint8_t> bytes = read_file_bytes(std::string(VT_FIXTURE_DIR) + "/" + path);
  EXPECT_FALSE(bytes.empty()) << path;
  return bytes;
}

LineParams line_params(float size, uint32_t width, bool wrap = false, bool sample = false) {
  LineParams params;
  params.size = size;
  params.width = width;
  params.padding = 6;
  params.color = 0xFF000000;
  params.wrap = wrap;
  params.sample = sample;
  return params;
}

// The request of a list row.
LineParams list_row_params() {
  LineParams params = line_params(54, 1024, false, true);
  params.max_height = 81;
  return params;
}

// Decodes a preview's PNG with libpng and checks what every preview must be:
// its stated size, 8-bit RGBA (colour type 6), and only IHDR, IDAT and IEND.
DecodedPng round_trip(const PreviewImage& image, const std::string& label) {
  std::optional<DecodedPng> png = decode_png_for_test(image.png);
  EXPECT_TRUE(png) << label << ": libpng refuses the PNG";
  if (!png) return {};
  EXPECT_EQ(png->width, image.width) << label;
  EXPECT_EQ(png->height, image.height) << label;
  EXPECT_EQ(png->color_type, 6) << label;
  EXPECT_EQ(png->bit_depth, 8) << label;
  for (const std::string& chunk : png->chunks) {
    EXPECT_TRUE(chunk == "IHDR" || chunk == "IDAT" || chunk == "IEND") << label << ": " << chunk;
  }
  return *png;
}

// A preview that must succeed, decoded.
DecodedPng render_ok(const std::vector<uint8_t>& font, std::string_view text, const LineParams& params,
                     const std::string& label, PreviewImage* kept = nullptr) {
  RenderResult<PreviewImage> result = render_text_preview(font, 0, text, params);
  if (const RenderError* error = std::get_if<RenderError>(&result)) {
    ADD_FAILURE() << label << ": " << format_render_error(*error);
    return {};
  }
  const PreviewImage& image = std::get<PreviewImage>(result);
  if (kept) *kept = image;
  return round_trip(image, label);
}

std::vector<uint8_t> png_of(const std::vector<uint8_t>& font, std::string_view text, const LineParams& params) {
  RenderResult<PreviewImage> result = render_text_preview(font, 0, text, params);
  const PreviewImage* image = std::get_if<PreviewImage>(&result);
  EXPECT_TRUE(image) << text;
  return image ? image->png : std::vector<uint8_t>();
}

// The byte offset of table `tag` in a single-face font file.
size_t table_offset(const std::vector<uint8_t>& font, const char* tag) {
  Result<SfntFace> face = SfntFace::open(font, 0);
  EXPECT_TRUE(face);
  std::optional<ByteView> table = face->table(make_tag(tag));
  EXPECT_TRUE(table) << tag;
  return table ? static_cast<size_t>(table->span().data() - font.data()) : 0;
}

// Replaces every UTF-16BE occurrence of `from` by `to` (same length).
void replace_utf16(std::vector<uint8_t>& bytes, std::string_view from, std::string_view to) {
  std::vector<uint8_t> needle, replacement;
  for (size_t i = 0; i < from.size(); ++i) {
    needle.insert(needle.end(), {0, static_cast<uint8_t>(from[i])});
    replacement.insert(replacement.end(), {0, static_cast<uint8_t>(to[i])});
  }
  for (auto it = bytes.begin(); (it = std::search(it, bytes.end(), needle.begin(), needle.end())) != bytes.end();) {
    it = std::copy(replacement.begin(), replacement.end(), it);
  }
}

// A system font's own numbers, read from its tables, so that expectations
// hold for whichever version of the package is installed: the line's height
// from hhea (the ascender and descender FreeType reports) and advances from
// hmtx.
struct FontNumbers {
  std::vector<uint8_t> bytes;
  int units_per_em = 0, ascender = 0, descender = 0;

  explicit FontNumbers(const std::string& path) : bytes(read_file_bytes(path)) {
    EXPECT_FALSE(bytes.empty()) << path << " (scripts/install-deps installs it)";
    Result<SfntFace> face = SfntFace::open(bytes, 0);
    if (!face) {
      ADD_FAILURE() << path << ": " << face.message();
      return;
    }
    std::optional<ByteView> hhea = face->table(make_tag("hhea"));
    EXPECT_TRUE(hhea && hhea->size() >= 36) << path;
    if (!hhea) return;
    units_per_em = face->units_per_em();
    ascender = hhea->i16(4);
    descender = hhea->i16(6);
  }

  // 12 pixels of padding, then the ascender and descender at `size`, each
  // rounded up.
  uint32_t line_height(float size) const {
    return 12 + static_cast<uint32_t>(std::ceil(ascender * size / units_per_em)) +
           static_cast<uint32_t>(std::ceil(-descender * size / units_per_em));
  }

  // The sum of the advances of the code points' glyphs, in pixels at `size`.
  double advance(std::u32string_view text, float size) const {
    Result<SfntFace> face = SfntFace::open(bytes, 0);
    std::optional<ByteView> hhea = face ? face->table(make_tag("hhea")) : std::nullopt;
    std::optional<ByteView> hmtx = face ? face->table(make_tag("hmtx")) : std::nullopt;
    if (!hhea || !hmtx || units_per_em == 0) return 0;
    const uint16_t metrics = hhea->u16(34);
    double units = 0;
    for (char32_t c : text) {
      uint16_t glyph = face->glyph_index(c);
      EXPECT_NE(glyph, 0) << "U+" << std::hex << static_cast<uint32_t>(c);
      units += hmtx->u16(4 * uint64_t{std::min<uint16_t>(glyph, metrics - 1)});
    }
    return units * size / units_per_em;
  }
};

// The shaping fixtures: 1000 units per em, ascender 800, descender -200,
// capitals solid 60..440 x 0..700 with advance 500, the space 250. A line of
// capitals at size S is 12 + ceil(0.8 S) + ceil(0.2 S) pixels high.
TEST(TextPreviewTest, WrappedWordsShrinkAndBreakAtSpaces) {
  std::vector<uint8_t> latin = fixture("shaping/latin.ttf");
  struct Case {
    const char* name;
    std::string text;
    float size;
    uint32_t width;
    uint32_t expect_width;
    uint32_t expect_height;
  };
  const Case cases[] = {
      // The word runs 1004 px at 100: size 100 x 400 / 1004 x 0.97 = 38.645,
      // where it is 389 px wide and 51 high, on one line.
      {"a long word shrinks", std::string(20, 'H'), 100, 400, 389, 51},
      // 100 x 400 / 10004 x 0.97 is below 6: size 6, still too wide, one cut line.
      {"shrinking stops at 6", std::string(200, 'H'), 100, 400, 400, 19},
      // 262 px at 40: "HHHH HHHH" (172) and "HHHH" (82).
      {"breaks at spaces", "HHHH HHHH HHHH", 40, 250, 172, 2 * 52},
      {"fits: one line", "HHHH HHHH HHHH", 40, 262, 262, 52},
      {"two spaces survive in a line", "HH  HH HH", 40, 120, 102, 2 * 52},
      {"nothing to draw", "", 40, 400, 4, 52},
      {"size not a number", "HHHH HHHH", std::numeric_limits<float>::quiet_NaN(), 400, 1, 12},
  };
  for (const Case& c : cases) {
    PreviewImage image;
    DecodedPng png = render_ok(latin, c.text, line_params(c.size, c.width, true), c.name, &image);
    EXPECT_EQ(png.width, c.expect_width) << c.name;
    EXPECT_EQ(png.height, c.expect_height) << c.name;
    EXPECT_EQ(image.missing, 0u) << c.name;
    bool inked = c.text.empty() || std::isnan(c.size) ? false : true;
    EXPECT_EQ(!ink_extent(png, 0).empty(), inked) << c.name;
  }

  // The long word is never broken: one line of 38.645 px capitals, 27 px of ink.
  DecodedPng word = render_ok(latin, std::string(20, 'H'), line_params(100, 400, true), "word");
  InkExtent ink = ink_extent(word);
  EXPECT_NEAR(ink.y1 - ink.y0, 0.7 * 38.645, 1.5);
  // At size 6 the cut line fades to nothing at the right edge.
  DecodedPng cut = render_ok(latin, std::string(200, 'H'), line_params(100, 400, true), "cut");
  EXPECT_TRUE(cut.inked(0, 0, 100, cut.height));
  for (uint32_t y = 0; y < cut.height; ++y) EXPECT_LE(cut.alpha(399, y), 8) << y;

  // Second line of "HHHH HHHH HHHH": the last word from column 2, 76 px of ink.
  DecodedPng lines = render_ok(latin, "HHHH HHHH HHHH", line_params(40, 250, true), "lines");
  EXPECT_FALSE(lines.inked(0, 52, 2, 104)) << "the second line starts at the pad";
  EXPECT_TRUE(lines.inked(2, 52, 3, 104));
  EXPECT_FALSE(lines.inked(80, 52, lines.width, 104));

  // "HH  HH": the gap between the second and third capitals is two spaces
  // wide (24.8 px, one space would leave 14.8).
  DecodedPng spaced = render_ok(latin, "HH  HH HH", line_params(40, 120, true), "spaced");
  uint32_t row = 30, x = 38, gap = 0;
  while (x < spaced.width && spaced.alpha(x, row) == 0) ++x, ++gap;
  EXPECT_NEAR(gap, 24, 1.5);
}

TEST(TextPreviewTest, GlyphListWrapsBetweenAnyTwoGlyphs) {
  // An expert font shows 24 capitals of its glyph list for the default
  // pangram: 20 px each at 40, so 9 to a line of 200 px.
  std::vector<uint8_t> expert = fixture("shaping/expert_tall.ttf");
  DecodedPng png = render_ok(expert, DefaultPangram, line_params(40, 200, true, true), "glyph list");
  EXPECT_EQ(png.width, 182u);
  EXPECT_EQ(png.height, 3 * 52u);
  // The third line holds 6 glyphs.
  EXPECT_TRUE(png.inked(110, 104, 120, 156));
  EXPECT_FALSE(png.inked(125, 104, png.width, 156));
}

TEST(TextPreviewTest, TallUnwrappedLineIsDrawnOnceMoreSmaller) {
  std::vector<uint8_t> latin = fixture("shaping/latin.ttf");
  // Size 77.5: 12 + 62 + 16 = 90 px. With max_height 60 the size becomes
  // 77.5 x 48 / 78 x 0.98 = 46.74: 12 + 38 + 10 = 60 px.
  struct Case {
    const char* name;
    uint32_t max_height;
    bool wrap;
    uint32_t expect_height;
  };
  const Case cases[] = {
      {"shrunk", 60, false, 60},
      {"no limit", 0, false, 90},
      {"limit within the padding", 12, false, 90},
      {"limit above the line", 90, false, 90},
      {"wrapped lines are not shrunk", 60, true, 90},
  };
  for (const Case& c : cases) {
    LineParams params = line_params(77.5f, 2000, c.wrap);
    params.max_height = c.max_height;
    DecodedPng png = render_ok(latin, "HHH", params, c.name);
    EXPECT_EQ(png.height, c.expect_height) << c.name;
    InkExtent ink = ink_extent(png);
    float size = c.expect_height == 60 ? 46.74f : 77.5f;
    EXPECT_NEAR(ink.y1 - ink.y0, 0.7f * size, 1.5) << c.name;
  }
}

TEST(TextPreviewTest, OnlyFourByteTagsSetTheAxes) {
  // variable.ttf: at wght 900 every body and advance is 200 units wider.
  std::vector<uint8_t> variable = fixture("shaping/variable.ttf");
  struct Case {
    const char* name;
    std::vector<AxisSetting> axes;
    float ink_width;  // of "HHH" at 40
  };
  const Case cases[] = {
      {"default", {}, (2 * 500 + 440 - 60) * 0.04f},
      {"wght 900", {{"wght", 900}}, (2 * 700 + 640 - 60) * 0.04f},
      {"wght beyond the maximum", {{"wght", 2000}}, (2 * 700 + 640 - 60) * 0.04f},
      {"wght 650: half way", {{"wght", 650}}, (2 * 600 + 540 - 60) * 0.04f},
      {"wg is not a tag", {{"wg", 900}}, (2 * 500 + 440 - 60) * 0.04f},
      {"weight is not a tag", {{"weight", 900}}, (2 * 500 + 440 - 60) * 0.04f},
      {"later settings win", {{"wght", 900}, {"wght", 400}}, (2 * 500 + 440 - 60) * 0.04f},
  };
  for (const Case& c : cases) {
    LineParams params = line_params(40, 1000);
    params.axes = c.axes;
    DecodedPng png = render_ok(variable, "HHH", params, c.name);
    InkExtent ink = ink_extent(png);
    EXPECT_NEAR(ink.x1 - ink.x0, c.ink_width, 1.5) << c.name;
  }
}

TEST(TextPreviewTest, ColourFontsWithoutLettersShowTheEmojiSample) {
  const FontNumbers numbers(kNotoColorEmoji);
  const std::vector<uint8_t>& noto = numbers.bytes;
  ASSERT_FALSE(noto.empty());
  std::vector<uint8_t> colour = fixture("shaping/colour.ttf");  // COLR, maps a
  std::vector<uint8_t> latin = fixture("shaping/latin.ttf");    // no colour tables
  // colour.ttf renamed "Shaping eMoJi ".
  std::vector<uint8_t> named = colour;
  replace_utf16(named, "Colour", "eMoJi ");

  const std::string smiley = "\xE2\x98\xBA";  // U+263A
  const std::string euros = "\xE2\x82\xAC\xE2\x82\xAC";
  struct Case {
    const char* name;
    const std::vector<uint8_t>* font;
    std::string text;
    bool wrap;
    bool sample;
    bool substituted;
  };
  const Case cases[] = {
      {"no a or A: Hello", &noto, "Hello", true, false, true},
      {"U+2600..U+27BF is kept", &noto, smiley, false, false, false},
      {"the emoji sample itself", &noto, std::string(EmojiSample), false, false, true},
      {"Emoji in the name, sample", &named, "Hello", false, true, true},
      {"Emoji in the name, typed text", &named, "Hello", false, false, false},
      {"maps a, sample", &colour, "Hello", false, true, false},
      {"no letters, all missing", &colour, euros, false, false, true},
      {"no colour table", &latin, euros, false, false, false},
  };
  for (const Case& c : cases) {
    LineParams params = line_params(40, 2000, c.wrap, c.sample);
    std::vector<uint8_t> asked = png_of(*c.font, c.text, params);
    params.wrap = false;
    std::vector<uint8_t> emoji = png_of(*c.font, EmojiSample, params);
    EXPECT_EQ(asked == emoji, c.substituted) << c.name;
  }

  // The emoji sample in Debian's CBDT font at size 40: 9 bitmaps (the thumb
  // and its skin tone make one) scaled to the size, on one line.
  PreviewImage image;
  DecodedPng png = render_ok(noto, "Hello", line_params(40, 2000, true), "Noto", &image);
  EXPECT_EQ(png.height, numbers.line_height(40));
  EXPECT_EQ(image.missing, 0u);
  InkExtent ink = ink_extent(png);
  EXPECT_NEAR(ink.x1 - ink.x0, numbers.advance(U"\U0001F600\U0001F389\U0001F30F\U0001F680\u2764\U0001F44D\U0001F355\U0001F3A8\U0001F308", 40), 12);
  // Colour, not a monochrome fill: some ink is yellow, some is not.
  int yellow = 0;
  for (uint32_t x = ink.x0; x < static_cast<uint32_t>(ink.x1); ++x) {
    const uint8_t* p = png.at(x, (ink.y0 + ink.y1) / 2);
    yellow += p[3] > 200 && p[0] > 200 && p[1] > 150 && p[2] < 100;
  }
  EXPECT_GT(yellow, 10);
  EXPECT_LT(yellow, ink.x1 - ink.x0 - 100);
}

TEST(TextPreviewTest, ListRowOfOutlineFaces) {
  std::vector<std::string> paths = {kDejaVuSans};
  for (const char* name : {"fonts/vellum-test.ttf", "fonts/vellum-test-cff.otf", "fonts/vellum-test-variable.ttf",
                           "shaping/latin.ttf", "shaping/symbol.ttf", "shaping/expert_tall.ttf",
                           "colour/colr-paints.ttf", "colour/colr-layers.ttf", "colour/sbix-test.ttf"}) {
    paths.push_back(std::string(VT_FIXTURE_DIR) + "/" + name);
  }
  for (const std::string& path : paths) {
    std::vector<uint8_t> font = read_file_bytes(path);
    if (font.empty()) {
      ADD_FAILURE() << path << " cannot be read";
      continue;
    }
    DecodedPng png = render_ok(font, DefaultPangram, list_row_params(), path);
    EXPECT_LE(png.width, 1024u) << path;
    EXPECT_FALSE(ink_extent(png).empty()) << path;
  }
  // DejaVu Sans draws the pangram wider than 1024 px at 54: cut and faded,
  // as high as its ascender and descender make a line.
  const FontNumbers numbers(kDejaVuSans);
  ASSERT_GT(numbers.advance(U"The quick brown fox jumps over the lazy dog", 54), 1100);
  ASSERT_LE(numbers.line_height(54), list_row_params().max_height);
  DecodedPng dejavu = render_ok(numbers.bytes, DefaultPangram, list_row_params(), "DejaVu");
  EXPECT_EQ(dejavu.width, 1024u);
  EXPECT_EQ(dejavu.height, numbers.line_height(54));
  EXPECT_TRUE(dejavu.inked(900, 0, 960, dejavu.height));
  EXPECT_FALSE(ink_extent(dejavu, 16).x1 > 1021);
}

TEST(TextPreviewTest, ImagesBeyondTheCapAreRefusedBeforeAllocation) {
  // A crafted face: 16 units per em and an ascender of 32767 units ask for
  // about 800,000 rows at size 400, and still 12,000 after the max_height
  // shrink to size 6.
  std::vector<uint8_t> tall = fixture("shaping/latin.ttf");
  patch_u16(tall, table_offset(tall, "head") + 18, 16);
  patch_u16(tall, table_offset(tall, "hhea") + 4, 32767);
  LineParams params = line_params(400, 1024, false, true);
  for (uint32_t max_height : {0u, 81u}) {
    params.max_height = max_height;
    RenderResult<PreviewImage> result = render_text_preview(tall, 0, DefaultPangram, params);
    ASSERT_TRUE(std::holds_alternative<RenderError>(result)) << max_height;
    EXPECT_EQ(format_render_error(std::get<RenderError>(result)), "nothing to draw");
  }
  // Wider than 8,000 pixels, asked for in full.
  std::vector<uint8_t> latin = fixture("shaping/latin.ttf");
  RenderResult<PreviewImage> wide = render_text_preview(latin, 0, std::string(100, 'H'), line_params(400, 20000));
  ASSERT_TRUE(std::holds_alternative<RenderError>(wide));
  EXPECT_TRUE(std::get<RenderError>(wide).is_empty());
  // Wrapped lines that stack beyond 8,000 rows (200 lines of 52): the first
  // 153 are drawn (7,956 rows), the last of them too.
  std::string words;
  for (int i = 0; i < 200; ++i) words += "HHHH ";
  RenderResult<PreviewImage> block = render_text_preview(latin, 0, words, line_params(40, 90, true));
  ASSERT_TRUE(std::holds_alternative<PreviewImage>(block));
  DecodedPng stacked = round_trip(std::get<PreviewImage>(block), "tall block");
  EXPECT_EQ(stacked.height, 153u * 52);
  EXPECT_TRUE(stacked.inked(0, stacked.height - 52, stacked.width, stacked.height));
  // Garbage does not open.
  std::vector<uint8_t> garbage(200, 0x5A);
  RenderResult<PreviewImage> unreadable = render_text_preview(garbage, 0, "Hello", line_params(40, 400));
  ASSERT_TRUE(std::holds_alternative<RenderError>(unreadable));
  EXPECT_EQ(format_render_error(std::get<RenderError>(unreadable)), "font could not be read");
}

// Every fixture font, truncated and with flipped bytes, wrapped and not:
// an error or a sound PNG, never a crash.
TEST(TextPreviewTest, DamagedFontsGiveAnErrorOrAnImage) {
  std::vector<std::filesystem::path> fonts;
  for (const char* dir : {"fonts", "shaping", "colour"}) {
    for (const auto& entry : std::filesystem::directory_iterator(std::string(VT_FIXTURE_DIR) + "/" + dir)) {
      std::string ext = entry.path().extension().string();
      if (ext == ".ttf" || ext == ".otf" || ext == ".ttc") fonts.push_back(entry.path());
    }
  }
  ASSERT_GT(fonts.size(), 20u);
  std::mt19937 random(12);
  int images = 0, errors = 0;
  for (const std::filesystem::path& path : fonts) {
    std::vector<uint8_t> good = read_file_bytes(path.string());
    std::vector<std::vector<uint8_t>> damaged;
    for (size_t cut : {good.size() / 2, good.size() * 3 / 4, good.size() - 1}) {
      damaged.emplace_back(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    }
    for (int i = 0; i < 12; ++i) {
      std::vector<uint8_t> flipped = good;
      for (int j = 0; j < 8; ++j) flipped[random() % flipped.size()] ^= static_cast<uint8_t>(1 << (random() % 8));
      damaged.push_back(std::move(flipped));
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
      std::string label = path.filename().string() + " #" + std::to_string(i);
      for (bool wrap : {false, true}) {
        LineParams params = list_row_params();
        params.wrap = wrap;
        params.width = 300;
        RenderResult<PreviewImage> result = render_text_preview(damaged[i], 0, DefaultPangram, params);
        if (const PreviewImage* image = std::get_if<PreviewImage>(&result)) {
          round_trip(*image, label);
          ++images;
        } else {
          ++errors;
        }
      }
    }
  }
  EXPECT_GT(images, 0);
  EXPECT_GT(errors, 0);
}

}  // namespace
}  // namespace glyphbase
