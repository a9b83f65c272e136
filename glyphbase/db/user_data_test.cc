#include "glyphbase/db/user_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "glyphbase/db/library.h"
#include "tests/support/library_builder.h"
#include "tests/support/temp_dir.h"

namespace glyphbase {
namespace {

using Ids = std::vector<int64_t>;

class UserDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_library_db(dir_.path() + "/library.db");
    ASSERT_TRUE(opened) << opened.message();
    db_ = std::move(*opened);
  }

  int64_t insert(const std::string& sql) {
    Status s = db_->exec(sql);
    EXPECT_TRUE(s) << sql << ": " << s.message();
    return db_->last_insert_rowid();
  }
  int64_t add_folder(const std::string& path) { return glyphbase::add_folder(*db_, path); }
  int64_t add_file(int64_t folder, const std::string& path, int face_count = 1) {
    StoredFile file;
    file.face_count = face_count;
    return glyphbase::add_file(*db_, folder, path, file);
  }
  // flags: "a" active, "f" favourite, "d" duplicate.
  int64_t add_face(int64_t file, uint32_t index, const std::string& family, int64_t hash = 0,
                   const std::string& flags = "") {
    StoredFace face;
    face.info = make_face_info(family);
    face.info.face_index = index;
    face.hash = hash;
    face.active = flags.find('a') != std::string::npos;
    face.favorite = flags.find('f') != std::string::npos;
    face.dup = flags.find('d') != std::string::npos;
    return glyphbase::add_face(*db_, file, face);
  }
  int64_t scalar(const std::string& sql) {
    auto stmt = db_->prepare(sql);
    EXPECT_TRUE(stmt) << stmt.message();
    auto row = stmt->step();
    EXPECT_TRUE(row && *row) << sql;
    return stmt->column_int64(0);
  }

  TempDir dir_;
  std::unique_ptr<Connection> db_;
};

TEST_F(UserDataTest, WriteFavorites) {
  int64_t file = add_file(add_folder("/f"), "/f/a.ttc", 2);
  int64_t a = add_face(file, 0, "A");
  int64_t b = add_face(file, 1, "A");

  ASSERT_TRUE(write_favorites(*db_, {a, b, a, 999}, true));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM faces WHERE favorite=1"), 2);
  ASSERT_TRUE(write_favorites(*db_, {b}, false));
  EXPECT_EQ(scalar("SELECT favorite FROM faces WHERE id=" + std::to_string(a)), 1);
  EXPECT_EQ(scalar("SELECT favorite FROM faces WHERE id=" + std::to_string(b)), 0);
  ASSERT_TRUE(write_favorites(*db_, {}, false));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM faces WHERE favorite=1"), 1);
  EXPECT_FALSE(db_->in_transaction());
}

TEST_F(UserDataTest, CollectionMembership) {
  int64_t file = add_file(add_folder("/f"), "/f/a.ttc", 3);
  int64_t a = add_face(file, 0, "A"), b = add_face(file, 1, "A"), c = add_face(file, 2, "A");
  int64_t first = insert("INSERT INTO collections(name) VALUES ('first')");
  int64_t second = insert("INSERT INTO collections(name) VALUES ('second')");
  auto members = [&](int64_t collection) {
    return scalar("SELECT COUNT(*) FROM collection_faces WHERE collection_id=" +
                  std::to_string(collection));
  };

  ASSERT_TRUE(add_to_collection(*db_, first, Ids{a, a, b}));
  ASSERT_TRUE(add_to_collection(*db_, first, Ids{a}));
  EXPECT_EQ(members(first), 2);

  // A missing face fails the whole list: neither earlier face becomes a member.
  Status missing_face = add_to_collection(*db_, second, Ids{a, c, 999});
  EXPECT_FALSE(missing_face);
  EXPECT_NE(missing_face.message().find("FOREIGN KEY"), std::string::npos)
      << missing_face.message();
  EXPECT_EQ(members(second), 0);
  EXPECT_FALSE(db_->in_transaction());
  EXPECT_FALSE(add_to_collection(*db_, 999, Ids{a}));

  ASSERT_TRUE(remove_from_collection(*db_, first, Ids{a, c, 999}));
  EXPECT_EQ(members(first), 1);
  ASSERT_TRUE(remove_from_collection(*db_, first, {}));

  auto rows = query_collections(*db_);
  ASSERT_TRUE(rows) << rows.message();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].faces, 1);
  EXPECT_EQ((*rows)[1].faces, 0);
}

