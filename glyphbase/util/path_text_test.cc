#include "glyphbase/util/path_text.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace glyphbase {
namespace {

using namespace std::string_literals;

TEST(PathTextTest, EscapesOnlyIllFormedBytes) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"/f/café.ttf", "/f/café.ttf"},
      {"/f/caf\xE9.ttf", "/f/caf\xEF\xBF\xBD\0E9.ttf"s},
      {"/f/caf\xE8.ttf", "/f/caf\xEF\xBF\xBD\0E8.ttf"s},
      // A truncated sequence escapes each of its bytes.
      {"/f/\xE2\x82.ttf", "/f/\xEF\xBF\xBD\0E2\xEF\xBF\xBD\0" "82.ttf"s},
      // A real U+FFFD in a name stays one character.
      {"/f/\xEF\xBF\xBD\xFF", "/f/\xEF\xBF\xBD\xEF\xBF\xBD\0FF"s},
      {"\xC0\xAF", "\xEF\xBF\xBD\0C0\xEF\xBF\xBD\0AF"s},  // an overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\0ED\xEF\xBF\xBD\0A0\xEF\xBF\xBD\0" "80"s},  // a surrogate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_to_text(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(text_to_path(c.text), c.bytes) << c.bytes;
  }
}

TEST(PathTextTest, RefusesTextsThatNoPathHas) {
  const std::string texts[] = {
      "a\0b"s,                              // a bare NUL
      "\xEF\xBF\xBD\0e9"s,                   // lower-case digits
      "\xEF\xBF\xBD\0E"s,                    // one digit
      "\xEF\xBF\xBD\0" "41"s,                // "A" is not ill-formed
      "\xEF\xBF\xBD\0C3\xEF\xBF\xBD\0A9"s,   // together they form a valid "é"
  };
  for (const auto& text : texts) EXPECT_FALSE(text_to_path(text)) << testing::PrintToString(text);
}

TEST(PathTextTest, RandomPathsRoundTripAndNeverCollide) {
  std::mt19937 random(19);
  std::set<std::string> texts;
  std::set<std::string> paths;
  for (int i = 0; i < 20000; ++i) {
    std::string bytes = "/";
    int length = static_cast<int>(random() % 6);
    // Few distinct bytes, so that collisions would show.
    const char alphabet[] = {'a', '\xE9', '\xC3', '\xA9', '\xEF', '\xBF', '\xBD', '\x80'};
    for (int j = 0; j < length; ++j) bytes += alphabet[random() % sizeof alphabet];
    if (!paths.insert(bytes).second) continue;
    std::string text = path_to_text(bytes);
    ASSERT_EQ(text_to_path(text), bytes) << testing::PrintToString(bytes);
    ASSERT_TRUE(texts.insert(text).second) << testing::PrintToString(bytes);
  }
}

}  // namespace
}  // namespace glyphbase
