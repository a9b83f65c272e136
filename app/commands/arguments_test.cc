/*
 * Pins down read_arguments by its exact results and refusal texts. A table of cases runs through
 * one loop, with show() turning either outcome into a string so that a single comparison covers
 * value and error alike. Two further tests cover commands without arguments and inputs of large
 * size or deep nesting.
 */
#include "app/commands/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glyphbase/util/json_writer.h"

namespace vellumtide {
namespace {

using K = ArgKind;

// A compact rendering of what was read, or "error <text>".
std::string show(const glyphbase::Result<Arguments>& read, const std::vector<ArgSpec>& specs) {
  // Only a successful read may be opened by the accessors below, so a refusal is rendered first.
  if (!read) return "error " + read.message();
  std::string out;
  for (size_t i = 0; i < specs.size(); ++i) {
    if (i > 0) out += " ";
    // Each kind is read through its own accessor, so a value stored under the wrong alternative
    // throws here instead of printing something plausible. A new ArgKind needs a branch of its
    // own, or it would add nothing to the output.
    switch (specs[i].kind) {
      case K::kInteger:
        out += std::to_string(read->integer(i));
        break;
      case K::kText: {
        std::string quoted;
        glyphbase::append_json_string(quoted, read->text(i));
        out += quoted;
        break;
      }
      case K::kBoolean:
        out += read->boolean(i) ? "true" : "false";
        break;
      case K::kIntegerList:
        out += "[";
        // The semicolon follows each element, so [3,-1] shows as [3;-1;] and a list holding one
        // empty text, [;], differs from an empty list, [].
        for (int64_t n : read->integers(i)) out += std::to_string(n) + ";";
        out += "]";
        break;
      case K::kTextList:
        out += "[";
        for (const auto& t : read->texts(i)) out += t + ";";
        out += "]";
        break;
      case K::kOptionalText:
        // The marker keeps an absent value apart from an empty string, which prints as nothing.
        out += read->optional_text(i).value_or("<none>");
        break;
      case K::kFilter:
        // Only the filter's text field is shown. That is enough to see that the member's own JSON
        // reached the filter reader; its other fields appear in this table only through refusals.
        out += "filter:" + read->filter(i).text;
        break;
    }
  }
  return out;
}

// One row: the declared arguments, the raw JSON text, and what show() must return for them.
struct ReadCase {
  std::vector<ArgSpec> specs;
  std::string args;
  std::string expected;
};

// Expected texts are compared whole, so a change in the wording of a message, including the JSON
// library's syntax errors and their column numbers, fails a row here.
TEST(ReadArgumentsTest, EachKindAcceptsAndRefusesAsDeclared) {
  // Shared by the rows that use the `id` spec. Rows with another key spell out the full text,
  // because the key is part of it.
  const std::string pre = "error invalid args `id` for command `cmd`: ";
  const std::vector<ArgSpec> id = {{"id", K::kInteger}};
  const std::vector<ReadCase> cases = {
      // Integers: the signed 64-bit range, no fraction, exponent or null.
      {id, R"({"id":5})", "5"},
      {id, R"({"id":-9223372036854775808})", "-9223372036854775808"},
      {id, R"({"id":9223372036854775807})", "9223372036854775807"},
      {id, R"({"id":9223372036854775808})",
       pre + "invalid value: integer `9223372036854775808`, expected i64"},
      {id, R"({"id":-9223372036854775809})",
       pre + "invalid value: integer `-9223372036854775809`, expected i64"},
      {id, R"({"id":"5"})", pre + "invalid type: string \"5\", expected i64"},
      {id, R"({"id":5.0})", pre + "invalid type: floating point `5.0`, expected i64"},
      {id, R"({"id":5e0})", pre + "invalid type: floating point `5e0`, expected i64"},
      {id, R"({"id":null})", pre + "invalid type: null, expected i64"},
      {id, R"({"id":true})", pre + "invalid type: boolean `true`, expected i64"},
      {id, R"({"id":[5]})", pre + "invalid type: sequence, expected i64"},
      {id, R"({})", pre + "command cmd missing required key id"},
      {id, R"({"Id":5})", pre + "command cmd missing required key id"},
      // Extra members are ignored; a repeated key keeps the later value; an
      // escaped key names the same member.
      {id, R"({"x":"y","id":7,"z":[1,{"a":"}"}]})", "7"},
      {id, R"({"id":1,"id":2})", "2"},
      {id, R"({"\u0069d":3})", "3"},
      {id, "\xEF\xBB\xBF {\"id\":4}", "4"},
      // Not one JSON object.
      {id, R"([5])", pre + "invalid type: sequence, expected a map"},
      {id, R"({"id":)",
       pre + "parse error at line 1, column 7: syntax error while parsing value - unexpected "
             "end of input; expected '[', '{', or a literal"},
      {id, "{\"id\":\"\xff\"}",
       pre + "parse error at line 1, column 8: syntax error while parsing value - invalid "
             "string: ill-formed UTF-8 byte; last read: '\"\xff'"},
      // Texts keep NUL and non-ASCII characters; other kinds are refused.
      {{{"t", K::kText}}, R"({"t":"a\u0000b é"})", "\"a\\u0000b é\""},
      {{{"t", K::kText}},
       R"({"t":null})",
       "error invalid args `t` for command `cmd`: invalid type: null, expected a string"},
      {{{"b", K::kBoolean}},
       R"({"b":1})",
       "error invalid args `b` for command `cmd`: invalid type: integer `1`, expected a boolean"},
      // Lists: [] accepted, every element checked.
      {{{"ids", K::kIntegerList}}, R"({"ids":[]})", "[]"},
      {{{"ids", K::kIntegerList}}, R"({"ids":[3,-1]})", "[3;-1;]"},
      {{{"ids", K::kIntegerList}},
       R"({"ids":[3,"4"]})",
       "error invalid args `ids` for command `cmd`: invalid type: string \"4\", expected i64"},
      {{{"ids", K::kIntegerList}},
       R"({"ids":[1.5]})",
       "error invalid args `ids` for command `cmd`: invalid type: floating point `1.5`, "
       "expected i64"},
      {{{"ids", K::kIntegerList}},
       R"({"ids":5})",
       "error invalid args `ids` for command `cmd`: invalid type: integer `5`, expected a "
       "sequence"},
      {{{"p", K::kTextList}}, R"({"p":["a","b"]})", "[a;b;]"},
      {{{"p", K::kTextList}},
       R"({"p":["a",null]})",
       "error invalid args `p` for command `cmd`: invalid type: null, expected a string"},
      // Optional text: absent and null are none.
      {{{"c", K::kOptionalText}}, R"({})", "<none>"},
      {{{"c", K::kOptionalText}}, R"({"c":null})", "<none>"},
      {{{"c", K::kOptionalText}}, R"({"c":""})", ""},
      {{{"c", K::kOptionalText}},
       R"({"c":7})",
       "error invalid args `c` for command `cmd`: invalid type: integer `7`, expected a string"},
      // The filter reader gets the member's own text.
      {{{"f", K::kFilter}}, R"({"f":{"text":"Ga"}})", "filter:Ga"},
      {{{"f", K::kFilter}}, R"({"f":["Gb"]})", "filter:Gb"},
      {{{"f", K::kFilter}},
       R"({"f":{"sort":"Name"}})",
       "error invalid args `f` for command `cmd`: unknown variant `Name`, expected one of "
       "`name`, `added`, `styles`, `glyphs`, `weight`"},
      {{{"f", K::kFilter}},
       R"({"f":{"weight_min":400.0}})",
       "error invalid args `f` for command `cmd`: invalid type: floating point `400.0`, "
       "expected u16"},
      // In table order, the first failure wins.
      {{{"a", K::kInteger}, {"b", K::kBoolean}},
       R"({"b":"x","a":"y"})",
       "error invalid args `a` for command `cmd`: invalid type: string \"y\", expected i64"},
      {{{"a", K::kInteger}, {"b", K::kBoolean}},
       R"({"b":"x","a":1})",
       "error invalid args `b` for command `cmd`: invalid type: string \"x\", expected a "
       "boolean"},
      {{{"a", K::kInteger}, {"b", K::kBoolean}}, R"({"b":false,"a":1})", "1 false"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // The same specs go to the reader and to show(), since the values can only be interpreted in
    // the order they were declared.
    const ReadCase& c = cases[i];
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the index and the
    // input identify the row that failed.
    EXPECT_EQ(show(read_arguments("cmd", c.specs, c.args), c.specs), c.expected)
        << "case " << i << ": " << c.args;
  }
}

TEST(ReadArgumentsTest, NoArgumentsReadsNothing) {
  // A command without arguments runs whatever its arguments text holds.
  for (const char* args : {"{}", "[]", "nonsense", ""}) {
    // The four texts are an empty object, a JSON value of another type, a syntax error and no text
    // at all. With one declared argument the last three would be refused.
    EXPECT_TRUE(read_arguments("cmd", {}, args)) << args;
  }
}

TEST(ReadArgumentsTest, LargeInputs) {
  std::string ids = R"({"ids":[)";
  // The comma goes before each number except the first, as JSON allows no trailing one: [0,1,2 and
  // so on up to 199999].
  for (int i = 0; i < 200000; ++i) ids += (i ? "," : "") + std::to_string(i);
  ids += "]}";
  std::vector<ArgSpec> list = {{"ids", K::kIntegerList}};
  auto read = read_arguments("cmd", list, ids);
  // ASSERT ends the test on a refusal, so the dereference that follows is reached only with a
  // value in hand.
  ASSERT_TRUE(read) << read.message();
  EXPECT_EQ(read->integers(0).size(), 200000u);

  // 1 << 20 is 1,048,576 characters in one string literal.
  std::string big(1 << 20, 'a');
  std::vector<ArgSpec> text = {{"t", K::kText}};
  // The JSON text is a temporary that is gone after this statement, so the comparison below also
  // relies on the result owning its string instead of pointing into the input.
  read = read_arguments("cmd", text, R"({"t":")" + big + R"("})");
  ASSERT_TRUE(read) << read.message();
  EXPECT_EQ(read->text(0), big);

  // Deep nesting in an ignored member is only skipped.
  std::string deep = R"({"x":)" + std::string(5000, '[') + std::string(5000, ']') + R"(,"t":"k"})";
  // The 5,000 nested arrays sit before the wanted key, so the scan must find their exact end to
  // reach "t" at all.
  read = read_arguments("cmd", text, deep);
  ASSERT_TRUE(read) << read.message();
  EXPECT_EQ(read->text(0), "k");
}

}  // namespace
}  // namespace vellumtide
