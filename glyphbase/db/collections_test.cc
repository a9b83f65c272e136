/*
 * Runs the collection functions against a library database and compares the whole table
 * afterwards, so a change to a wrong row shows up as well. The cases cover stored values and sort
 * order, the cascades of a delete, and errors raised inside the database. Rows are read back with
 * plain SQL, independent of the functions under test.
 */
#include "glyphbase/db/collections.h"

#include <gtest/gtest.h>

#include "glyphbase/db/user_data.h"
#include "tests/support/library_builder.h"
#include "tests/support/library_test.h"
#include "tests/support/sql_value.h"

namespace glyphbase {
namespace {

class CollectionsTest : public LibraryTest {
 protected:
  // A failure is recorded without stopping the test, and -1 stands in for the id.
  int64_t create(const std::string& name, const std::optional<std::string>& color = std::nullopt) {
    auto id = create_collection(db(), name, color);
    EXPECT_TRUE(id) << id.message();
    return id ? *id : -1;
  }
  // "id name color sort" of every collection, by id; "-" for a NULL colour.
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    auto stmt = db().prepare("SELECT id, name, color, sort FROM collections ORDER BY id");
    while (stmt && stmt->step().value()) {
      out.push_back(std::to_string(stmt->column_int64(0)) + " " + stmt->column_text(1) + " " +
                    (stmt->column_is_null(2) ? "-" : stmt->column_text(2)) + " " +
                    std::to_string(stmt->column_int64(3)));
    }
    return out;
  }
};

TEST_F(CollectionsTest, CreateRenameDelete) {
  // The explicit length keeps the NUL and the 'b' after it; without it the string would end at
  // "#a".
  const std::string nul_colour("#a\0b", 4);
  EXPECT_EQ(create("Serif"), 1);
  EXPECT_EQ(create("Sans", ""), 2);
  EXPECT_EQ(create(" Mono ", nul_colour), 3);  // stored as given
  EXPECT_EQ(rows(), (std::vector<std::string>{"1 Serif - 1", "2 Sans  2",
                                              "3  Mono  " + nul_colour + " 3"}));

  ASSERT_TRUE(rename_collection(db(), 2, "Grotesk"));
  ASSERT_TRUE(rename_collection(db(), 999, "Ghost"));  // no row: no change, no error
  ASSERT_TRUE(delete_collection(db(), 3));
  ASSERT_TRUE(delete_collection(db(), -5));
  EXPECT_EQ(rows(), (std::vector<std::string>{"1 Serif - 1", "2 Grotesk  2"}));

  // A new collection goes after the highest sort left.
  ASSERT_TRUE(db().exec("UPDATE collections SET sort=7 WHERE id=1"));
  // Id 3 was freed by the delete above and is handed out again, while the sort comes from the
  // highest one left: 7 + 1 = 8.
  EXPECT_EQ(create("Last"), 3);
  EXPECT_EQ(sql_int(db(), "SELECT sort FROM collections WHERE id=3"), 8);
}

TEST_F(CollectionsTest, DeleteCascadesToMembersAndChildren) {
  int64_t folder = add_folder(db(), "/f");
  StoredFace face;
  face.info = make_face_info("Alpha");
  int64_t alpha = add_face(db(), add_file(db(), folder, "/f/a.ttf"), face);
  int64_t parent = create("Parent");
  int64_t other = create("Other");
  // Inserted directly because create_collection binds a NULL parent and cannot make a child.
  ASSERT_TRUE(db().exec("INSERT INTO collections(name, parent_id) VALUES ('Child', " +
                        std::to_string(parent) + ")"));
  ASSERT_TRUE(add_to_collection(db(), parent, {alpha}));
  ASSERT_TRUE(add_to_collection(db(), other, {alpha}));

  ASSERT_TRUE(delete_collection(db(), parent));
  EXPECT_EQ(rows(), (std::vector<std::string>{"2 Other - 2"}));
  // The face was in both collections: its membership in the deleted one goes, the one in "Other"
  // stays, and the face itself is kept.
  EXPECT_EQ(sql_int(db(), "SELECT count(*) FROM collection_faces"), 1);
  EXPECT_EQ(sql_int(db(), "SELECT count(*) FROM faces"), 1);
}

TEST_F(CollectionsTest, DatabaseErrorsPassUpAndWriteNothing) {
  create("Kept");
  // These triggers fire per row, so the update and the delete need the existing row 1 to reach
  // their RAISE. ABORT undoes the statement and carries the text that the calls must return
  // unchanged.
  ASSERT_TRUE(
      db().exec("CREATE TRIGGER refuse_insert BEFORE INSERT ON collections "
                "BEGIN SELECT RAISE(ABORT, 'no room'); END;"
                "CREATE TRIGGER refuse_update BEFORE UPDATE ON collections "
                "BEGIN SELECT RAISE(ABORT, 'no rename'); END;"
                "CREATE TRIGGER refuse_delete BEFORE DELETE ON collections "
                "BEGIN SELECT RAISE(ABORT, 'no delete'); END;"));
  auto created = create_collection(db(), "New", std::nullopt);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.message(), "no room");
  EXPECT_EQ(rename_collection(db(), 1, "Other").message(), "no rename");
  EXPECT_EQ(delete_collection(db(), 1).message(), "no delete");
  EXPECT_EQ(rows(), (std::vector<std::string>{"1 Kept - 1"}));
}

}  // namespace
}  // namespace glyphbase
