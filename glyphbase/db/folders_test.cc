/*
 * Exercises adding and removing folders on a real library database, comparing the rows left behind
 * with what the functions return. Failures are provoked by triggers that abort one chosen
 * statement, which lets the tests tell apart the two behaviours: adding keeps the folders
 * registered before the error, while removing undoes its whole transaction. Nested folders such as
 * /r and /r/inner supply files that a second folder also holds.
 */
#include "glyphbase/db/folders.h"

#include <gtest/gtest.h>

#include "tests/support/library_builder.h"
#include "tests/support/library_test.h"
#include "tests/support/sql_value.h"

namespace glyphbase {
namespace {

using Paths = std::vector<std::string>;

class FoldersTest : public LibraryTest {
 protected:
  // Adds a face whose family and style names derive from the file id and index, and returns its
  // id. A file's faces need different indexes, as the schema makes the pair of file and index
  // unique.
  int64_t face(int64_t file, uint32_t index, bool active) {
    StoredFace face;
    face.info = make_face_info("Face " + std::to_string(file), "S" + std::to_string(index));
    face.info.face_index = index;
    face.active = active;
    return add_face(db(), file, face);
  }
  int64_t count(const std::string& table) { return sql_int(db(), "SELECT count(*) FROM " + table); }
};

TEST_F(FoldersTest, EnsureFoldersKeepsEarlierRowsOnError) {
  int64_t known = add_folder(db(), "/known");
  auto ids = ensure_folders(db(), {"/a", "/known", "/a"});
  ASSERT_TRUE(ids) << ids.message();
  // SQLite gives a new row the highest id plus one, so /a becomes known + 1; its second mention
  // finds that row and repeats the id.
  EXPECT_EQ(*ids, (std::vector<int64_t>{known + 1, known, known + 1}));

  // Refuses just /bad, so /b before it succeeds and /c after it must never be tried.
  ASSERT_TRUE(
      db().exec("CREATE TRIGGER refuse BEFORE INSERT ON folders WHEN new.path='/bad' "
                "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
  auto failed = ensure_folders(db(), {"/b", "/bad", "/c"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.message(), "disk full");
  EXPECT_EQ(sql_int(db(), "SELECT count(*) FROM folders WHERE path='/b'"), 1);
  EXPECT_EQ(sql_int(db(), "SELECT count(*) FROM folders WHERE path='/c'"), 0);
  EXPECT_TRUE(ensure_folders(db(), {}).value().empty());
}

TEST_F(FoldersTest, RemoveFolderAnswersItsActiveFilesOnce) {
  int64_t folder = add_folder(db(), "/r");
  int64_t inner = add_folder(db(), "/r/inner");
  int64_t keep = add_folder(db(), "/k");
  StoredFile pair;
  pair.face_count = 2;
  int64_t ttc = add_file(db(), folder, "/r/pair.ttc", pair);
  int64_t pair0 = face(ttc, 0, true);
  // A second active face in the same file: its path must still come back once.
  face(ttc, 1, true);
  face(add_file(db(), folder, "/r/off.ttf"), 0, false);
  // Held by /r/inner too: handed over, not removed, not answered.
  int64_t held = face(add_file(db(), folder, "/r/inner/held.ttf"), 0, true);
  face(add_file(db(), keep, "/k/kept.ttf"), 0, true);
  int64_t collection = add_collection(db(), "C");
  add_collection_member(db(), collection, pair0);
  add_collection_member(db(), collection, held);

  auto removed = remove_folder(db(), folder);
  ASSERT_TRUE(removed) << removed.message();
  EXPECT_EQ(*removed, (Paths{"/r/pair.ttc"}));
  EXPECT_EQ(count("folders"), 2);
  EXPECT_EQ(
      sql_text(db(), "SELECT group_concat(path, ' ') FROM (SELECT path FROM files ORDER BY path)"),
      "/k/kept.ttf /r/inner/held.ttf");
  EXPECT_EQ(sql_int(db(), "SELECT folder_id FROM files WHERE path='/r/inner/held.ttf'"), inner);
  // The membership of `pair0` went with its face, while `held` kept its face id and so its place
  // in the collection.
  EXPECT_EQ(sql_int(db(), "SELECT face_id FROM collection_faces"), held);
  EXPECT_EQ(sql_int(db(), "SELECT active FROM faces WHERE id=" + std::to_string(held)), 1);

  // No such folder: nothing removed, nothing answered.
  auto none = remove_folder(db(), 9999);
  ASSERT_TRUE(none) << none.message();
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(count("files"), 2);
}

TEST_F(FoldersTest, FailedRemovalChangesNothing) {
  int64_t folder = add_folder(db(), "/r");
  add_folder(db(), "/r/inner");
  face(add_file(db(), folder, "/r/one.ttf"), 0, true);
  face(add_file(db(), folder, "/r/inner/two.ttf"), 0, true);
  // The trigger fires at the delete of the folder row, after the hand-over has already changed a
  // file, so the test shows that earlier step being rolled back.
  ASSERT_TRUE(
      db().exec("CREATE TRIGGER refuse BEFORE DELETE ON folders "
                "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
  auto removed = remove_folder(db(), folder);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.message(), "disk full");
  EXPECT_FALSE(db().in_transaction());
  EXPECT_EQ(count("folders"), 2);
  // The hand-over went with the failed removal.
  EXPECT_EQ(sql_int(db(), "SELECT count(*) FROM files WHERE folder_id=" + std::to_string(folder)),
            2);
}

}  // namespace
}  // namespace glyphbase