TEST_F(UserDataTest, CollectionsOrderAndOptionalFields) {
  insert("INSERT INTO collections(name, sort) VALUES ('beta', 0)");
  int64_t alpha = insert("INSERT INTO collections(name, sort, color) VALUES ('Alpha', 0, '#f00')");
  insert("INSERT INTO collections(name, sort, parent_id) VALUES ('aardvark', 1, " +
         std::to_string(alpha) + ")");
  insert("INSERT INTO collections(name, sort) VALUES ('zulu', -1)");

  auto rows = query_collections(*db_);
  ASSERT_TRUE(rows) << rows.message();
  std::vector<std::string> names;
  for (const auto& row : *rows) names.push_back(row.name);
  EXPECT_EQ(names, (std::vector<std::string>{"zulu", "Alpha", "beta", "aardvark"}));
  EXPECT_EQ((*rows)[1].color, "#f00");
  EXPECT_EQ((*rows)[2].color, std::nullopt);
  EXPECT_EQ((*rows)[2].parent_id, std::nullopt);
  EXPECT_EQ((*rows)[3].parent_id, alpha);
}

TEST_F(UserDataTest, ActiveFacesAndLocations) {
  int64_t folder = add_folder("/f");
  int64_t one = add_file(folder, "/f/one.ttc", 2);
  int64_t two = add_file(folder, "/f/two.ttf");
  int64_t a = add_face(one, 0, "A", 0, "a");
  int64_t b = add_face(one, 1, "A");
  int64_t c = add_face(two, 0, "C", 0, "a");

  auto active = query_active_faces(*db_);
  ASSERT_TRUE(active) << active.message();
  ASSERT_EQ(active->size(), 2u);
  std::map<int64_t, std::string> by_id;
  for (const auto& face : *active) by_id[face.id] = face.path;
  EXPECT_EQ(by_id, (std::map<int64_t, std::string>{{a, "/f/one.ttc"}, {c, "/f/two.ttf"}}));

  auto location = query_face_location(*db_, b);
  ASSERT_TRUE(location) << location.message();
  ASSERT_TRUE(location->has_value());
  EXPECT_EQ((*location)->path, "/f/one.ttc");
  EXPECT_EQ((*location)->face_index, 1u);

  auto none = query_face_location(*db_, 999);
  ASSERT_TRUE(none) << none.message();
  EXPECT_FALSE(none->has_value());
}

// A value of an unexpected storage class or range fails the whole read.
TEST_F(UserDataTest, BadStoredValuesAreErrors) {
  int64_t file = add_file(add_folder("/f"), "/f/a.ttf");
  int64_t face = add_face(file, 0, "A");
  for (const char* damage :
       {"UPDATE faces SET face_index=-1", "UPDATE faces SET face_index=4294967296",
        "UPDATE faces SET face_index='one'", "UPDATE faces SET face_index=1.5"}) {
    ASSERT_TRUE(db_->exec(damage));
    EXPECT_FALSE(query_face_location(*db_, face)) << damage;
  }
  ASSERT_TRUE(db_->exec("UPDATE faces SET face_index=4294967295"));
  auto largest = query_face_location(*db_, face);
  ASSERT_TRUE(largest && largest->has_value());
  EXPECT_EQ((*largest)->face_index, 4294967295u);

  insert("INSERT INTO collections(name, color) VALUES ('c', X'00')");
  EXPECT_FALSE(query_collections(*db_));
}

