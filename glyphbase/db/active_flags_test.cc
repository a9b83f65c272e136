/*
 * Runs both functions on a small library of one collection file with two faces and two files with
 * one face each. The results are checked through the returned paths and through a direct query for
 * the active faces.
 */
#include "glyphbase/db/active_flags.h"

#include <gtest/gtest.h>

#include "tests/support/library_builder.h"
#include "tests/support/library_test.h"

namespace glyphbase {
namespace {

using Ids = std::vector<int64_t>;

class ActiveFlagsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    int64_t folder = add_folder(db(), "/f");
    StoredFile pair;
    pair.face_count = 2;
    pair_ = add_file(db(), folder, "/f/pair.ttc", pair);
    one_ = add_file(db(), folder, "/f/one.ttf");
    two_ = add_file(db(), folder, "/f/two.ttf");
    pair0_ = face(pair_, 0);
    pair1_ = face(pair_, 1);
    face_one_ = face(one_, 0);
    face_two_ = face(two_, 0);
  }
  int64_t face(int64_t file, uint32_t index) {
    StoredFace face;
    // The file id and the face index go into the names, so no two faces share both family and
    // style.
    face.info = make_face_info("Face " + std::to_string(file), "S" + std::to_string(index));
    face.info.face_index = index;
    return add_face(db(), file, face);
  }
  Ids active_faces() {
    Ids ids;
    auto stmt = db().prepare("SELECT id FROM faces WHERE active=1 ORDER BY id");
    while (stmt && stmt->step().value()) ids.push_back(stmt->column_int64(0));
    return ids;
  }
  int64_t pair_, one_, two_, pair0_, pair1_, face_one_, face_two_;
};

TEST_F(ActiveFlagsTest, FaceFilesComeOnceInTheOrderFirstNamed) {
  struct Case {
    const char* what;
    Ids faces;
    std::vector<std::string> paths;
  };
  // In the last row face_two_ brings in two.ttf, 999 and -1 have no row, and pair0_ brings in
  // pair.ttc. The second face_two_ and pair1_ name files already listed, and face_one_ adds
  // one.ttf.
  const Case cases[] = {
      {"none", {}, {}},
      {"two faces of one file", {pair1_, pair0_}, {"/f/pair.ttc"}},
      {"order of first mention, unknown ids skipped",
       {face_two_, 999, pair0_, -1, face_two_, pair1_, face_one_},
       {"/f/two.ttf", "/f/pair.ttc", "/f/one.ttf"}},
  };
  for (const Case& c : cases) {
    auto files = query_face_files(db(), c.faces);
    ASSERT_TRUE(files) << c.what << ": " << files.message();
    std::vector<std::string> paths;
    for (const FaceFile& file : *files) paths.push_back(file.path);
    EXPECT_EQ(paths, c.paths) << c.what;
  }
  auto files = query_face_files(db(), {pair1_});
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].id, pair_);
}

TEST_F(ActiveFlagsTest, WritesEveryFaceOfEachFile) {
  // 999 matches no face and does not make the write fail.
  ASSERT_TRUE(write_active_flags(db(), {pair_, two_, 999}, true));
  EXPECT_EQ(active_faces(), (Ids{pair0_, pair1_, face_two_}));
  ASSERT_TRUE(write_active_flags(db(), {pair_}, false));
  EXPECT_EQ(active_faces(), (Ids{face_two_}));
  // An empty list means no file, not every file, so face_two_ stays on.
  ASSERT_TRUE(write_active_flags(db(), {}, false));
  EXPECT_EQ(active_faces(), (Ids{face_two_}));
}

TEST_F(ActiveFlagsTest, AFailedWriteChangesNoFile) {
  // The trigger refuses only two_, which comes last in the list below. The faces of one_ and pair_
  // are thus already updated when the error comes, and the empty result at the end proves the
  // rollback.
  ASSERT_TRUE(db().exec("CREATE TRIGGER refuse BEFORE UPDATE OF active ON faces WHEN old.file_id=" +
                        std::to_string(two_) +
                        " BEGIN SELECT RAISE(ABORT, 'face two is locked'); END"));
  Status written = write_active_flags(db(), {one_, pair_, two_}, true);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.message(), "face two is locked");
  EXPECT_FALSE(db().in_transaction());
  EXPECT_TRUE(active_faces().empty());
}

}  // namespace
}  // namespace glyphbase
