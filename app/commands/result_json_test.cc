/*
 * Compares whole replies with hand-written text character by character, so key order, spacing,
 * escaping and number form are all part of what is checked. Records are filled in memory, passed
 * to one of the *_json functions, and the returned string is matched. A JSON parser serves as a
 * second opinion where text equality is not enough or the expected list comes from a table. The
 * tests share no state and can run in any order.
 */
#include "app/commands/result_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "glyphbase/model/script_table.h"

namespace vellumtide {
namespace {

using glyphbase::FaceRow;

// The family holds a quote and a backslash, which must come out escaped, and non-ASCII letters,
// which must pass through unchanged. The variable and active fields are left unset and are
// expected as false.
FaceRow sample_row() {
  FaceRow row;
  row.id = 12;
  row.family = "Gar\"amond\\ Ünï";
  row.style = "Bold";
  row.full_name = "Garamond Bold";
  row.postscript = "Garamond-Bold";
  row.weight = 700;
  row.width = 5;
  row.italic = true;
  row.favorite = true;
  row.category = 1;
  row.primary_script = 255;
  row.glyphs = 65535;
  row.path = "/f/g.ttf";
  return row;
}

TEST(ResultJsonTest, FacePageKeysInOrderAndEscaped) {
  // The total is passed through, not counted from the rows: one row here still reports 1000.
  glyphbase::FacePage page{1000, 990, {sample_row()}};
  EXPECT_EQ(
      face_page_json(page),
      R"({"total":1000,"offset":990,"rows":[{"id":12,"family":"Gar\"amond\\ Ünï",)"
      R"("style":"Bold","full_name":"Garamond Bold","postscript":"Garamond-Bold",)"
      R"("weight":700,"width":5,"italic":true,"variable":false,"active":false,)"
      R"("favorite":true,"category":1,"primary_script":255,"glyphs":65535,"path":"/f/g.ttf"}]})");
  // Past the end: no rows, the true total.
  EXPECT_EQ(face_page_json({3, 50, {}}), R"({"total":3,"offset":50,"rows":[]})");
}

TEST(ResultJsonTest, FamilyPage) {
  // Braces fill the fields in declared order, so a field inserted into FamilyRow shifts these
  // values. Unlike in a face row, active and favorite are numbers here.
  glyphbase::FamilyRow row{"Inter", 18, 4, "Regular", true, 2, 1, 2, 0};
  EXPECT_EQ(family_page_json({1, 0, {row}}),
            R"({"total":1,"offset":0,"rows":[{"family":"Inter","styles":18,"face_id":4,)"
            R"("style":"Regular","variable":true,"active":2,"favorite":1,"category":2,)"
            R"("primary_script":0}]})");
}

TEST(ResultJsonTest, FaceDetailWithNonFiniteAxis) {
  glyphbase::FaceDetail detail;
  detail.id = 3;
  detail.path = "/f/v.ttf";
  // Too large for 32 bits, whose unsigned limit is 4294967295.
  detail.size = 5000000000;
  detail.info.face_index = 2;
  detail.info.family = "V";
  detail.info.style = "R";
  detail.info.variable = true;
  // Whole values keep a decimal part (100 gives 100.0). Widened to double, 0.1f would print as
  // 0.10000000149011612; the float's shortest form is 0.1. JSON has no infinity or NaN, hence
  // null.
  detail.info.axes = {{"wght", 100, 400.5f, 900},
                      {"wdth", -std::numeric_limits<float>::infinity(), 0.1f,
                       std::numeric_limits<float>::quiet_NaN()}};
  // With all 64 bits set, a signed conversion would print -1.
  detail.info.scripts = 0xFFFFFFFFFFFFFFFFull;
  detail.info.fs_type = 8;
  detail.favorite = true;
  detail.duplicates = {"/a.ttf", "/b.ttf"};
  detail.other_versions = {{"/old.ttf", "Version 1.0"}};
  detail.collections = {7, 9};
  std::string json = face_detail_json(detail);
  EXPECT_EQ(json,
            R"({"id":3,"path":"/f/v.ttf","size":5000000000,"info":{"face_index":2,"family":"V",)"
            R"("style":"R","full_name":"","postscript":"","version":"","designer":"",)"
            R"("foundry":"","vendor":"","license":"","license_url":"","copyright":"",)"
            R"("weight":400,"width":5,"italic":false,"mono":false,"category":0,"variable":true,)"
            R"("axes":[{"tag":"wght","min":100.0,"default":400.5,"max":900.0},)"
            R"({"tag":"wdth","min":null,"default":0.1,"max":null}],"instances":0,"glyphs":0,)"
            R"("chars":0,"scripts":18446744073709551615,"primary_script":255,"outline":3,)"
            R"("color":false,"fs_type":8},"favorite":true,"active":false,)"
            R"("duplicates":["/a.ttf","/b.ttf"],"other_versions":[["/old.ttf","Version 1.0"]],)"
            R"("collections":[7,9]})");
  EXPECT_TRUE(nlohmann::json::accept(json));
}

TEST(ResultJsonTest, SmallRecords) {
  EXPECT_EQ(folder_rows_json({{1, "/f", 2, 3}}), R"([{"id":1,"path":"/f","files":2,"faces":3}])");
  EXPECT_EQ(collection_rows_json(
                {{1, "A", std::nullopt, std::nullopt, 0}, {2, "B", 1, std::string("#ff0000"), 4}}),
            R"([{"id":1,"name":"A","parent_id":null,"color":null,"faces":0},)"
            R"({"id":2,"name":"B","parent_id":1,"color":"#ff0000","faces":4}])");
  // Seven different values make any swapped pair of counters show.
  EXPECT_EQ(library_stats_json({1, 2, 3, 4, 5, 6, 7}),
            R"({"files":1,"faces":2,"families":3,"active":4,"favorites":5,"errors":6,)"
            R"("duplicates":7})");
  EXPECT_EQ(activation_result_json({2, {"/x.ttf"}}), R"({"changed":2,"failed":["/x.ttf"]})");
  EXPECT_EQ(activation_result_json({}), R"({"changed":0,"failed":[]})");
  EXPECT_EQ(char_map_json({}), "[]");
  // 0x10FFFF, the last Unicode code point, is written in decimal as 1114111.
  EXPECT_EQ(char_map_json({{65, 3}, {0x10FFFF, 65535}}), "[[65,3],[1114111,65535]]");
  EXPECT_EQ(optional_text_json(std::nullopt), "null");
  EXPECT_EQ(optional_text_json(std::string("a\nb")), R"("a\nb")");
  EXPECT_EQ(string_list_json({}), "[]");
}

TEST(ResultJsonTest, ScriptsInBitOrder) {
  auto scripts = nlohmann::json::parse(scripts_list_json());
  // Stops the test on a wrong count, so the loop cannot index past ScriptTable.
  ASSERT_EQ(scripts.size(), glyphbase::kScriptCount);
  for (size_t bit = 0; bit < scripts.size(); ++bit) {
    EXPECT_EQ(scripts[bit][0], glyphbase::ScriptTable[bit].key) << bit;
    EXPECT_EQ(scripts[bit][1], glyphbase::ScriptTable[bit].label) << bit;
  }
  // Parsing ignores whitespace, so the raw first 18 characters are compared too.
  EXPECT_EQ(scripts_list_json().substr(0, 18), R"([["latin","Latin"])");
}

}  // namespace
}  // namespace vellumtide
