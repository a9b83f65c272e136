/*
 * Runs the writers and reads of the user data library against a database file in a temporary
 * directory. The fixture opens it and fills it through small helpers, then brings the statistics
 * and folder rows into one comparable form in two ways: plain() counts with direct SQL, and
 * answered() asks the library. The earlier tests compare against fixed numbers. The last two
 * commit changes through two connections to the same file and compare the two forms after each
 * change, first for kept answers read again on the calling thread, then with the background reader
 * at work.
 */
#include "glyphbase/db/user_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>

#include "glyphbase/db/background_reader.h"
#include "glyphbase/db/library.h"
#include "tests/support/library_builder.h"
#include "tests/support/temp_dir.h"

namespace glyphbase {
namespace {

using Ids = std::vector<int64_t>;

class UserDataTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests may use db_ without
  // checking it.
  void SetUp() override {
    auto opened = open_library_db(dir_.path() + "/library.db");
    ASSERT_TRUE(opened) << opened.message();
    db_ = std::move(*opened);
  }

  // Returns the rowid of the connection's latest insert, so the result means something only when
  // sql is an INSERT. Failures use EXPECT because the ASSERT macros return without a value and
  // need a void function.
  int64_t insert(const std::string& sql) {
    Status s = db_->exec(sql);
    EXPECT_TRUE(s) << sql << ": " << s.message();
    return db_->last_insert_rowid();
  }
  // The qualified name is needed: a plain add_folder would find this member, which takes one
  // argument, and hide the namespace function. The same holds for the two helpers below.
  int64_t add_folder(const std::string& path) { return glyphbase::add_folder(*db_, path); }
  // face_count is stored as given and adds no face rows. A test can therefore make a file without
  // faces (0), or leave the stored count different from the rows that add_face creates.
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
    // Each letter is searched for on its own, so the order is free: "daf" sets all three flags and
    // an empty string sets none.
    face.active = flags.find('a') != std::string::npos;
    face.favorite = flags.find('f') != std::string::npos;
    face.dup = flags.find('d') != std::string::npos;
    return glyphbase::add_face(*db_, file, face);
  }
  // Returns the first column of the first row. A statement without a row counts as a failure, so
  // missing rows cannot pass for a zero.
  int64_t scalar(const std::string& sql) {
    auto stmt = db_->prepare(sql);
    EXPECT_TRUE(stmt) << stmt.message();
    auto row = stmt->step();
    EXPECT_TRUE(row && *row) << sql;
    return stmt->column_int64(0);
  }

