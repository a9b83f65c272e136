/*
 * Checks how parsed font files are written to the library database, with made-up FileResults in
 * place of real fonts. The fixture opens a new database in a temporary directory for each test;
 * results go in through store_file_result or BatchWriter, and plain SQL then reads back files,
 * faces, collection memberships and the full-text index. The passes over the whole library,
 * refresh_duplicates and harmonise_family_categories, run after the stores whose rows they settle.
 * The batch test takes storing one file at a time as its reference: the same input goes into two
 * databases, whose rows must agree.
 */
#include "glyphbase/db/store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "glyphbase/db/library.h"
#include "tests/support/sql_value.h"
#include "tests/support/temp_dir.h"

namespace glyphbase {
namespace {

// Gives each test one folder, /fonts, with its id in folder_. A fatal failure in SetUp makes
// GoogleTest skip the test body, so tests can use db_ without checking it.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_library_db(dir_.path() + "/library.db");
    ASSERT_TRUE(opened) << opened.message();
    db_ = std::move(*opened);
    auto folder = ensure_folder(*db_, "/fonts");
    ASSERT_TRUE(folder) << folder.message();
    folder_ = *folder;
  }

  int64_t query_int(const std::string& sql) { return sql_int(*db_, sql); }
  std::string query_text(const std::string& sql) { return sql_text(*db_, sql); }

  // The assertion returns from this helper only: a failed statement marks the test as failed, but
  // the test goes on with its next line.
  void exec(const std::string& sql) { ASSERT_TRUE(db_->exec(sql)) << sql; }

  // Folder 0 stands for the fixture's own folder. A failed store is reported here and returns -1,
  // so callers can compare ids without unwrapping a result.
  int64_t store(const FileResult& result, int64_t folder = 0) {
    auto id = store_file_result(*db_, folder ? folder : folder_, result);
    EXPECT_TRUE(id) << id.message();
    return id ? *id : -1;
  }

  // Declared before db_ because members are destroyed in reverse order: the connection goes first,
  // then the directory that holds its file.
  TempDir dir_;
  std::unique_ptr<Connection> db_;
  int64_t folder_ = 0;
};

// The index is part of the style, so the faces of one file differ in their text, while the default
// family gives every face the term that the full-text queries look for.
FaceInfo face(uint32_t index, std::string family = "Alder", uint8_t category = kSerif) {
  FaceInfo info;
  info.face_index = index;
  info.family = std::move(family);
  info.style = "Regular " + std::to_string(index);
  info.category = category;
  return info;
}

// Size and mtime are the same for every result, so two results differ only by path, face indexes
// and hash unless a test changes more. The shared default hash makes equal face indexes of
// different files count as copies.
FileResult collection(const std::string& path, std::vector<uint32_t> indexes, uint64_t hash = 7) {
  FileResult result;
  result.path = path;
  result.size = 1000;
  result.mtime = 1700000000;
  result.hash = hash;
  for (uint32_t i : indexes) result.faces.push_back(face(i));
  return result;
}

