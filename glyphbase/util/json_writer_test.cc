/*
 * Compares float texts and one nested document with the exact expected output.
 */
#include "glyphbase/util/json_writer.h"

#include <gtest/gtest.h>

#include <limits>

namespace glyphbase {
namespace {

// Neighbours of the layout limits are included: 1e12 and 0.000001 stay plain, 1.5e13 and 1e-7 take
// an exponent.
TEST(JsonWriterTest, Float32Texts) {
  struct Case {
    float number;
    const char* text;
  };
  const Case cases[] = {
      {100.0f, "100.0"},   {400.0f, "400.0"},     {0.5f, "0.5"},         {0.1f, "0.1"},
      {-12.5f, "-12.5"},   {0.000001f, "0.000001"}, {1e12f, "1000000000000.0"},
      {1e-7f, "1e-7"},     {1.5e13f, "1.5e+13"},  {1e20f, "1e+20"},      {0.0f, "0.0"},
      {-0.0f, "-0.0"},     {3.4028235e38f, "3.4028235e+38"}, {1.4e-45f, "1e-45"},
      {123456.7f, "123456.7"}, {0.00012345f, "0.00012345"},
      {std::numeric_limits<float>::infinity(), "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_float32(c.number), c.text) << c.text;
}

TEST(JsonWriterTest, NestedObjectsKeepKeyOrderAndEscape) {
  JsonWriter w;
  w.begin_object().key("z").value(int64_t{1}).key("a").begin_array();
  // The literal needs the const char* overload; without it the pointer would convert to bool. The
  // empty object after null also shows that a closed container leaves no stray comma.
  w.value("q\"\\\n\x01").value(true).null().begin_object().end_object();
  w.end_array().key("bad").value(std::string_view("\xff" "x")).end_object();
  EXPECT_EQ(w.str(), "{\"z\":1,\"a\":[\"q\\\"\\\\\\n\\u0001\",true,null,{}],\"bad\":\"\xEF\xBF\xBDx\"}");
}

}  // namespace
}  // namespace glyphbase
