/*
 * Checks the generated SQL, the match expressions and the bound values against literal
 * expectations, without opening a database. Most tests walk a table of inputs, each run under a
 * trace that identifies the failing row. SQL is compared character by character, so a change of
 * spacing, term order or wording in the builders needs the same change here.
 */
#include "glyphbase/db/search.h"

#include <gtest/gtest.h>

#include <functional>

namespace glyphbase {
namespace {

// Lets a table row build its filter inline: the edit runs at once on a default Filter, so a row
// states only what differs from the defaults.
Filter with(const std::function<void(Filter&)>& edit) {
  Filter f;
  edit(f);
  return f;
}

// Makes value lists readable in failure output, for example "int 7; ". Nulls, reals and blobs
// print nothing, so equal descriptions alone do not prove equal lists.
std::string describe(const std::vector<SqlValue>& values) {
  std::string out;
  for (const SqlValue& v : values) {
    if (const auto* i = std::get_if<int64_t>(&v)) out += "int " + std::to_string(*i) + "; ";
    if (const auto* s = std::get_if<std::string>(&v)) out += "text " + *s + "; ";
  }
  return out;
}

// These conditions repeat the literals in build_where and must change together with them.
const char* const kMatch = "faces.id IN (SELECT rowid FROM faces_fts WHERE faces_fts MATCH ?)";
const char* const kCollection =
    "faces.id IN (SELECT face_id FROM collection_faces WHERE collection_id = ?)";
const char* const kFolder = "faces.file_id IN (SELECT id FROM files WHERE folder_id = ?)";

TEST(BuildWhereTest, TextAndValues) {
  struct Case {
    const char* name;
    Filter filter;
    std::string sql;
    std::vector<SqlValue> params;
  };
  const Case cases[] = {
      {"default", Filter{}, "1=1", {}},
      {"example",
       with([](Filter& f) {
         f.text = "Gara mond";
         f.categories = {1, 4};
         // An explicit false has to appear as "= 0", unlike a flag left unset.
         f.italic = false;
         f.favorite = true;
         f.folder_id = 7;
       }),
       std::string("1=1 AND ") + kMatch +
           " AND faces.category IN (1,4) AND faces.italic = 0 AND faces.favorite = 1 AND " +
           kFolder,
       {std::string("\"Gara\"* \"mond\"*"), int64_t{7}}},
      {"every field in order",
       with([](Filter& f) {
         f.text = "x";
         // Categories keep their order and repeats; nothing sorts or merges them.
         f.categories = {9, 3, 3};
         // The expected mask 17 is 1 + 16, the bits of latin and cyrillic. The unknown key adds
         // nothing and "Latin" sets no further bit.
         f.scripts = {"latin", "nope", "cyrillic", "Latin"};
         // Crossed weight limits are written out as given, and a width minimum of 0 still counts
         // as set.
         f.weight_min = 500, f.weight_max = 300, f.width_min = 0, f.width_max = 65535;
         f.min_glyphs = 10;
         f.italic = true, f.variable = false, f.color = true, f.favorite = false, f.active = true;
         // Negative and extreme ids show that a filter is switched on by the presence of a value,
         // not by its sign or size.
         f.collection_id = -1, f.folder_id = INT64_MIN, f.duplicates = true;
         f.added_since = INT64_MAX;
       }),
       std::string("1=1 AND ") + kMatch +
           " AND faces.category IN (9,3,3) AND (faces.scripts & 17) = 17"
           " AND faces.weight >= 500 AND faces.weight <= 300 AND faces.width >= 0"
           " AND faces.width <= 65535 AND faces.glyphs >= 10 AND faces.italic = 1"
           " AND faces.variable = 0 AND faces.color = 1 AND faces.favorite = 0"
           " AND faces.active = 1 AND " +
           kCollection + " AND " + kFolder + " AND faces.dup = 1 AND faces.added_at >= ?",
       {std::string("\"x\"*"), int64_t{-1}, INT64_MIN, INT64_MAX}},
      {"no token, unknown scripts, duplicates false",
       with([](Filter& f) {
         // Only separators, so no match term is expected.
         f.text = " -- \" ";
         // The trailing blank keeps "latin " from being recognised, which leaves the mask at 0 and
         // drops the script term.
         f.scripts = {"bogus", "latin "};
         f.duplicates = false;
       }),
       "1=1",
       {}},
      {"the highest script bit",
       with([](Filter& f) { f.scripts = {"odia"}; }),
       "1=1 AND (faces.scripts & 8388608) = 8388608",
       {}},
      {"collection and time with text",
       with([](Filter& f) {
         // Fields are set in the reverse of their SQL order; the expected values still come as
         // text, collection, time.
         f.added_since = 1700000000;
         f.collection_id = 3;
         f.text = "serif";
       }),
       std::string("1=1 AND ") + kMatch + " AND " + kCollection + " AND faces.added_at >= ?",
       {std::string("\"serif\"*"), int64_t{3}, int64_t{1700000000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WhereClause where = build_where(c.filter);
    EXPECT_EQ(where.sql, c.sql);
    EXPECT_EQ(describe(where.params), describe(c.params));
    // Compares the variants themselves, including which alternative each holds, and so covers what
    // describe leaves out.
    EXPECT_TRUE(where.params == c.params);
  }
}

TEST(BuildWhereTest, MatchExpression) {
  // Operator words such as AND and NEAR must come out as ordinary quoted terms, while quotes,
  // colons and parentheses only split. The stray byte is written in octal because an octal escape
  // stops after three digits, whereas a hex escape would swallow the "cd" behind it.
  const std::pair<const char*, const char*> cases[] = {
      {"Gara mond", R"("Gara"* "mond"*)"},
      {" -  --\t", ""},
      {"", ""},
      {"AND", R"("AND"*)"},
      {"a\"b", R"("a"* "b"*)"},
      {"family:foo NEAR(x y) -z ^a * OR", R"("family"* "foo"* "NEAR"* "x"* "y"* "z"* "a"* "OR"*)"},
      {"e\xcc\x81t", R"("e"* "t"*)"},               // combining acute is not alphabetic
      {"\u00c9b\u00e8ne", "\"\u00c9b\u00e8ne\"*"},  // letters above U+007F
      {"\xef\xbc\x91\xef\xbc\x92 \xe2\x85\xab \xc2\xbd",
       "\"\xef\xbc\x91\xef\xbc\x92\"* \"\xe2\x85\xab\"* \"\xc2\xbd\"*"},
      {"ab\377cd", R"("ab"* "cd"*)"},                                 // ill-formed byte
      {"x\xed\xa0\x80y", R"("x"* "y"*)"},                             // encoded surrogate
      {"\xe0\xb8\x81\xe0\xb8\xb1", "\"\xe0\xb8\x81\xe0\xb8\xb1\"*"},  // Thai letter and vowel sign
      {"50%_\\x", R"("50"* "x"*)"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(build_fts_match(text), expected);
  }
}

TEST(BuildWhereTest, TokenIterator) {
  SearchTokenIterator it{"  one, two  "};
  EXPECT_EQ(next_search_token(it), "\"one\"*");
  EXPECT_EQ(next_search_token(it), "\"two\"*");
  EXPECT_EQ(next_search_token(it), std::nullopt);
  // Asking again after the end must give none again: the position stays at the end of the text.
  EXPECT_EQ(next_search_token(it), std::nullopt);
}

TEST(BuildWhereTest, RelevancePrefix) {
  const std::string face_sql =
      "\nCASE WHEN faces.family = ? COLLATE NOCASE THEN 0 WHEN faces.family LIKE ? ESCAPE '\\' "
      "THEN 1 ELSE 2 END, ";
  struct Case {
    const char* name;
    Filter filter;
    // The empty list doubles as the marker for rows that expect neither SQL nor values.
    std::vector<SqlValue> params;  // empty: no prefix
  };
  // The byte escapes are a no-break space (C2 A0) and an ideographic space (E3 80 80), which
  // trimming only ASCII blanks would leave in place. In the row with LIKE characters the first
  // value stays unescaped, because it is compared with = and not with LIKE.
  const Case cases[] = {
      {"no text", Filter{}, {}},
      {"white space only", with([](Filter& f) { f.text = " \t\xe3\x80\x80 "; }), {}},
      {"punctuation still ranks",
       with([](Filter& f) { f.text = "-"; }),
       {std::string("-"), std::string("-%")}},
      {"trimmed of Unicode white space",
       with([](Filter& f) { f.text = "\xc2\xa0 Gar \xe3\x80\x80"; }),
       {std::string("Gar"), std::string("Gar%")}},
      {"LIKE characters escaped",
       with([](Filter& f) { f.text = "50%_\\x"; }),
       {std::string("50%_\\x"), std::string("50\\%\\_\\\\x%")}},
      {"sorted by styles", with([](Filter& f) { f.text = "x", f.sort = SortKey::kStyles; }), {}},
      {"sorted by added", with([](Filter& f) { f.text = "x", f.sort = SortKey::kAdded; }), {}},
      {"descending keeps the prefix",
       with([](Filter& f) { f.text = "x", f.descending = true; }),
       {std::string("x"), std::string("x%")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RelevanceOrder order = build_relevance_order(c.filter, "faces.family");
    if (c.params.empty()) {
      EXPECT_EQ(order.sql, "");
      EXPECT_TRUE(order.params.empty());
    } else {
      EXPECT_EQ(order.sql, face_sql);
      EXPECT_EQ(describe(order.params), describe(c.params));
    }
  }
  // The sort is left untouched, so this also relies on a default Filter sorting by name. The other
  // column name must appear in both comparisons.
  Filter f;
  f.text = "x";
  EXPECT_EQ(build_relevance_order(f, "family").sql,
            "\nCASE WHEN family = ? COLLATE NOCASE THEN 0 WHEN family LIKE ? ESCAPE '\\' THEN 1 "
            "ELSE 2 END, ");
}

}  // namespace
}  // namespace glyphbase