TEST_F(StoreTest, ReparseKeepsIdsFlagsAndMemberships) {
  int64_t file_id = store(collection("/fonts/a.ttc", {0, 1, 2}));
  // Flags two of the three faces, so that the later counts tell kept flags from flags reset or
  // spread to all. The membership rows take 1 as the id of the collection just inserted.
  exec("UPDATE faces SET favorite=1, active=1, dup=1, added_at=5 WHERE face_index IN (0, 2);"
       "UPDATE files SET added_at=5;"
       "INSERT INTO collections(name) VALUES ('Picks');"
       "INSERT INTO collection_faces SELECT 1, id FROM faces;");
  // The inner query puts the ids in face order, so the joined text also shows which face holds
  // which id.
  const std::string ids = "SELECT group_concat(id) FROM (SELECT id FROM faces ORDER BY face_index)";
  std::string before = query_text(ids);

  EXPECT_EQ(store(collection("/fonts/a.ttc", {0, 1, 2})), file_id);
  EXPECT_EQ(query_text(ids), before);
  EXPECT_EQ(query_int("SELECT count(*) FROM files"), 1);
  EXPECT_EQ(query_int("SELECT count(*) FROM faces WHERE favorite=1 AND active=1 AND dup=1 "
                      "AND added_at=5"),
            2);
  EXPECT_EQ(query_int("SELECT added_at FROM files"), 5);
  EXPECT_EQ(query_int("SELECT count(*) FROM collection_faces"), 3);

  // The collection shrinks to two faces: face 2 goes with its membership.
  EXPECT_EQ(store(collection("/fonts/a.ttc", {0, 1})), file_id);
  // Cutting at the last comma drops the id of face 2: "1,2,3" would become "1,2". The two
  // remaining faces must keep their ids.
  EXPECT_EQ(query_text(ids), before.substr(0, before.rfind(',')));
  EXPECT_EQ(query_int("SELECT face_count FROM files"), 2);
  EXPECT_EQ(query_int("SELECT count(*) FROM collection_faces"), 2);
  EXPECT_EQ(query_int("SELECT favorite FROM faces WHERE face_index=0"), 1);
  EXPECT_EQ(query_int("SELECT count(*) FROM faces_fts WHERE faces_fts MATCH 'alder'"), 2);
}

TEST_F(StoreTest, ResultsWithoutOrWithGapsInFaces) {
  store(collection("/fonts/b.ttc", {0, 1, 2}));
  // Face 1 failed this time: rows 0 and 2 are stored, 2 is not surplus.
  store(collection("/fonts/b.ttc", {0, 2}));
  // face_count is the number of faces stored, not the highest index plus one: indexes 0 and 2 give
  // 2.
  EXPECT_EQ(query_int("SELECT face_count FROM files"), 2);
  EXPECT_EQ(query_int("SELECT max(face_index) FROM faces"), 2);

  // A file that could not be read has no faces. Its row stays and carries the error, while the
  // faces of the earlier store are removed.
  FileResult failed = collection("/fonts/b.ttc", {});
  failed.error = "read: Input/output error";
  failed.hash = 0;
  store(failed);
  EXPECT_EQ(query_int("SELECT count(*) FROM faces"), 0);
  EXPECT_EQ(query_int("SELECT face_count FROM files"), 0);
  EXPECT_EQ(query_text("SELECT error FROM files"), "read: Input/output error");
}

// The path alone identifies a file: storing it under another folder changes folder_id on the same
// row and adds neither a file nor a face.
TEST_F(StoreTest, PathUnderAnotherFolderMovesTheRow) {
  int64_t file_id = store(collection("/fonts/c.ttf", {0}));
  auto other = ensure_folder(*db_, "/other");
  ASSERT_TRUE(other);
  EXPECT_EQ(store(collection("/fonts/c.ttf", {0}), *other), file_id);
  EXPECT_EQ(query_int("SELECT folder_id FROM files"), *other);
  EXPECT_EQ(query_int("SELECT count(*) FROM faces"), 1);
}

TEST_F(StoreTest, FoldersSnapshotsAndDeletes) {
  auto again = ensure_folder(*db_, "/fonts");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, folder_);
  // Folder paths that differ only in case are different folders.
  auto upper = ensure_folder(*db_, "/FONTS");
  ASSERT_TRUE(upper);
  EXPECT_NE(*upper, folder_);

  auto empty = load_folder_snapshot(*db_, *upper, "/FONTS");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // SQLite integers are signed, so large unsigned values must survive as bit patterns. The hash
  // with all bits set is stored as -1, and the size 2^63 becomes the lowest int64_t, which the
  // cast below turns back.
  FileResult unsigned_values = collection("/fonts/d.ttf", {0}, 0xFFFFFFFFFFFFFFFFull);
  unsigned_values.size = 0x8000000000000000ull;
  unsigned_values.mtime = -1;
  int64_t d = store(unsigned_values);
  int64_t e = store(collection("/fonts/e.ttf", {0}));
  auto snapshot = load_folder_snapshot(*db_, folder_, "/fonts");
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->size(), 2u);
  const KnownFile& known = snapshot->at("/fonts/d.ttf");
  EXPECT_EQ(known.id, d);
  EXPECT_EQ(static_cast<uint64_t>(known.size), 0x8000000000000000ull);
  EXPECT_EQ(known.mtime, -1);
  EXPECT_EQ(query_int("SELECT hash FROM files WHERE id=" + std::to_string(d)), -1);

  // An id without a row is no error; the ids that do exist are still deleted, and the face of d
  // goes with its file.
  ASSERT_TRUE(delete_files(*db_, {d, 999999}));
  EXPECT_EQ(query_int("SELECT count(*) FROM files"), 1);
  EXPECT_EQ(query_int("SELECT file_id FROM faces"), e);
}