  // The statistics and folder rows by plain statements, and as the library
  // answers them, in one comparable form.
  struct Counts {
    // Seven numbers in the order of the fields of LibraryStats; index 4 is the favourites, which a
    // test below reads by position.
    std::vector<int64_t> stats;
    // One text per folder in the order returned, so rows in the wrong order compare unequal as
    // well.
    std::vector<std::string> folders;
    bool operator==(const Counts&) const = default;
    // GoogleTest finds this function by argument-dependent lookup and uses it to show both sides
    // of a failed comparison.
    friend void PrintTo(const Counts& c, std::ostream* out) {
      for (int64_t v : c.stats) *out << v << " ";
      for (const std::string& f : c.folders) *out << "| " << f;
    }
  };
  // Joins a row into one text: folder 1 at /a with 2 files and 3 faces gives "1 /a 2 3". Both
  // forms go through here, so equal rows give equal texts.
  static std::string folder_text(int64_t id, const std::string& path, int64_t files,
                                 int64_t faces) {
    return std::to_string(id) + " " + path + " " + std::to_string(files) + " " +
           std::to_string(faces);
  }
  // Counts afresh with each call and uses none of the library's reads, which makes it the
  // reference for answered(). It runs on the given connection and so sees that connection's
  // uncommitted writes too. The two statements describe one moment as long as nothing is committed
  // between them.
  static Counts plain(Connection& db) {
    Counts counts;
    // Duplicates are the flagged faces less their distinct hashes, so one copy of each group is
    // not counted: flagged hashes 7, 7, 7, 8, 8 give 5 - 2 = 3.
    auto stats = db.prepare(
        "SELECT (SELECT COUNT(*) FROM files), (SELECT COUNT(*) FROM faces),"
        " (SELECT COUNT(DISTINCT family COLLATE NOCASE) FROM faces),"
        " (SELECT COUNT(*) FROM faces WHERE active=1), (SELECT COUNT(*) FROM faces WHERE favorite=1),"
        " (SELECT COUNT(*) FROM files WHERE face_count=0),"
        " (SELECT COUNT(*) FROM faces WHERE dup=1) - (SELECT COUNT(DISTINCT hash) FROM faces"
        " WHERE dup=1)");
    EXPECT_TRUE(stats);
    auto first = stats->step();
    EXPECT_TRUE(first && *first);
    for (int i = 0; i < 7; ++i) counts.stats.push_back(stats->column_int64(i));
    // The counts are subqueries per folder, so a folder without files keeps its row with zeros. A
    // file whose folder id has no row appears in no folder, though the statistics above count it.
    auto folders = db.prepare(
        "SELECT f.id, f.path, (SELECT COUNT(*) FROM files WHERE folder_id=f.id),"
        " (SELECT COUNT(*) FROM faces JOIN files ON files.id=faces.file_id"
        " WHERE files.folder_id=f.id) FROM folders f ORDER BY f.path COLLATE NOCASE");
    EXPECT_TRUE(folders);
    for (auto more = folders->step(); more && *more; more = folders->step()) {
      counts.folders.push_back(folder_text(folders->column_int64(0), folders->column_text(1),
                                           folders->column_int64(2), folders->column_int64(3)));
    }
    return counts;
  }
  // A failed read is reported and leaves its list empty. For the statistics this also makes the
  // comparison with the seven numbers of plain() fail.
  static Counts answered(Connection& db) {
    Counts counts;
    auto stats = query_library_stats(db);
    EXPECT_TRUE(stats) << stats.message();
    if (stats) {
      // The order must match the select list in plain(), since the numbers are compared by
      // position.
      counts.stats = {stats->files,     stats->faces,  stats->families, stats->active,
                      stats->favorites, stats->errors, stats->duplicates};
    }
    auto folders = query_folders(db);
    EXPECT_TRUE(folders) << folders.message();
    if (folders) {
      for (const FolderRow& f : *folders) {
        counts.folders.push_back(folder_text(f.id, f.path, f.files, f.faces));
      }
    }
    return counts;
  }

  // Declared before db_ and therefore destroyed after it: the connection closes while its
  // directory object still exists.
  TempDir dir_;
  std::unique_ptr<Connection> db_;
};

