/*
 * Checks the JSON filter reader against a table of inputs, each paired with either the filter it
 * must give or the exact error text it must give. A case starts from a default filter and edits
 * the fields its JSON sets, so a field the reader touches by mistake shows up as a difference.
 * Three smaller tests cover what the table leaves out: malformed JSON, where only the form of the
 * message is checked, very deep nesting under an ignored key, and the lookup of sort names on its
 * own.
 */
#include "glyphbase/db/filter_json.h"

#include <gtest/gtest.h>

#include <functional>

namespace glyphbase {
namespace {

// Applies `edit` to a default filter and returns it. The comparison later covers the whole filter,
// so a case also asserts that the fields it does not name kept their defaults.
Filter with(const std::function<void(Filter&)>& edit) {
  Filter f;
  edit(f);
  return f;
}

// One input with its outcome. `error` is read only when `expected` is empty, so a case that
// succeeds can leave it out.
struct Case {
  const char* json;
  std::optional<Filter> expected;  // none: an error
  const char* error = "";          // the error text, when an error is expected
};

// Compares whole error messages, not just failure, so rewording an error in the reader means
// changing the cases here.
TEST(FilterJsonTest, ReadsOrRejects) {
  const Filter defaults;
  // The numeric cases sit at the edges of their types: 65535 fits u16 and 70000 does not, 300 is
  // past the 255 of u8, and 9223372036854775808 is one more than i64 holds. 4e2 equals 400 but is
  // written as floating point, so an integer field rejects it. Null gives the default for fields
  // such as `italic` and `weight_min`, but is an error for `duplicates`, `categories`, `text` and
  // `sort`.
  const Case cases[] = {
      {"{}", defaults},
      {"[]", defaults},
      {" { } ", defaults},
      {R"({"sort":"name"})", defaults},
      {R"({"sort":"Name"})", std::nullopt,
       "unknown variant `Name`, expected one of `name`, `added`, `styles`, `glyphs`, `weight`"},
      {R"({"sort":"glyphs","descending":true})",
       with([](Filter& f) { f.sort = SortKey::kGlyphs, f.descending = true; })},
      {R"({"sort":{"added":null}})", with([](Filter& f) { f.sort = SortKey::kAdded; })},
      {R"({"sort":{"added":1}})", std::nullopt, "invalid type: integer `1`, expected unit variant"},
      {R"({"sort":{}})", std::nullopt, "invalid length 0, expected a map with a single key"},
      {R"({"sort":{"added":null,"name":null}})", std::nullopt,
       "invalid length: more than one key, expected a map with a single key"},
      {R"({"sort":{"Added":null}})", std::nullopt,
       "unknown variant `Added`, expected one of `name`, `added`, `styles`, `glyphs`, `weight`"},
      {R"({"sort":null})", std::nullopt, "invalid type: null, expected a sort name"},
      {R"({"italic":null})", defaults},
      {R"({"italic":false,"favorite":true})",
       with([](Filter& f) { f.italic = false, f.favorite = true; })},
      {R"({"italic":1})", std::nullopt, "invalid type: integer `1`, expected a boolean"},
      {R"({"duplicates":null})", std::nullopt, "invalid type: null, expected a boolean"},
      {R"({"duplicates":true})", with([](Filter& f) { f.duplicates = true; })},
      {R"({"weight_min":400})", with([](Filter& f) { f.weight_min = 400; })},
      {R"({"weight_min":null})", defaults},
      {R"({"weight_min":400.0})", std::nullopt,
       "invalid type: floating point `400.0`, expected u16"},
      {R"({"weight_min":4e2})", std::nullopt, "invalid type: floating point `4e2`, expected u16"},
      {R"({"weight_min":70000})", std::nullopt, "invalid value: integer `70000`, expected u16"},
      {R"({"weight_min":-1})", std::nullopt, "invalid value: integer `-1`, expected u16"},
      {R"({"min_glyphs":65535,"width_max":0})",
       with([](Filter& f) { f.min_glyphs = 65535, f.width_max = 0; })},
      {R"({"weight_max":"400"})", std::nullopt, "invalid type: string \"400\", expected u16"},
      {R"({"categories":[2,300]})", std::nullopt, "invalid value: integer `300`, expected u8"},
      {R"({"categories":[4,1,4]})", with([](Filter& f) {
         // The order and the repeated 4 survive: the reader neither sorts the list nor drops
         // duplicates.
         f.categories = {4, 1, 4};
       })},
      {R"({"categories":null})", std::nullopt, "invalid type: null, expected a sequence"},
      {R"({"categories":[[1]]})", std::nullopt, "invalid type: sequence, expected u8"},
      {R"({"scripts":["latin","greek"]})", with([](Filter& f) {
         f.scripts = {"latin", "greek"};
       })},
      {R"({"scripts":["latin",1]})", std::nullopt, "invalid type: integer `1`, expected a string"},
      {R"({"text":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"text":"a","text":"b"})", with([](Filter& f) { f.text = "b"; })},
      {R"({"categories":[1],"categories":[2]})", with([](Filter& f) { f.categories = {2}; })},
      {R"({"wieght_min":5})", defaults},
      {R"({"other":{"deep":[[[{"x":[1,2,{"sort":"bad"}]}]]]},"text":"t"})",
       with([](Filter& f) { f.text = "t"; })},
      {R"({"collection_id":9223372036854775807,"folder_id":-9223372036854775808})",
       with([](Filter& f) {
         // Both ends of the i64 range must be read exactly; a detour through a double would round
         // INT64_MAX.
         f.collection_id = INT64_MAX;
         f.folder_id = INT64_MIN;
       })},
      {R"({"collection_id":9223372036854775808})", std::nullopt,
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"added_since":100000000000000000000000})", std::nullopt,
       "invalid value: integer `100000000000000000000000`, expected i64"},
      {R"({"added_since":1.5})", std::nullopt, "invalid type: floating point `1.5`, expected i64"},
      {R"(["x",[1],["latin"]])", with([](Filter& f) {
         // Three elements fill the first three fields, and the sixteen that are absent keep their
         // defaults.
         f.text = "x";
         f.categories = {1};
         f.scripts = {"latin"};
       })},
      {R"(["t",[2],["greek"],100,900,3,7,true,false,null,true,false,5,6,true,10,1700000000,"weight",true])",
       with([](Filter& f) {
         // The array has 19 elements but this edit sets 18 fields: the tenth element, between
         // `variable` and `favorite`, is null and leaves its field at the default. Neighbouring
         // fields get different values where their types allow it, so that a swapped order is
         // noticed.
         f.text = "t";
         f.categories = {2};
         f.scripts = {"greek"};
         f.weight_min = 100, f.weight_max = 900, f.width_min = 3, f.width_max = 7;
         f.italic = true, f.variable = false, f.favorite = true, f.active = false;
         f.collection_id = 5, f.folder_id = 6, f.duplicates = true, f.min_glyphs = 10;
         f.added_since = 1700000000, f.sort = SortKey::kWeight, f.descending = true;
       })},
      {R"(["",[],[],null,null,null,null,null,null,null,null,null,null,null,false,null,null,"name",false,1])",
       std::nullopt, "invalid length 20, expected struct Filter with at most 19 elements"},
      {R"([null])", std::nullopt, "invalid type: null, expected a string"},
      {R"("x")", std::nullopt, "invalid type: string \"x\", expected struct Filter"},
      {"null", std::nullopt, "invalid type: null, expected struct Filter"},
      {"5", std::nullopt, "invalid type: integer `5`, expected struct Filter"},
      {"true", std::nullopt, "invalid type: boolean `true`, expected struct Filter"},
  };
  // A failed ASSERT returns from the test, so the cases after it do not run; a failed EXPECT lets
  // the loop go on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = deserialize_filter(c.json);
    if (c.expected) {
      ASSERT_TRUE(read) << read.message();
      // Compared as a bare truth value, so a failure shows the traced JSON but not which field
      // differs.
      EXPECT_TRUE(*read == *c.expected);
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.message(), c.error);
    }
  }
}