// The expected values follow (first argument * constant) ^ second argument, modulo 2^64. For (2,
// 1) the doubled constant loses its top bit and becomes 0x3C6EF372FE94F82A, and the xor makes the
// last digit B.
TEST(StoreFormatTest, FingerprintWrapsAndAxesText) {
  EXPECT_EQ(face_fingerprint(0, 42), 42u);
  EXPECT_EQ(face_fingerprint(1, 0), 0x9E3779B97F4A7C15ull);
  EXPECT_EQ(face_fingerprint(2, 1), (0x9E3779B97F4A7C15ull * 2) ^ 1);  // wraps

  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::vector<Axis> axes;
    const char* text;
  };
  // JSON has no NaN, so it is written as null. Whole numbers keep ".0", negative zero keeps its
  // sign, and a quote in a tag is escaped.
  const Case cases[] = {
      {{}, "[]"},
      {{{"wght", 100, 400, 900}}, R"([{"tag":"wght","min":100.0,"default":400.0,"max":900.0}])"},
      {{{"wdth", nan, 0.5f, -0.0f}, {"sl\"n", -12.5f, 0, 0}},
       R"([{"tag":"wdth","min":null,"default":0.5,"max":-0.0},)"
       R"({"tag":"sl\"n","min":-12.5,"default":0.0,"max":0.0}])"},
  };
  for (const Case& c : cases) EXPECT_EQ(axes_json(c.axes), c.text) << c.text;
}

// Copies are matched face by face: two files of two faces with hash 99 give four marked faces, and
// hash 100 gives none. Deleting one copy leaves nothing to match, as the two faces of one file are
// not copies of each other.
TEST_F(StoreTest, DuplicatesFollowIdenticalCopies) {
  auto other = ensure_folder(*db_, "/copy");
  ASSERT_TRUE(other);
  store(collection("/fonts/f.ttc", {0, 1}, 99));
  int64_t copy = store(collection("/copy/f.ttc", {0, 1}, 99), *other);
  store(collection("/fonts/g.ttf", {0}, 100));
  ASSERT_TRUE(refresh_duplicates(*db_));
  EXPECT_EQ(query_int("SELECT count(*) FROM faces WHERE dup=1"), 4);

  ASSERT_TRUE(delete_files(*db_, {copy}));
  ASSERT_TRUE(refresh_duplicates(*db_));
  EXPECT_EQ(query_int("SELECT count(*) FROM faces WHERE dup=1"), 0);
}

// The rows of files and faces, every column but the timestamps (faces by
// file and face index: a face removed and one added in one batch may trade ids).
std::string library_rows(Connection& db) {
  // In SQL, joining text with NULL gives NULL, and group_concat skips such rows; ifnull therefore
  // keeps files without an error in the comparison.
  return sql_text(db, "SELECT group_concat(row, char(10)) FROM (SELECT 'file ' || id || ' ' || "
                      "path || ' ' || folder_id || ' ' || size || ' ' || mtime || ' ' || hash || "
                      "' ' || face_count || ' ' || ifnull(error, '-') AS row FROM files "
                      "UNION ALL SELECT 'face ' || file_id || ' ' || face_index || "
                      "' ' || family || ' ' || style || ' ' || axes || ' ' || weight || ' ' || "
                      "hash || ' ' || dup FROM faces ORDER BY 1)");
}