TEST_F(UserDataTest, WriteFavorites) {
  int64_t file = add_file(add_folder("/f"), "/f/a.ttc", 2);
  int64_t a = add_face(file, 0, "A");
  int64_t b = add_face(file, 1, "A");

  // Face a is listed twice and 999 has no row; the call still succeeds and two faces carry the
  // flag.
  ASSERT_TRUE(write_favorites(*db_, {a, b, a, 999}, true));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM faces WHERE favorite=1"), 2);
  ASSERT_TRUE(write_favorites(*db_, {b}, false));
  EXPECT_EQ(scalar("SELECT favorite FROM faces WHERE id=" + std::to_string(a)), 1);
  EXPECT_EQ(scalar("SELECT favorite FROM faces WHERE id=" + std::to_string(b)), 0);
  // An empty list with flag false must not be taken for "clear the flag everywhere": face a stays
  // a favourite.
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

  // Face a is named twice in this call and once more in the next, yet both calls together leave
  // two memberships.
  ASSERT_TRUE(add_to_collection(*db_, first, Ids{a, a, b}));
  ASSERT_TRUE(add_to_collection(*db_, first, Ids{a}));
  EXPECT_EQ(members(first), 2);

  // A missing face fails the whole list: neither earlier face becomes a member.
  Status missing_face = add_to_collection(*db_, second, Ids{a, c, 999});
  EXPECT_FALSE(missing_face);
  // The text shows that the list was refused by the foreign key and not by some other error.
  EXPECT_NE(missing_face.message().find("FOREIGN KEY"), std::string::npos)
      << missing_face.message();
  EXPECT_EQ(members(second), 0);
  EXPECT_FALSE(db_->in_transaction());
  EXPECT_FALSE(add_to_collection(*db_, 999, Ids{a}));

  // Of the three ids only a is a member. Its removal goes through although c and 999 match
  // nothing, which leaves b.
  ASSERT_TRUE(remove_from_collection(*db_, first, Ids{a, c, 999}));
  EXPECT_EQ(members(first), 1);
  ASSERT_TRUE(remove_from_collection(*db_, first, {}));

  auto rows = query_collections(*db_);
  ASSERT_TRUE(rows) << rows.message();
  // Both collections have the same sort position, so the name puts "first" ahead of "second". The
  // second has no members and must still be listed, with 0 faces.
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
  // The sort position outranks the name: zulu at -1 leads and aardvark at 1 comes last. The tie at
  // 0 between beta and Alpha is settled by name, against the order of insertion.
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
  // The size is checked before the rows go into the map, because the map would hide a face
  // returned twice.
  ASSERT_EQ(active->size(), 2u);
  // The query promises no order, so the rows are compared by id.
  std::map<int64_t, std::string> by_id;
  for (const auto& face : *active) by_id[face.id] = face.path;
  EXPECT_EQ(by_id, (std::map<int64_t, std::string>{{a, "/f/one.ttc"}, {c, "/f/two.ttf"}}));

  // Face b is not active, so this also shows that a location does not depend on the flag.
  auto location = query_face_location(*db_, b);
  ASSERT_TRUE(location) << location.message();
  ASSERT_TRUE(location->has_value());
  EXPECT_EQ((*location)->path, "/f/one.ttc");
  EXPECT_EQ((*location)->face_index, 1u);

  // An unknown id is a successful read without a value, not an error.
  auto none = query_face_location(*db_, 999);
  ASSERT_TRUE(none) << none.message();
  EXPECT_FALSE(none->has_value());
}

// A value of an unexpected storage class or range fails the whole read.
TEST_F(UserDataTest, BadStoredValuesAreErrors) {
  int64_t file = add_file(add_folder("/f"), "/f/a.ttf");
  int64_t face = add_face(file, 0, "A");
  // Each statement overwrites the damage of the one before. -1 and 4294967296 (2^32) lie just
  // outside uint32_t, and a plain narrowing would turn the latter into index 0. 'one' and 1.5 have
  // no lossless integer form, so SQLite keeps them as text and real.
  for (const char* damage :
       {"UPDATE faces SET face_index=-1", "UPDATE faces SET face_index=4294967296",
        "UPDATE faces SET face_index='one'", "UPDATE faces SET face_index=1.5"}) {
    ASSERT_TRUE(db_->exec(damage));
    EXPECT_FALSE(query_face_location(*db_, face)) << damage;
  }
  // 2^32 - 1 is the largest index that fits and must still be read, which fixes the upper bound
  // exactly.
  ASSERT_TRUE(db_->exec("UPDATE faces SET face_index=4294967295"));
  auto largest = query_face_location(*db_, face);
  ASSERT_TRUE(largest && largest->has_value());
  EXPECT_EQ((*largest)->face_index, 4294967295u);

  // X'00' is a blob, neither text nor NULL. One such row fails the whole list instead of being
  // left out or read as "no colour".
  insert("INSERT INTO collections(name, color) VALUES ('c', X'00')");
  EXPECT_FALSE(query_collections(*db_));
}

