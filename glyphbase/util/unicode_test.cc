/*
 * Checks the character predicates, case mapping and trimming, and then the UTF-8 decoder they
 * build on. Each table row pairs an input with its full expected answer, so a row also states
 * which properties a character must lack.
 */
#include "glyphbase/util/unicode.h"

#include <gtest/gtest.h>

#include "glyphbase/util/utf8.h"

namespace glyphbase {
namespace {

TEST(UnicodeTest, Predicates) {
  struct Case {
    char32_t c;
    bool white, alpha, numeric, upper, lower;
  };
  // The less obvious rows: U+200B, the zero width space, is not White_Space; U+2163, a Roman
  // numeral, is alphabetic, numeric and upper case at once; U+00BD, a fraction, is numeric though
  // not a decimal digit.
  const Case cases[] = {
      {U' ', true, false, false, false, false},      {0x85, true, false, false, false, false},
      {0x3000, true, false, false, false, false},    {0x200B, false, false, false, false, false},
      {U'a', false, true, false, false, true},       {U'Q', false, true, false, true, false},
      {0xC9, false, true, false, true, false},       {0x4E00, false, true, false, false, false},
      {U'7', false, false, true, false, false},      {0x0663, false, false, true, false, false},
      {0x2163, false, true, true, true, false},      {0x00BD, false, false, true, false, false},
      {0x110000, false, false, false, false, false}, {U'_', false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<uint32_t>(c.c));
    EXPECT_EQ(is_white_space(c.c), c.white);
    EXPECT_EQ(is_alphabetic(c.c), c.alpha);
    EXPECT_EQ(is_numeric(c.c), c.numeric);
    EXPECT_EQ(is_alphanumeric(c.c), c.alpha || c.numeric);
    EXPECT_EQ(is_uppercase(c.c), c.upper);
    EXPECT_EQ(is_lowercase(c.c), c.lower);
  }
}

TEST(UnicodeTest, FullCaseMappingsWithoutContext) {
  struct Case {
    const char* text;
    const char* lower;
    const char* upper;
  };
  // One character may become several: "ß" gives "SS" and the ligature gives "FI". The ill-formed
  // byte FF comes out as the three bytes of U+FFFD in both directions.
  const Case cases[] = {
      {"Straße", "straße", "STRASSE"},
      {"\xC4\xB0zmir", "i\xCC\x87zmir", "\xC4\xB0ZMIR"},  // U+0130: two characters in lower case
      {"ΟΔΟΣ", "οδοσ", "ΟΔΟΣ"},                         // no final-sigma rule
      {"ﬁ", "ﬁ", "FI"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b", "A\xEF\xBF\xBD" "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(to_lower(c.text), c.lower);
    EXPECT_EQ(to_upper(c.text), c.upper);
  }
}

TEST(UnicodeTest, TrimWhiteSpace) {
  // U+3000 and U+00A0 are trimmed like ASCII blanks, while the space between the words stays.
  EXPECT_EQ(trim_white_space(" \t\xE3\x80\x80Sans Mono\xC2\xA0\n"), "Sans Mono");
  EXPECT_EQ(trim_white_space(" \xE2\x80\xA8 "), "");
  EXPECT_EQ(trim_white_space("x"), "x");
}

TEST(Utf8Test, EachMaximalIllFormedSubpartIsOneReplacement) {
  struct Case {
    std::string bytes;
    std::u32string decoded;
    bool valid;
  };
  // Some literals are split before "A", which would otherwise be read as another digit of the
  // hexadecimal escape. In the F4 90 80 80 row, 90 is above the highest second byte allowed after
  // F4, so the lead and the three stray bytes count separately.
  const Case cases[] = {
      {"A\xC3\xA9", U"A\u00E9", true},
      {"\xEF\xBF\xBD", U"\uFFFD", true},  // U+FFFD itself
      {"\xE2\x82", U"\uFFFD", false},     // truncated three-byte form: one replacement
      {"\xE2\x82" "A", U"\uFFFDA", false},
      {"\xF0\x90\x80" "A", U"\uFFFDA", false},
      {"\xC0\xAF", U"\uFFFD\uFFFD", false},    // overlong lead takes nothing with it
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", false},  // surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", false},
      {"\x80", U"\uFFFD", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    std::u32string decoded;
    // Ends because each call takes at least one byte.
    for (size_t pos = 0; pos < c.bytes.size();) decoded.push_back(next_code_point(c.bytes, pos));
    EXPECT_EQ(decoded, c.decoded);
    // Validity is checked apart from decoding, since a real U+FFFD and an ill-formed byte decode
    // alike.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  }
}

}  // namespace
}  // namespace glyphbase
