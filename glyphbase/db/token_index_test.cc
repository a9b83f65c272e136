#include "glyphbase/db/token_index.h"

#include <gtest/gtest.h>

#include "glyphbase/db/sqlite.h"

namespace glyphbase {
namespace {

// Prefixes of terms, all of them per face, in any of a face's texts; faces
// with the same texts (copies) match alike.
TEST(TokenIndexTest, EveryPrefixBeginsATermOfTheFace) {
  auto db = Connection::open(":memory:");
  ASSERT_TRUE(db) << db.message();
  auto tokenizer = FtsTokenizer::open(**db);
  ASSERT_TRUE(tokenizer) << tokenizer.message();
  TokenIndex::Builder builder(std::move(*tokenizer));
  using Texts = std::vector<std::string_view>;
  const Texts faces[] = {
      {"Noto Sans", "Bold", "Noto Sans Bold", "NotoSans-Bold", "", ""},
      {"Noto Serif", "Regular", "", "NotoSerif-Regular", "Google", ""},
      {"Noto Sans", "Bold", "Noto Sans Bold", "NotoSans-Bold", "", ""},  // a copy
      {"Caf\u00e9", "Italic", "", "", "", "Sans Foundry"},
      {"", "", "", "", "", ""},
  };
  for (const Texts& texts : faces) ASSERT_TRUE(builder.add_face(texts));
  TokenIndex index = builder.finish();
  EXPECT_EQ(index.row_count(), 4u);

  struct Case {
    std::vector<std::string> prefixes;
    std::vector<uint32_t> faces;
  };
  const Case cases[] = {
      {{}, {0, 1, 2, 3, 4}},
      {{"noto"}, {0, 1, 2}},
      {{"notos"}, {0, 1, 2}},          // the PostScript names' one-word terms
      {{"notosans"}, {0, 2}},
      {{"noto", "sans"}, {0, 2}},      // both, in any texts of one face
      {{"sans", "italic"}, {3}},       // the foundry and the style
      {{"cafe"}, {3}},                 // as the tokenizer folds it
      {{"caf\u00e9"}, {}},             // terms hold no accents
      {{"Noto"}, {}},                  // nor capitals: prefixes come folded
      {{"google", "bold"}, {}},
      {{"b", "b"}, {0, 2}},
      {{"zz"}, {}},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& p : c.prefixes) name += "[" + p + "]";
    SCOPED_TRACE(name);
    EXPECT_EQ(index.match_all(c.prefixes), c.faces);
  }
}

}  // namespace
}  // namespace glyphbase