TEST_F(UserDataTest, LibraryStats) {
  int64_t folder = add_folder("/f");
  int64_t one = add_file(folder, "/f/one.ttf");
  int64_t two = add_file(folder, "/f/two.ttf");
  int64_t three = add_file(folder, "/f/three.ttf");
  add_file(folder, "/f/broken.ttf", 0);
  add_file(folder, "/f/unreadable.ttf", 0);
  // Three identical copies of one face (2 redundant), two of another (1).
  add_face(one, 0, "Serif", 7, "daf");
  add_face(two, 0, "SERIF", 7, "d");
  add_face(three, 0, "serif", 7, "df");
  add_face(one, 1, "Sans", 8, "d");
  add_face(two, 1, "Sans", 8, "da");
  add_face(three, 1, "Mono", 9);

  auto stats = query_library_stats(*db_);
  ASSERT_TRUE(stats) << stats.message();
  EXPECT_EQ(stats->files, 5);
  EXPECT_EQ(stats->faces, 6);
  EXPECT_EQ(stats->families, 3);
  EXPECT_EQ(stats->active, 2);
  EXPECT_EQ(stats->favorites, 2);
  EXPECT_EQ(stats->errors, 2);
  EXPECT_EQ(stats->duplicates, 3);
}

TEST_F(UserDataTest, Folders) {
  int64_t b = add_folder("/b");
  add_folder("/A");
  add_folder("/c");
  int64_t file = add_file(b, "/b/x.ttc", 2);
  add_file(b, "/b/y.ttf", 0);
  add_face(file, 0, "X");
  add_face(file, 1, "X");

  auto folders = query_folders(*db_);
  ASSERT_TRUE(folders) << folders.message();
  ASSERT_EQ(folders->size(), 3u);
  EXPECT_EQ((*folders)[0].path, "/A");
  EXPECT_EQ((*folders)[0].files, 0);
  EXPECT_EQ((*folders)[0].faces, 0);
  EXPECT_EQ((*folders)[1].id, b);
  EXPECT_EQ((*folders)[1].files, 2);
  EXPECT_EQ((*folders)[1].faces, 2);
  EXPECT_EQ((*folders)[2].path, "/c");
}

