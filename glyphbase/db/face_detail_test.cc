/*
 * Checks load_face_detail against a real library database in a temporary directory, and
 * parse_axes_json on its own with a table of texts. The fixture opens the database and adds one
 * folder before each of its tests; faces are then added through support helpers and read back. Bad
 * column values are planted with direct SQL updates, to show which error comes out. Near-miss
 * faces that differ in one matched attribute show that the search for other versions is exact.
 */
#include "glyphbase/db/face_detail.h"
#include "glyphbase/db/store.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "glyphbase/db/library.h"
#include "tests/support/library_builder.h"
#include "tests/support/temp_dir.h"

namespace glyphbase {
namespace {

class FaceDetailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_library_db(dir_.path() + "/library.db");
    ASSERT_TRUE(opened) << opened.message();
    db_ = std::move(*opened);
    folder_ = add_folder(*db_, "/fonts");
  }

  // Gives each face a file of its own. Calls with an equal `file_hash` stand for byte-identical
  // files, and the tests expect their faces to be reported as copies of each other.
  int64_t face_in_new_file(const std::string& path, uint64_t file_hash, const FaceInfo& info) {
    StoredFile file;
    file.hash = file_hash;
    StoredFace face;
    face.info = info;
    return add_face(*db_, add_file(*db_, folder_, path, file), face);
  }

  // Declared before `db_` so that it is destroyed after it: members go in reverse order, and the
  // connection must be gone before its directory object is.
  TempDir dir_;
  std::unique_ptr<Connection> db_;
  int64_t folder_ = 0;
};

// One face stored in two byte-identical files and, in another release, in a
// third file: the second file is its copy, the third its other version.
TEST_F(FaceDetailTest, CopiesAndOtherVersions) {
  FaceInfo info = make_face_info("Vesper", "Bold");
  info.weight = 700;
  info.version = "Version 2.000";
  info.designer = "A. Designer";
  // 75.5 is exact in binary floating point, so the test can compare it with EXPECT_EQ after the
  // trip through JSON text.
  info.axes = {{"wght", 100, 400, 900}, {"wdth", 75.5f, 100, 125}};
  // The top bit is set to prove that the mask survives storage as a signed, here negative,
  // integer.
  info.scripts = 0x8000000000000001ull;
  info.fs_type = 8;
  int64_t a = face_in_new_file("/fonts/b/Vesper-Bold.otf", 77, info);
  int64_t b = face_in_new_file("/fonts/a/Vesper-Bold.otf", 77, info);
  FaceInfo old_release = info;
  old_release.family = "VESPER";  // family names match ignoring ASCII case
  old_release.version = "Version 1.000";
  int64_t c = face_in_new_file("/fonts/old/Vesper-Bold.otf", 78, old_release);
  // Same family and PostScript name, but another style, weight or italic flag.
  FaceInfo other_style = info;
  // Differs only by a trailing space, which must be enough to make it another style. This face and
  // the next three have hashes of their own, so the hash condition cannot be what excludes them.
  other_style.style = "Bold ";
  face_in_new_file("/fonts/x1.otf", 79, other_style);
  FaceInfo other_weight = info;
  other_weight.weight = 600;
  face_in_new_file("/fonts/x2.otf", 80, other_weight);
  FaceInfo other_italic = info;
  other_italic.italic = true;
  face_in_new_file("/fonts/x3.otf", 81, other_italic);
  FaceInfo other_ps = info;
  // Differs only in letter case: unlike the family, the PostScript name must match exactly.
  other_ps.postscript = "vesper-bold";
  face_in_new_file("/fonts/x4.otf", 82, other_ps);
  int64_t collection = add_collection(*db_, "Display");
  add_collection_member(*db_, collection, a);

  auto detail = load_face_detail(*db_, a);
  ASSERT_TRUE(detail) << detail.message();
  EXPECT_EQ(detail->id, a);
  EXPECT_EQ(detail->path, "/fonts/b/Vesper-Bold.otf");
  EXPECT_EQ(detail->size, 1024);
  EXPECT_EQ(detail->duplicates, std::vector<std::string>{"/fonts/a/Vesper-Bold.otf"});
  EXPECT_EQ(detail->other_versions,
            (std::vector<OtherVersion>{{"/fonts/old/Vesper-Bold.otf", "Version 1.000"}}));
  EXPECT_EQ(detail->collections, std::vector<int64_t>{collection});
  EXPECT_EQ(detail->info.family, "Vesper");
  EXPECT_EQ(detail->info.designer, "A. Designer");
  EXPECT_EQ(detail->info.weight, 700);
  EXPECT_EQ(detail->info.scripts, 0x8000000000000001ull);
  EXPECT_EQ(detail->info.fs_type, 8);
  ASSERT_EQ(detail->info.axes.size(), 2u);
  EXPECT_EQ(detail->info.axes[1].tag, "wdth");
  EXPECT_EQ(detail->info.axes[1].min, 75.5f);
  EXPECT_EQ(detail->info.axes[1].default_value, 100.0f);

  // Seen from the second file the relation is reversed, and the collection is absent because
  // membership belongs to the face, not to its content.
  auto copy = load_face_detail(*db_, b);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->duplicates, std::vector<std::string>{"/fonts/b/Vesper-Bold.otf"});
  EXPECT_TRUE(copy->collections.empty());
  auto old = load_face_detail(*db_, c);
  ASSERT_TRUE(old);
  EXPECT_TRUE(old->duplicates.empty());
  // The b file was added first, yet a is expected first, which pins the ordering by path.
  EXPECT_EQ(old->other_versions,
            (std::vector<OtherVersion>{{"/fonts/a/Vesper-Bold.otf", "Version 2.000"},
                                       {"/fonts/b/Vesper-Bold.otf", "Version 2.000"}}));
}