// Covers empty and truncated input, text after the value, trailing commas, a byte that is not
// UTF-8, a lone surrogate escape, and a number too large for a double.
TEST(FilterJsonTest, SyntaxErrorsAreErrors) {
  for (const char* json : {"", "{", R"({"text":)", "{} x", R"({"text":"a",})", "[1,]",
                           "{\"text\":\"\xff\"}", R"({"text":"\ud800"})", "1e400"}) {
    SCOPED_TRACE(json);
    auto read = deserialize_filter(json);
    ASSERT_FALSE(read);
    EXPECT_FALSE(read.message().empty());
    // The JSON library starts its exception texts with this bracketed tag; the reader must strip
    // it before the message reaches its caller.
    EXPECT_EQ(read.message().find("[json.exception"), std::string::npos) << read.message();
  }
}

// A reader that recursed once per level could run out of stack at 100000 levels. The `text` key
// after the nested value shows that reading resumes at the right place.
TEST(FilterJsonTest, NestingDeepInsideAnIgnoredKeyIsSkipped) {
  std::string json =
      R"({"ignored":)" + std::string(100000, '[') + std::string(100000, ']') + R"(,"text":"deep"})";
  auto read = deserialize_filter(json);
  ASSERT_TRUE(read) << read.message();
  EXPECT_EQ(read->text, "deep");
}

TEST(FilterJsonTest, SortNames) {
  EXPECT_EQ(visit_sort_key("styles"), SortKey::kStyles);
  EXPECT_EQ(visit_sort_key("weight"), SortKey::kWeight);
  // The trailing space makes this a different name, as names are matched whole and not trimmed.
  EXPECT_FALSE(visit_sort_key("weight "));
  EXPECT_EQ(describe_filter(), "struct Filter");
}

}  // namespace
}  // namespace glyphbase