// The statistics and folder rows are kept per connection between calls; after
// every kind of change, on this connection or another, they must equal what
// the plain statements read at that moment.
TEST_F(UserDataTest, KeptCountsFollowEveryChange) {
  auto other_opened = open_library_db(dir_.path() + "/library.db");
  ASSERT_TRUE(other_opened) << other_opened.message();
  Connection& other = **other_opened;

  auto plain_stats = [](Connection& db) {
    auto stmt = db.prepare(
        "SELECT (SELECT COUNT(*) FROM files), (SELECT COUNT(*) FROM faces),"
        " (SELECT COUNT(DISTINCT family COLLATE NOCASE) FROM faces),"
        " (SELECT COUNT(*) FROM faces WHERE active=1), (SELECT COUNT(*) FROM faces WHERE favorite=1),"
        " (SELECT COUNT(*) FROM files WHERE face_count=0),"
        " (SELECT COUNT(*) FROM faces WHERE dup=1) - (SELECT COUNT(DISTINCT hash) FROM faces"
        " WHERE dup=1)");
    EXPECT_TRUE(stmt);
    auto first = stmt->step();
    EXPECT_TRUE(first && *first);
    std::vector<int64_t> row;
    for (int i = 0; i < 7; ++i) row.push_back(stmt->column_int64(i));
    return row;
  };
  auto plain_folders = [](Connection& db) {
    auto stmt = db.prepare(
        "SELECT f.id, f.path, (SELECT COUNT(*) FROM files WHERE folder_id=f.id),"
        " (SELECT COUNT(*) FROM faces JOIN files ON files.id=faces.file_id"
        " WHERE files.folder_id=f.id) FROM folders f ORDER BY f.path COLLATE NOCASE");
    EXPECT_TRUE(stmt);
    std::vector<std::string> rows;
    for (auto more = stmt->step(); more && *more; more = stmt->step()) {
      rows.push_back(std::to_string(stmt->column_int64(0)) + " " + stmt->column_text(1) + " " +
                     std::to_string(stmt->column_int64(2)) + " " +
                     std::to_string(stmt->column_int64(3)));
    }
    return rows;
  };
  auto check = [&](Connection& db, const std::string& step) {
    auto stats = query_library_stats(db);
    ASSERT_TRUE(stats) << step << ": " << stats.message();
    std::vector<int64_t> fast{stats->files,     stats->faces,  stats->families, stats->active,
                              stats->favorites, stats->errors, stats->duplicates};
    EXPECT_EQ(fast, plain_stats(db)) << step;
    auto folders = query_folders(db);
    ASSERT_TRUE(folders) << step << ": " << folders.message();
    std::vector<std::string> rows;
    for (const FolderRow& f : *folders) {
      rows.push_back(std::to_string(f.id) + " " + f.path + " " + std::to_string(f.files) + " " +
                     std::to_string(f.faces));
    }
    EXPECT_EQ(rows, plain_folders(db)) << step;
  };
  auto exec = [](Connection& db, const std::string& sql) {
    Status s = db.exec(sql);
    ASSERT_TRUE(s) << sql << ": " << s.message();
  };

  // Folders with faces, an empty folder, a folder whose only file has no
  // faces; families that differ only in letter case; identical copies.
  int64_t a = add_folder("/a");
  add_folder("/B");
  int64_t c = add_folder("/c");
  int64_t one = add_file(a, "/a/one.ttc", 2);
  int64_t two = add_file(a, "/a/two.ttf");
  add_file(c, "/c/broken.ttf", 0);
  add_face(one, 0, "Sans", 5, "d");
  add_face(one, 1, "SANS", 6, "a");
  add_face(two, 0, "sans", 5, "df");

  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"start", [] {}},
      {"other commits a file and a face",
       [&] {
         exec(other, "INSERT INTO files(path, folder_id, size, mtime, hash, face_count)"
                     " VALUES ('/c/new.ttf', " + std::to_string(c) + ", 1, 1, 1, 1)");
         exec(other, "INSERT INTO faces(file_id, face_index, family, style, full_name,"
                     " postscript, version, designer, foundry, vendor, license, license_url,"
                     " copyright, weight, width, italic, mono, category, variable, axes,"
                     " instances, glyphs, chars, scripts, primary_script, outline, color,"
                     " fs_type, hash) SELECT (SELECT id FROM files WHERE path='/c/new.ttf'), 0,"
                     " 'Serif', '', '',"
                     " '', '', '', '', '', '', '', '', 400, 5, 0, 0, 0, 0, '[]', 0, 0, 0, 0,"
                     " 255, 0, 0, 0, 9");
       }},
      {"own favourite and active flags",
       [&] { exec(*db_, "UPDATE faces SET favorite=1, active=1 WHERE family='SANS'"); }},
      {"other's scan batch",
       [&] {
         exec(other, "BEGIN; UPDATE files SET face_count=0 WHERE path='/a/two.ttf';"
                     " DELETE FROM faces WHERE file_id=" + std::to_string(two) + ";"
                     " UPDATE faces SET family='SERIF', dup=1 WHERE family='Sans'; COMMIT");
       }},
      {"own family rename", [&] { exec(*db_, "UPDATE faces SET family='Mono' WHERE family='SERIF'"); }},
      {"own duplicate flags", [&] { exec(*db_, "UPDATE faces SET dup=1"); }},
      {"own fingerprints", [&] { exec(*db_, "UPDATE faces SET hash=5"); }},
      {"own duplicate flag cleared",
       [&] { exec(*db_, "UPDATE faces SET dup=0 WHERE family='Mono'"); }},
      {"own new folder", [&] { add_folder("/b2"); }},
      {"own folder removal (cascade)", [&] { exec(*db_, "DELETE FROM folders WHERE path='/a'"); }},
      {"own file moved to another folder",
       [&] { exec(*db_, "UPDATE files SET folder_id=(SELECT id FROM folders WHERE path='/B')"); }},
      {"other removes a folder", [&] { exec(other, "DELETE FROM folders WHERE path='/B'"); }},
  };
  for (const auto& [name, change] : steps) {
    change();
    check(*db_, name);
    check(other, name + " (other)");
  }

  // Inside the caller's transaction the counts include its own writes, and a
  // rollback of them is seen by the next call.
  exec(*db_, "BEGIN");
  add_file(c, "/c/late.ttf", 0);
  check(*db_, "own uncommitted file");
  exec(*db_, "ROLLBACK");
  check(*db_, "after the rollback");
}

}  // namespace
}  // namespace glyphbase