TEST_F(FaceDetailTest, FailuresAndUnreadableAxes) {
  auto missing = load_face_detail(*db_, 12345);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.message(), "Query returned no rows");

  StoredFace face;
  face.info = make_face_info("Broken");
  // The comma before the closing bracket makes the text invalid after one complete axis. The test
  // expects no axes at all, so that axis must not leak out.
  face.axes_json = "[{\"tag\":\"wght\",\"min\":1,\"default\":2,\"max\":3},]";
  int64_t id = add_face(*db_, add_file(*db_, folder_, "/fonts/broken.ttf"), face);
  auto detail = load_face_detail(*db_, id);
  ASSERT_TRUE(detail) << detail.message();
  EXPECT_TRUE(detail->info.axes.empty());
  EXPECT_EQ(detail->info.family, "Broken");

  // 70000 is above 65535, the largest value of the 16-bit width field, and 16 is the position of
  // width in the query.
  ASSERT_TRUE(db_->exec("UPDATE faces SET width = 70000 WHERE id = " + std::to_string(id)));
  detail = load_face_detail(*db_, id);
  ASSERT_FALSE(detail);
  EXPECT_EQ(detail.message(), "Integer 70000 out of range at index 16");
  // Width is put back in range so that the style column is the only bad one. SQLite does not
  // convert a blob to text on storing it, so the type check sees a Blob.
  ASSERT_TRUE(
      db_->exec("UPDATE faces SET width = 5, style = X'41' WHERE id = " + std::to_string(id)));
  detail = load_face_detail(*db_, id);
  ASSERT_FALSE(detail);
  EXPECT_EQ(detail.message(), "Invalid column type Blob at index: 5, name: style");
}

TEST(ParseAxesJsonTest, ReadsOrRejects) {
  struct Case {
    const char* text;
    int axes;  // -1: unreadable
  };
  // The first five texts are readable, covering whitespace, any key order, ignored nested values
  // and both axis forms in one list. The rest each break one rule, from syntax and missing or
  // repeated keys to wrong kinds, tuple lengths and a wrong top-level value.
  const Case cases[] = {
      {"[]", 0},
      {" \n[ ] \t", 0},
      {R"([{"tag":"wght","min":100.0,"default":400.0,"max":900.0}])", 1},
      {R"([{"max":900,"default":400,"min":100,"tag":"wght"}])", 1},
      {R"([{"tag":"wght","min":1,"default":2,"max":3,"extra":[1,{"a":[2]}]},["wdth",75,100,125]])",
       2},
      {R"([{"tag":"wght","min":1,"default":2,"max":3},])", -1},
      {R"([{"tag":"wght","min":1,"default":2,"max":3})", -1},
      {R"([{"tag":"wght","min":1,"default":2}])", -1},
      {R"([{"tag":"wght","tag":"wdth","min":1,"default":2,"max":3}])", -1},
      {R"([{"tag":1,"min":1,"default":2,"max":3}])", -1},
      {R"([{"tag":"wght","min":null,"default":2,"max":3}])", -1},
      {R"([{"tag":"wght","min":"1","default":2,"max":3}])", -1},
      {R"([["wdth",75,100]])", -1},
      {R"([["wdth",75,100,125,1]])", -1},
      {R"([[75,"wdth",100,125]])", -1},
      {R"({"tag":"wght","min":1,"default":2,"max":3})", -1},
      {R"([] x)", -1},
      {R"([1])", -1},
      {"", -1},
      {"null", -1},
  };
  // The trace names the text in a failure message, since all the cases share the same checks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto axes = parse_axes_json(c.text);
    if (c.axes < 0) {
      EXPECT_FALSE(axes);
    } else {
      ASSERT_TRUE(axes) << axes.message();
      EXPECT_EQ(static_cast<int>(axes->size()), c.axes);
    }
  }
  // 1e20 lies beyond the 64-bit integers, so it reaches the reader as a floating-point number and
  // must still come back as the same float.
  auto round_trip = parse_axes_json(axes_json({{"opsz", 8, 12.5f, 1e20f}}));
  ASSERT_TRUE(round_trip);
  ASSERT_EQ(round_trip->size(), 1u);
  EXPECT_EQ((*round_trip)[0].tag, "opsz");
  EXPECT_EQ((*round_trip)[0].default_value, 12.5f);
  EXPECT_EQ((*round_trip)[0].max, 1e20f);
}

}  // namespace
}  // namespace glyphbase