TEST_F(UserDataTest, LibraryStats) {
  int64_t folder = add_folder("/f");
  int64_t one = add_file(folder, "/f/one.ttf");
  int64_t two = add_file(folder, "/f/two.ttf");
  int64_t three = add_file(folder, "/f/three.ttf");
  // A stored face count of 0 is what makes a file an error; this file and the next give the 2
  // expected below.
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
  // Faces are counted from their rows: the stored counts of the files add up to 3, but six faces
  // were added.
  EXPECT_EQ(stats->faces, 6);
  // The three spellings of Serif are one family, next to Sans and Mono.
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
  // A file without faces still counts as a file of its folder, so /b has 2 files while its 2 faces
  // both come from x.ttc.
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
  // A second connection to the same file. Its commits reach db_ only through the database, as
  // those of a scan would.
  auto other_opened = open_library_db(dir_.path() + "/library.db");
  ASSERT_TRUE(other_opened) << other_opened.message();
  Connection& other = **other_opened;

  // Demands exact equality even after the other connection's commit. That relies on this small
  // library staying below the sync limit, where a stale answer is read again on the calling
  // thread.
  auto check = [&](Connection& db, const std::string& step) {
    EXPECT_EQ(answered(db), plain(db)) << step;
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
  // The start has three faces but one family, and two flagged copies of hash 5, so one duplicate.
  // Face 1 of the first file has its own hash and no flag.
  add_face(one, 0, "Sans", 5, "d");
  add_face(one, 1, "SANS", 6, "a");
  add_face(two, 0, "sans", 5, "df");

  // The steps run in order on the same data, and each builds on the ones before. "start" changes
  // nothing: it makes both connections keep an answer that the later steps can turn stale.
  const std::vector<std::pair<std::string, std::function<void()>>> steps = {
      {"start", [] {}},
      {"other commits a file and a face",
       [&] {
         // Written as SQL because the fixture's helpers write through db_, and this has to be
         // another connection's commit.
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
         // One transaction, so db_ sees the three changes as a single commit. File two loses its
         // faces and moves to the errors, while other faces change family and duplicate flag.
         exec(other, "BEGIN; UPDATE files SET face_count=0 WHERE path='/a/two.ttf';"
                     " DELETE FROM faces WHERE file_id=" + std::to_string(two) + ";"
                     " UPDATE faces SET family='SERIF', dup=1 WHERE family='Sans'; COMMIT");
       }},
      {"own family rename", [&] { exec(*db_, "UPDATE faces SET family='Mono' WHERE family='SERIF'"); }},
      {"own duplicate flags", [&] { exec(*db_, "UPDATE faces SET dup=1"); }},
      {"own fingerprints", [&] { exec(*db_, "UPDATE faces SET hash=5"); }},
      {"own text fingerprint",
       [&] { exec(*db_, "UPDATE faces SET hash='5x' WHERE id=(SELECT MIN(id) FROM faces)"); }},
      {"own duplicate flag cleared",
       [&] { exec(*db_, "UPDATE faces SET dup=0 WHERE family='Mono'"); }},
      {"own new folder", [&] { add_folder("/b2"); }},
      {"own folder renamed", [&] { exec(*db_, "UPDATE folders SET path='/0' WHERE path='/b2'"); }},
      {"own empty folder removed", [&] { exec(*db_, "DELETE FROM folders WHERE path='/0'"); }},
      {"own file of a folder id without a row",
       [&] {
         exec(*db_, "PRAGMA foreign_keys=OFF");
         exec(*db_, "INSERT INTO files(path, folder_id, size, mtime, hash, face_count)"
                    " VALUES ('/o/orphan.ttf', 999, 1, 1, 1, 1)");
         // Enforcement is a setting of the connection and must be on again for the later removal
         // of /a, which counts on the cascade.
         exec(*db_, "PRAGMA foreign_keys=ON");
       }},
      {"own folder of that id", [&] { exec(*db_, "INSERT INTO folders(id, path) VALUES (999, '/o')"); }},
      {"own folder removal (cascade)", [&] { exec(*db_, "DELETE FROM folders WHERE path='/a'"); }},
      {"own file moved to another folder",
       [&] { exec(*db_, "UPDATE files SET folder_id=(SELECT id FROM folders WHERE path='/B')"); }},
      {"other removes a folder", [&] { exec(other, "DELETE FROM folders WHERE path='/B'"); }},
  };
  // Both connections are checked after each step. A change is thus seen once as the connection's
  // own write and once as a commit from outside.
  for (const auto& [name, change] : steps) {
    change();
    check(*db_, name);
    check(other, name + " (other)");
  }

  // Inside the caller's transaction the counts include its own writes, and a
  // rollback of them is seen by the next call.
  exec(*db_, "BEGIN");
  add_file(c, "/c/late.ttf", 0);
  // The other connection is left out here, since it cannot see the file before a commit.
  check(*db_, "own uncommitted file");
  exec(*db_, "ROLLBACK");
  // The answer kept inside the transaction includes the late file and must not outlive the
  // rollback.
  check(*db_, "after the rollback");
}


// With reads ahead (sync limit 0): after another connection's commit each
// answer is the statements' result at one moment, before or after it; the
// connection's own writes show at once; after waiting for the read ahead the
// answer is the result after it.
TEST_F(UserDataTest, ReadsAheadAfterOtherCommits) {
  auto other_opened = open_library_db(dir_.path() + "/library.db");
  ASSERT_TRUE(other_opened) << other_opened.message();
  Connection& other = **other_opened;
  // With a limit of 0 even this library of one face counts as large, so db_ answers from the last
  // moment while its background reader works.
  set_reader_sync_limit(*db_, 0);

  int64_t a = add_folder("/a");
  add_face(add_file(a, "/a/one.ttf"), 0, "Sans", 1, "f");
  int next_file = 0;
  // Another connection's scan batch: a file with a face, and one more
  // favourite, so that counts of two moments never mix unseen.
  auto other_batch = [&] {
    // The number gives each batch a new path and a new family. The first batch takes files, faces,
    // families and favourites from 1 to 2 together, so an answer mixing two moments matches
    // neither.
    const std::string path = "/a/new" + std::to_string(++next_file) + ".ttf";
    Status s = other.exec(
        "BEGIN; INSERT INTO files(path, folder_id, size, mtime, hash, face_count) VALUES ('" +
        path + "', " + std::to_string(a) +
        ", 1, 1, 1, 1);"
        " INSERT INTO faces(file_id, face_index, family, style, full_name, postscript, version,"
        " designer, foundry, vendor, license, license_url, copyright, weight, width, italic, mono,"
        " category, variable, axes, instances, glyphs, chars, scripts, primary_script, outline,"
        " color, fs_type, hash, favorite) VALUES (last_insert_rowid(), 0, 'Fam" +
        std::to_string(next_file) +
        "', '', '', '', '', '', '', '', '', '', '', 400, 5, 0, 0, 0, 0, '[]', 0, 0, 0, 0, 255,"
        " 0, 0, 0, 9, 1); COMMIT");
    ASSERT_TRUE(s) << s.message();
  };
  auto own = [&](const std::string& sql) {
    Status s = db_->exec(sql);
    ASSERT_TRUE(s) << sql << ": " << s.message();
  };
  // Starts the reads that are due, waits for them and then demands the exact current counts. This
  // holds as long as nothing is committed between the wait and the comparison.
  auto wait_ahead = [&](const std::string& step) {
    ReadsAhead ahead = read_library_ahead(*db_);
    ASSERT_TRUE(ahead.status()) << step << ": " << ahead.status().message();
    ahead.wait();
    EXPECT_EQ(answered(*db_), plain(*db_)) << step << ", after the read ahead";
  };
  // Each answer equals one of the moments.
  auto expect_one_of = [&](const std::vector<Counts>& moments, const std::string& step) {
    Counts got = answered(*db_);
    bool stats = false, folders = false;
    for (const Counts& m : moments) {
      stats = stats || got.stats == m.stats;
      folders = folders || got.folders == m.folders;
    }
    EXPECT_TRUE(stats && folders) << step << ": " << ::testing::PrintToString(got);
  };
  // No earlier moment is kept yet, so the first answer must already be exact.
  EXPECT_EQ(answered(*db_), plain(*db_)) << "first read";

  Counts before = plain(*db_);
  other_batch();
  // plain() reads the new moment directly and leaves the kept answers alone, so the next call
  // still has the old one to give.
  Counts after = plain(*db_);
  // The first call answers the last moment and starts reading the new one.
  EXPECT_EQ(query_library_stats(*db_)->favorites, before.stats[4]);
  expect_one_of({before, after}, "other's batch");
  wait_ahead("other's batch");
  ReadsAhead nothing = read_library_ahead(*db_);
  ASSERT_TRUE(nothing.status()) << nothing.status().message();
  EXPECT_TRUE(nothing.empty()) << "nothing to read when current";

  // Own writes after another commit show at once; the folder rows, which
  // hold no flags, may still answer the last moment for the flags.
  before = plain(*db_);
  other_batch();
  after = plain(*db_);
  EXPECT_TRUE(answered(*db_) == before || answered(*db_) == after);
  // This second batch makes the kept answers stale again before the own write. The statistics must
  // then show the batches and the flags together: 4 active faces of 4, and no favourites.
  other_batch();
  own("UPDATE faces SET favorite=0, active=1");
  after = plain(*db_);
  EXPECT_EQ(answered(*db_).stats, after.stats) << "own flags";
  wait_ahead("own flags");

  // A new folder shows at once; the statistics, which hold no folders, may
  // answer the last moment.
  before = plain(*db_);
  other_batch();
  own("INSERT INTO folders(path) VALUES ('/b')");
  after = plain(*db_);
  Counts got = answered(*db_);
  EXPECT_EQ(got.folders, after.folders) << "own folder";
  // The batch came from outside, so the statistics may or may not include it yet; both moments are
  // accepted.
  EXPECT_TRUE(got.stats == before.stats || got.stats == after.stats) << "own folder";
  wait_ahead("own folder");
  own("UPDATE folders SET path='/0' WHERE path='/b'");
  EXPECT_EQ(answered(*db_), plain(*db_)) << "own folder renamed";
  // A read begun after an own write serves the next call.
  own("UPDATE files SET face_count=3 WHERE path='/a/one.ttf'");
  ReadsAhead ahead = read_library_ahead(*db_);
  ASSERT_TRUE(ahead.status() && !ahead.empty()) << "a read after an own write";
  // Asked without waiting first: the call itself has to wait for a read that includes the write,
  // and may not fall back on the last moment.
  EXPECT_EQ(answered(*db_), plain(*db_)) << "own file, read ahead";

  // A read begun before an own write is not taken for the moment after it.
  other_batch();
  ReadsAhead begun = read_library_ahead(*db_);
  ASSERT_TRUE(begun.status() && !begun.empty()) << "a read after other's batch";
  // The read begun above may have seen the library with this file, so its result cannot serve the
  // call that follows.
  own("DELETE FROM files WHERE path='/a/new1.ttf'");
  EXPECT_EQ(answered(*db_), plain(*db_)) << "own removal while a read is under way";
  // Once finished, the older read must not replace the newer answer already given.
  begun.wait();
  EXPECT_EQ(answered(*db_), plain(*db_)) << "own removal, read done";

  // Batches while a read is under way: answers stay within the moments seen,
  // and the next read ahead catches up.
  before = plain(*db_);
  other_batch();
  Counts middle = plain(*db_);
  // The handle is dropped without a call to wait(), so the read may see the library before or
  // after the next batch. That is why three moments are accepted below.
  ASSERT_TRUE(read_library_ahead(*db_).status());
  other_batch();
  after = plain(*db_);
  expect_one_of({before, middle, after}, "two batches");
  wait_ahead("two batches");
}

}  // namespace
}  // namespace glyphbase