TEST_F(StoreTest, BatchStoresLikeOneFileAtATime) {
  FileResult variable = collection("/fonts/v.ttf", {0}, 11);
  variable.faces[0].variable = true;
  variable.faces[0].axes = {{"wght", 100, 400, 900}};
  FileResult broken = collection("/fonts/broken.ttf", {}, 12);
  broken.error = "face 0: unknown magic";
  // Each case: the batches stored one after another. A later batch stores
  // some paths again (a changed file): fewer faces, or the same.
  struct Case {
    const char* name;
    std::vector<std::vector<FileResult>> batches;
  };
  // In the first case a.ttc and b.ttf share hash 7, so their faces 0 are copies within one batch.
  // In the second, a.ttc loses face 1 and takes hash 8, which the new c.ttf shares, and b.ttf
  // loses its only face.
  const std::vector<Case> cases = {
      {"one batch", {{collection("/fonts/a.ttc", {0, 1, 2}), variable, broken,
                      collection("/fonts/b.ttf", {0}, 7)}}},
      {"changed files", {{collection("/fonts/a.ttc", {0, 1, 2}), collection("/fonts/b.ttf", {0})},
                         {collection("/fonts/a.ttc", {0, 2}, 8), collection("/fonts/c.ttf", {0}, 8),
                          collection("/fonts/b.ttf", {}, 9)}}},
      {"empty batch", {{}, {variable}}},
  };
  for (const Case& c : cases) {
    // Both databases start empty for each case, so file ids can be compared directly and /fonts
    // can be addressed as folder 1 in both.
    TempDir dir;
    auto batched = open_library_db(dir.path() + "/batched.db");
    auto single = open_library_db(dir.path() + "/single.db");
    ASSERT_TRUE(batched && single);
    ASSERT_TRUE(ensure_folder(**batched, "/fonts"));
    ASSERT_TRUE(ensure_folder(**single, "/fonts"));
    // One writer serves all batches of a case, so anything it keeps from one batch must still be
    // right for the next.
    auto writer = BatchWriter::prepare(**batched);
    ASSERT_TRUE(writer) << writer.message();
    for (const auto& batch : c.batches) {
      // The writer gives one answer per batch, which must be true exactly when storing at least
      // one of its files alone reported a change. An empty batch must answer false.
      bool any_changed = false;
      for (const FileResult& result : batch) {
        bool changed = false;
        ASSERT_TRUE(store_file_result(**single, 1, result, &changed)) << c.name;
        any_changed = any_changed || changed;
      }
      auto changed = writer->store(1, batch);
      ASSERT_TRUE(changed) << c.name << ": " << changed.message();
      EXPECT_EQ(*changed, any_changed) << c.name;
    }
    // New copies are marked at insert as far as the batch sees them; the
    // refresh at the end of a scan makes the flags exact.
    ASSERT_TRUE(refresh_duplicates(**batched));
    ASSERT_TRUE(refresh_duplicates(**single));
    EXPECT_EQ(library_rows(**batched), library_rows(**single)) << c.name;
    EXPECT_EQ(sql_int(**batched, "SELECT count(*) FROM faces_fts WHERE faces_fts MATCH 'alder'"),
              sql_int(**single, "SELECT count(*) FROM faces_fts WHERE faces_fts MATCH 'alder'"))
        << c.name;
    // This special insert stores no row: it makes the full-text index check itself, and the
    // statement fails if it finds an inconsistency that equal match counts would not show.
    EXPECT_TRUE((*batched)->exec("INSERT INTO faces_fts(faces_fts) VALUES('integrity-check')"))
        << c.name;
  }
}

TEST_F(StoreTest, NewCopiesAreMarkedAtInsertAndTheRefreshSettlesTheRest) {
  auto other = ensure_folder(*db_, "/copy");
  ASSERT_TRUE(other);
  store(collection("/fonts/f.ttc", {0, 1}, 99));
  store(collection("/copy/f.ttc", {0, 1}, 99), *other);
  // The second copy knew the first; the first learns of it at the refresh.
  EXPECT_EQ(query_text("SELECT group_concat(dup) FROM (SELECT dup FROM faces ORDER BY id)"),
            "0,0,1,1");
  ASSERT_TRUE(refresh_duplicates(*db_));
  EXPECT_EQ(query_text("SELECT group_concat(dup) FROM (SELECT dup FROM faces ORDER BY id)"),
            "1,1,1,1");
}

