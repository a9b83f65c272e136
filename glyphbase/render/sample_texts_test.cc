#include "glyphbase/render/sample_texts.h"

#include <gtest/gtest.h>

#include "glyphbase/util/utf8.h"
#include "tests/support/shaping_fonts.h"

namespace glyphbase {
namespace {

TEST(SampleTexts, TablesAsWritten) {
  struct Case {
    std::string_view text;
    size_t bytes;
  };
  const Case singles[] = {
      {DefaultPangram, 43}, {CoverageProbe, 21}, {AlphabetSample, 52}, {EmojiSample, 42}};
  for (const Case& c : singles) EXPECT_EQ(c.text.size(), c.bytes) << c.text;

  const size_t pangram_bytes[] = {36, 39, 35, 36, 37};
  for (size_t i = 0; i < AlternatePangrams.size(); ++i) {
    EXPECT_EQ(AlternatePangrams[i].size(), pangram_bytes[i]) << AlternatePangrams[i];
  }
  const size_t phrase_bytes[] = {15, 14, 39, 17, 19, 13, 13, 25, 12, 11, 12, 11, 11, 11,
                                 12, 12, 10, 12, 10, 8,  10, 15, 13, 7,  13, 9,  6};
  ASSERT_EQ(SamplePhrases.size(), std::size(phrase_bytes));
  for (size_t i = 0; i < SamplePhrases.size(); ++i) {
    EXPECT_EQ(SamplePhrases[i].size(), phrase_bytes[i]) << SamplePhrases[i];
  }
  EXPECT_EQ(ExpertNameWords[3], "bookshelf symbol");

  std::u32string emoji;
  for (size_t pos = 0; pos < EmojiSample.size();) emoji.push_back(next_code_point(EmojiSample, pos));
  EXPECT_EQ(emoji, U"\U0001F600\U0001F389\U0001F30F\U0001F680\u2764\uFE0F\U0001F44D\U0001F3FD"
                   U"\U0001F355\U0001F3A8\U0001F308");
}

TEST(PhraseSample, LinesPerFace) {
  struct Case {
    const char* font;
    bool allow_upper;
    std::string lower, upper;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      // All of ASCII: three phrases; the third still goes in after 31 bytes.
      {"latin.ttf", false, "The sun and sea, over the hills, where morning light meets a quiet river",
       "THE SUN AND SEA, OVER THE HILLS, WHERE MORNING LIGHT MEETS A QUIET RIVER",
       "The sun and sea, over the hills, where morning light meets a quiet river"},
      // Without g and w, phrases 3 to 8 are skipped; phrase 11 ends the loop.
      {"no_gw.ttf", false, "The sun and sea, over the hills, home is near",
       "THE SUN AND SEA, OVER THE HILLS, WHERE MORNING LIGHT MEETS A QUIET RIVER",
       "The sun and sea, over the hills, home is near"},
      // No comma: one blank between phrases; no capital T: stays lower case.
      {"no_gw_comma_t.ttf", false, "the sun and sea over the hills home is near",
       "GOLD IN YOUR HAND HOME IS NEAR ONE DAY SOON", "the sun and sea over the hills home is near"},
      // Capitals only: the upper line serves only when allowed.
      {"caps.ttf", false, "", "THE SUN AND SEA, OVER THE HILLS, WHERE MORNING LIGHT MEETS A QUIET RIVER",
       std::nullopt},
      {"caps.ttf", true, "", "THE SUN AND SEA, OVER THE HILLS, WHERE MORNING LIGHT MEETS A QUIET RIVER",
       "THE SUN AND SEA, OVER THE HILLS, WHERE MORNING LIGHT MEETS A QUIET RIVER"},
      // Every letter on one box: nothing renders.
      {"box.ttf", true, "", "", std::nullopt},
      // The characters pass but shaping makes a ligature without ink.
      {"ligature_hole.ttf", true, "The sun and sea, over the hills, where morning light meets a quiet river",
       "THE SUN AND SEA, OVER THE HILLS, WHERE MORNING LIGHT MEETS A QUIET RIVER", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.font) + (c.allow_upper ? " upper allowed" : ""));
    OpenedFace face = shaping_fixture(c.font);
    // The placeholders phrase_sample uses: those of the alphabet.
    PlaceholderSet p = find_placeholder_glyphs(*face, shape_text(*face, AlphabetSample));
    std::string_view separator = can_render_char(*face, p, U',') ? ", " : " ";
    EXPECT_EQ(fallback_sample_line(*face, p, separator, false), c.lower);
    EXPECT_EQ(fallback_sample_line(*face, p, separator, true), c.upper);
    EXPECT_EQ(phrase_sample(*face, {}, c.allow_upper), c.line);
  }
}

TEST(PhraseSample, PlaceholdersOfTheReplacedTextCountAsMissing) {
  // The glyphs of x, q, X and Q copy .notdef: quiet is skipped.
  OpenedFace face = shaping_fixture("notdef_xq.ttf");
  EXPECT_EQ(phrase_sample(*face, {}, false), "The sun and sea, over the hills, gold in your hand");
  // Placeholders handed in (here the glyph of t) count as missing too.
  PlaceholderSet t{face->glyph_index('t')};
  EXPECT_EQ(phrase_sample(*face, t, false), "Gold in your hand, home is near, one day soon");
}

}  // namespace
}  // namespace glyphbase
