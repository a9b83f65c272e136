/*
 * Drives the collection, favourite and setting commands through the dispatcher against a temporary
 * library that holds one file with one face. Rows of a table run in order on the same database, so
 * a later row depends on ids and values that earlier rows left behind, and moving one changes the
 * answers after it. The answers are compared as exact text, and SQL counts at the end check what
 * the answers can't show. The database is made anew for each test, so ids start from 1 again.
 */
#include <gtest/gtest.h>

#include "app/commands/command_test_support.h"
#include "tests/support/sql_value.h"

namespace vellumtide {
namespace {

class CollectionCommandsTest : public CommandTest {
 protected:
  // The base set-up must come first: it opens the library that db() dereferences. The face needs a
  // file row and the file needs a folder row, so they are inserted in that order.
  void SetUp() override {
    CommandTest::SetUp();
    int64_t folder = glyphbase::add_folder(db(), "/f");
    face_ = add_face(glyphbase::add_file(db(), folder, "/f/a.ttf"), "Alpha", "Regular");
  }
  int64_t face_ = 0;
};

TEST_F(CollectionCommandsTest, CollectionsAndFavourites) {
  const std::string face = std::to_string(face_);
  const std::string no_name = "error Give the collection a name.";
  // Refused creations use up no id: three succeed, three are refused, and the next success answers
  // 4. Collection 3 is deleted later, which leaves 1, 2 and 4 in the list. Ids that match nothing
  // are accepted by rename, delete and set_favorite, so favourites stay at 1 after a call with the
  // face, -1 and 999, while collection_add refuses face 999 through the foreign key.
  run_table({
      // Names are trimmed of Unicode white space; the colour is kept as sent.
      {"create_collection", R"({"name":" \t Serif\u3000"})", "ok 1"},
      {"create_collection", R"({"name":"Sans","color":null})", "ok 2"},
      {"create_collection", R"({"name":"Mono","color":"","extra":1})", "ok 3"},
      {"create_collection", R"({"name":"\u00a0\u2028 \n"})", no_name},
      {"create_collection", R"({"name":""})", no_name},
      {"create_collection", R"({"name":"X","color":7})",
       "error invalid args `color` for command `create_collection`: invalid type: integer `7`, "
       "expected a string"},
      {"create_collection", R"({"name":7,"color":7})",
       "error invalid args `name` for command `create_collection`: invalid type: integer `7`, "
       "expected a string"},
      {"create_collection", R"({"name":"Quote'); DROP TABLE faces; --","color":"#a\u0000b"})",
       "ok 4"},
      {"rename_collection", R"({"id":2,"name":"  "})", no_name},
      {"rename_collection", R"({"id":2,"name":" Grotesk "})", "ok null"},
      {"rename_collection", R"({"id":999,"name":"Ghost"})", "ok null"},
      {"rename_collection", R"({"id":"2","name":5})",
       "error invalid args `id` for command `rename_collection`: invalid type: string \"2\", "
       "expected i64"},
      {"collection_add", R"({"id":1,"faces":[)" + face + "," + face + "]}", "ok null"},
      {"collection_add", R"({"id":1,"faces":[999]})", "error FOREIGN KEY constraint failed"},
      {"collection_add", R"({"id":1,"faces":[]})", "ok null"},
      {"collection_remove", R"({"id":3,"faces":[)" + face + "]}", "ok null"},
      {"delete_collection", R"({"id":3})", "ok null"},
      {"delete_collection", R"({"id":-5})", "ok null"},
      {"list_collections", "{}",
       R"(ok [{"id":1,"name":"Serif","parent_id":null,"color":null,"faces":1},)"
       R"({"id":2,"name":"Grotesk","parent_id":null,"color":null,"faces":0},)"
       R"({"id":4,"name":"Quote'); DROP TABLE faces; --","parent_id":null,)"
       R"("color":"#a\u0000b","faces":0}])"},
      {"set_favorite", R"({"ids":[],"on":true})", "ok null"},
      {"set_favorite", R"({"ids":[)" + face + R"(,-1,999],"on":true})", "ok null"},
      {"set_favorite", R"({"ids":[)" + face + R"(],"on":"yes"})",
       "error invalid args `on` for command `set_favorite`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"set_favorite", R"({"ids":null,"on":false})",
       "error invalid args `ids` for command `set_favorite`: invalid type: null, expected a "
       "sequence"},
      {"library_stats", "{}",
       R"(ok {"files":1,"faces":1,"families":1,"active":0,"favorites":1,"errors":0,"duplicates":0})"},
  });
  // Still 2 after the rename and after collection 3 was deleted: neither touches this collection's
  // sort value.
  EXPECT_EQ(glyphbase::sql_int(db(), "SELECT sort FROM collections WHERE id=2"), 2);
  // The same face was sent twice in one collection_add and left one row; the refused 999 and the
  // empty list added none.
  EXPECT_EQ(glyphbase::sql_int(db(), "SELECT count(*) FROM collection_faces"), 1);
}

TEST_F(CollectionCommandsTest, Settings) {
  run_table({
      {"get_setting", R"({"key":"theme"})", "ok null"},
      {"set_setting", R"({"key":"theme","value":"light"})", "ok null"},
      {"set_setting", R"({"key":"theme","value":"dark"})", "ok null"},
      {"get_setting", R"({"key":"theme"})", R"(ok "dark")"},
      {"set_setting", R"({"key":"size","value":48})",
       "error invalid args `value` for command `set_setting`: invalid type: integer `48`, "
       "expected a string"},
      {"set_setting", R"({"key":"previewText","value":"\"Quoted\"\n\u0000é"})", "ok null"},
      {"get_setting", R"({"key":"previewText"})", R"(ok "\"Quoted\"\n\u0000é")"},
      {"get_setting", R"({"key":null})",
       "error invalid args `key` for command `get_setting`: invalid type: null, expected a "
       "string"},
  });
  // "light" and then "dark" were stored under the same key, so the second write must replace the
  // row, not add another.
  EXPECT_EQ(glyphbase::sql_int(db(), "SELECT count(*) FROM settings WHERE key='theme'"), 1);
}

}  // namespace
}  // namespace vellumtide
