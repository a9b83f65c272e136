/*
 * Checks the conversion of big-endian UTF-16 bytes to UTF-8 against a table of well-formed and
 * broken inputs.
 */
#include "glyphbase/util/utf8.h"

#include <gtest/gtest.h>

#include <vector>

namespace glyphbase {
namespace {

TEST(Utf16be, DecodedToUtf8) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::optional<std::string> text;
  };
  // The pair D83D DE00 stands for 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A surrogate without
  // its partner refuses the whole text, even after valid characters.
  const Case cases[] = {
      {"empty", {}, ""},
      {"ASCII", {0, 'E', 0, 'x', 0, 'p'}, "Exp"},
      {"BMP", {0x00, 0xE9, 0x4E, 0x2D}, "\xC3\xA9\xE4\xB8\xAD"},
      {"surrogate pair", {0xD8, 0x3D, 0xDE, 0x00}, "\xF0\x9F\x98\x80"},
      {"trailing odd byte ignored", {0, 'a', 0}, "a"},
      {"lone high surrogate", {0xD8, 0x3D, 0, 'a'}, std::nullopt},
      {"high surrogate at the end", {0, 'a', 0xD8, 0x3D}, std::nullopt},
      {"lone low surrogate", {0xDE, 0x00}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(utf16be_to_utf8(c.bytes), c.text) << c.name;
}

}  // namespace
}  // namespace glyphbase
