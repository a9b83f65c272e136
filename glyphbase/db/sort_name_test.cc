/*
 * Checks the key computation directly against a table of names, and then through SQL for the kinds
 * of value the function answers with an empty text. The direct cases follow the choices in key_of:
 * word splitting, leading digits and symbols, folding, and characters that stay as they are.
 */
#include "glyphbase/db/sort_name.h"

#include <gtest/gtest.h>

#include "glyphbase/db/library.h"

namespace glyphbase {
namespace {

struct SortCase {
  const char* name;
  const char* key;
};

TEST(SortNameTest, Keys) {
  const SortCase cases[] = {
      {"Alder Neue", "alder neue"},
      {"  Birch   Moda ", "birch moda"},
      {"Birch\t\u3000Moda", "birch moda"},  // any White_Space separates words
      {"1942 Report", "report"},
      {"3D Sans", "d sans"},
      {"21st Century", "st century"},
      {"(Bold) Face", "bold) face"},
      {"A2Z Mono", "a2z mono"},
      {"1a2 Grotesk", "grotesk"},
      {"9a9 9", "a9 9"},
      {"123", ""},
      {"12 34", ""},
      {"", ""},
      {"   ", ""},
      {"Straße", "strasse"},
      {"Æther", "aether"},
      {"Œuvre", "oeuvre"},
      {"Þorn", "thorn"},
      {"Łódź", "lodz"},
      {"Éclat", "eclat"},
      {"İzmir", "i\u0307zmir"},
      {"ŵ ħ ÷", "ŵ ħ ÷"},
      {"ªbc", "ªbc"},  // U+00AA is a letter and stays as it is
      {"ΣΟΦΙΑ", "σοφια"},  // root locale: no final-sigma context for one character
      {"#1 !Hello", "hello"},
  };
  for (const auto& c : cases) {
    // The name is printed because several cases share the empty key.
    EXPECT_EQ(compute_sort_name(c.name), c.key) << "name: '" << c.name << "'";
  }
}

TEST(SortNameTest, SqlFunctionTakesOnlyValidText) {
  // The test registers nothing itself: it relies on the opened library database to know sort_name.
  auto db = open_library_db(":memory:");
  ASSERT_TRUE(db) << db.message();
  struct SqlCase {
    const char* expression;
    const char* key;
  };
  const SqlCase cases[] = {
      {"sort_name('Éclat')", "eclat"},
      {"sort_name(NULL)", ""},
      {"sort_name(42)", ""},
      {"sort_name(4.5)", ""},
      {"sort_name(x'414243')", ""},
      {"sort_name(CAST(x'41ff42' AS TEXT))", ""},  // not valid UTF-8
      {"sort_name(CAST(x'eda080' AS TEXT))", ""},  // encoded surrogate
  };
  for (const auto& c : cases) {
    auto stmt = (*db)->prepare(std::string("SELECT ") + c.expression);
    ASSERT_TRUE(stmt) << stmt.message();
    auto row = stmt->step();
    ASSERT_TRUE(row && *row) << c.expression;
    // column_text also gives an empty string for NULL, so the type is checked separately to tell
    // an empty text from NULL.
    EXPECT_EQ(stmt->column_type(0), SQLITE_TEXT) << c.expression;
    EXPECT_EQ(stmt->column_text(0), c.key) << c.expression;
  }
}

}  // namespace
}  // namespace glyphbase