TEST(FamilyKeyTest, TrimsAndLowerCases) {
  EXPECT_EQ(family_key("\xC2\xA0 Alder SANS\t"), "alder sans");
  EXPECT_EQ(family_key("\xC4\xB0zmir"), "i\xCC\x87zmir");  // full mapping: two characters
}

// Each case: the library's faces as (family, category), and the category the
// harmonisation leaves on the first face.
TEST_F(StoreTest, FamilyCategoryVotes) {
  using Faces = std::vector<std::pair<std::string, uint8_t>>;
  // Appends n faces of one family and category behind the face under test, which must stay first.
  auto faces = [](Faces first, const std::string& family, uint8_t category, size_t n) {
    first.insert(first.end(), n, {family, category});
    return first;
  };
  struct Case {
    const char* name;
    Faces faces;
    int64_t expected;
  };
  // Votes come from families named by the leading words of the first face's family. For "Alder
  // Sans Condensed", three "Alder Sans" faces of category 2 are enough, but a one-word name needs
  // four votes and more than three characters. In the tie, categories 1 and 2 have two votes each
  // once case and outer spaces are ignored, and 2 wins.
  const Case cases[] = {
      {"two-word candidate", faces({{"Alder Sans Condensed", 0}}, "Alder Sans", 2, 3), 2},
      {"own family never looked up", faces({{"Alder Sans", 0}}, "Alder Sans", 2, 3), 0},
      {"one word with four votes", faces({{"Alder Sans", 0}}, "Alder", 3, 4), 3},
      {"one word with four votes, display", faces({{"Birch Display", 0}}, "Birch", 1, 4), 1},
      {"one word with three votes", faces({{"Birch Display", 0}}, "Birch", 1, 3), 0},
      {"one word of three characters", faces({{"Oak Bold", 0}}, "Oak", 1, 4), 0},
      {"candidate of two characters", faces({{"Ab Cd", 0}}, "Ab", 1, 4), 0},
      {"tie goes to the higher code",
       {{"Cedar Text Italic", 0}, {"Cedar Text", 1}, {"Cedar Text", 1}, {"cedar text", 2},
        {" Cedar Text", 2}},
       2},
      {"monospace is not lent", faces({{"Elm Mono Bold", 0}}, "Elm Mono", 6, 2), 0},
      {"symbol is not lent", faces({{"Yew Dings Two", 0}}, "Yew Dings", 7, 1), 0},
      {"double spaces", {{"Fir  Grotesk  Bold", 0}, {"fir  grotesk", 2}}, 2},
      {"nothing classified", {{"Pine Sans Bold", 0}, {"Pine Sans", 0}}, 0},
      {"out-of-range category casts no vote", {{"Ash Sans Bold", 0}, {"Ash Sans", 9}}, 0},
  };
  for (const Case& c : cases) {
    // Faces of an earlier case would vote in this one, so each case begins with no files.
    exec("DELETE FROM files;");
    for (size_t i = 0; i < c.faces.size(); ++i) {
      // The loop index serves as path and hash, so no two files of a case are copies.
      FileResult result = collection("/fonts/" + std::to_string(i) + ".ttf", {0}, i);
      result.faces[0].family = c.faces[i].first;
      result.faces[0].category = c.faces[i].second;
      store(result);
    }
    ASSERT_TRUE(harmonise_family_categories(*db_)) << c.name;
    // The first face was stored first and has the lowest file id; min(id) finds it whether or not
    // ids start again at 1 after the delete.
    EXPECT_EQ(query_int("SELECT category FROM faces WHERE file_id=(SELECT min(id) FROM files)"),
              c.expected)
        << c.name;
  }
}

}  // namespace
}  // namespace glyphbase
