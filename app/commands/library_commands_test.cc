#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/commands/command_test_support.h"

namespace vellumtide {
namespace {

// The FaceRow of a fixture face with the builder's defaults.
std::string row(int64_t id, const std::string& family, const std::string& style,
                const std::string& path) {
  return R"({"id":)" + std::to_string(id) + R"(,"family":")" + family + R"(","style":")" + style +
         R"(","full_name":")" + family + " " + style + R"(","postscript":")" + family + "-" +
         style +
         R"(","weight":400,"width":5,"italic":false,"variable":false,"active":false,)"
         R"("favorite":false,"category":0,"primary_script":255,"glyphs":0,"path":")" +
         path + R"("})";
}

class LibraryCommandsTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    int64_t folder = glyphbase::add_folder(db(), "/f");
    int64_t a = glyphbase::add_file(db(), folder, "/f/a.ttf");
    int64_t b = glyphbase::add_file(db(), folder, "/f/b.ttf");
    alpha_ = add_face(a, "Alpha", "Regular");
    beta_ = add_face(b, "Beta", "Regular");
  }
  int64_t alpha_ = 0, beta_ = 0;
};

TEST_F(LibraryCommandsTest, ListsAndDetail) {
  const std::string a = row(alpha_, "Alpha", "Regular", "/f/a.ttf");
  const std::string b = row(beta_, "Beta", "Regular", "/f/b.ttf");
  const std::string q = "query_faces";
  const std::string refused_id = "error invalid args `id` for command `face_detail`: ";
  run_table({
      {q, R"({"filter":{},"offset":0,"limit":120})",
       "ok {\"total\":2,\"offset\":0,\"rows\":[" + a + "," + b + "]}"},
      // limit is clamped to 1..500 as a signed number; offset passes unchanged.
      {q, R"({"filter":{},"offset":0,"limit":0})",
       "ok {\"total\":2,\"offset\":0,\"rows\":[" + a + "]}"},
      {q, R"({"filter":{},"offset":0,"limit":-1})",
       "ok {\"total\":2,\"offset\":0,\"rows\":[" + a + "]}"},
      {q, R"({"filter":{},"offset":1,"limit":-9223372036854775808})",
       "ok {\"total\":2,\"offset\":1,\"rows\":[" + b + "]}"},
      {q, R"({"filter":[],"offset":7,"limit":501})", "ok {\"total\":2,\"offset\":7,\"rows\":[]}"},
      {q, R"({"filter":{"text":"bet"},"offset":0,"limit":5})",
       "ok {\"total\":1,\"offset\":0,\"rows\":[" + b + "]}"},
      {q, R"({"filter":{"sort":"Name"},"offset":0,"limit":5})",
       "error invalid args `filter` for command `query_faces`: unknown variant `Name`, expected "
       "one of `name`, `added`, `styles`, `glyphs`, `weight`"},
      {q, R"({"filter":{},"limit":5})",
       "error invalid args `offset` for command `query_faces`: command query_faces missing "
       "required key offset"},
      {q, R"({"offset":"0","limit":5.5})",
       "error invalid args `filter` for command `query_faces`: command query_faces missing "
       "required key filter"},
      {"query_families", R"({"filter":{},"offset":0,"limit":1})",
       R"(ok {"total":2,"offset":0,"rows":[{"family":"Alpha","styles":1,"face_id":)" +
           std::to_string(alpha_) +
           R"(,"style":"Regular","variable":false,"active":0,"favorite":0,"category":0,)"
           R"("primary_script":255}]})"},
      {"family_faces", R"({"family":"alpha"})", "ok [" + a + "]"},
      {"family_faces", R"({"family":"nobody"})", "ok []"},
      {"family_faces", R"({"family":"x\u0000' OR 1=1 --"})", "ok []"},
      // ids: a JSON integer only.
      {"face_detail", R"({"id":999})", "error Query returned no rows"},
      {"face_detail", R"({"id":-1})", "error Query returned no rows"},
      {"face_detail", R"({"id":"5"})", refused_id + "invalid type: string \"5\", expected i64"},
      {"face_detail", R"({"id":5.0})",
       refused_id + "invalid type: floating point `5.0`, expected i64"},
      {"face_detail", R"({"id":null})", refused_id + "invalid type: null, expected i64"},
      {"face_detail", R"({})", refused_id + "command face_detail missing required key id"},
      {"library_stats", R"({"unused":[1,2]})",
       R"(ok {"files":2,"faces":2,"families":2,"active":0,"favorites":0,"errors":0,"duplicates":0})"},
  });
  auto detail = nlohmann::json::parse(
      call("face_detail", R"({"id":)" + std::to_string(alpha_) + "}").substr(3));
  EXPECT_EQ(detail["path"], "/f/a.ttf");
  EXPECT_EQ(detail["info"]["family"], "Alpha");
  EXPECT_EQ(call("scripts_list").substr(0, 21), R"(ok [["latin","Latin"])");
}

TEST_F(LibraryCommandsTest, PagesHoldAtMost500Rows) {
  ASSERT_TRUE(db().exec("BEGIN"));
  int64_t file = glyphbase::add_file(db(), glyphbase::add_folder(db(), "/g"), "/g/many.ttc");
  for (uint32_t i = 0; i < 520; ++i) {
    glyphbase::StoredFace face;
    face.info = glyphbase::make_face_info("Many", "Style " + std::to_string(i));
    face.info.face_index = i;
    glyphbase::add_face(db(), file, face);
  }
  ASSERT_TRUE(db().exec("COMMIT"));
  for (auto [limit, rows] : std::vector<std::pair<std::string, size_t>>{
           {"501", 500}, {"500", 500}, {"120", 120}, {"9223372036854775807", 500}}) {
    std::string reply = call("query_faces", R"({"filter":{},"offset":0,"limit":)" + limit + "}");
    ASSERT_EQ(reply.substr(0, 3), "ok ") << reply;
    auto page = nlohmann::json::parse(reply.substr(3));
    EXPECT_EQ(page["total"], 522) << limit;
    EXPECT_EQ(page["rows"].size(), rows) << limit;
  }
}

}  // namespace
}  // namespace vellumtide

namespace vellumtide {
namespace {

TEST_F(LibraryCommandsTest, CharMap) {
  const std::string fixture = std::string(VT_FIXTURE_DIR) + "/fonts/vellum-test.ttf";
  const std::string junk = dir_.path() + "/junk.ttf";
  std::ofstream(junk) << "not a font";
  int64_t folder = glyphbase::add_folder(db(), dir_.path());
  int64_t font = add_face(glyphbase::add_file(db(), folder, fixture), "Vellum", "Regular");
  int64_t gone =
      add_face(glyphbase::add_file(db(), folder, dir_.path() + "/gone.ttf"), "Gone", "Regular");
  int64_t bad = add_face(glyphbase::add_file(db(), folder, junk), "Junk", "Regular");
  glyphbase::StoredFace beyond;
  beyond.info = glyphbase::make_face_info("Vellum", "Beyond");
  beyond.info.face_index = 7;
  int64_t no_face =
      glyphbase::add_face(db(), glyphbase::add_file(db(), folder, junk + "2"), beyond);
  std::filesystem::copy_file(fixture, junk + "2");

  std::string reply = call("char_map", "{\"id\":" + std::to_string(font) + "}");
  ASSERT_EQ(reply.substr(0, 5), "ok [[") << reply;
  auto map = nlohmann::json::parse(reply.substr(3));
  ASSERT_EQ(map.size(), 5u);  // the fixture's drawable characters (space has no outline)
  for (size_t i = 1; i < map.size(); ++i) {
    EXPECT_LT(map[i - 1][0].get<uint32_t>(), map[i][0].get<uint32_t>());
    EXPECT_GT(map[i][1].get<uint32_t>(), 0u);
  }
  // The second call is served from the cache: the file is gone by then.
  const std::string copy = dir_.path() + "/copy.ttf";
  std::filesystem::copy_file(fixture, copy);
  ASSERT_TRUE(db().exec("UPDATE files SET path='" + copy + "' WHERE path='" + fixture + "'"));
  EXPECT_EQ(call("char_map", "{\"id\":" + std::to_string(font) + "}"), reply);
  ASSERT_EQ(unlink(copy.c_str()), 0);
  EXPECT_EQ(call("char_map", "{\"id\":" + std::to_string(font) + "}"), reply);
  EXPECT_EQ(state().font_cache.size(), 2u);

  run_table({
      {"char_map", R"({"id":-1})", "error Font not found"},
      {"char_map", "{\"id\":" + std::to_string(gone) + "}", "error No such file or directory"},
      {"char_map", "{\"id\":" + std::to_string(bad) + "}", "error font could not be read"},
      {"char_map", "{\"id\":" + std::to_string(no_face) + "}", "error font could not be read"},
      {"char_map", R"({"id":1.0})",
       "error invalid args `id` for command `char_map`: invalid type: floating point `1.0`, "
       "expected i64"},
  });
}

}  // namespace
}  // namespace vellumtide
