/*
 * Exercises the opening of a library database against real SQLite, then the transactions and
 * statement cache of its connection. Tests about what lies on disk work in a temporary directory,
 * and several prepare the file through one connection, close it by leaving a block, and look at
 * what the next open did. The others use a :memory: database, which lasts only as long as its
 * connection. Two helpers turn a query or the stored parser version into a plain value to compare.
 */
#include "glyphbase/db/library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace glyphbase {
namespace {

// The query must yield at least one row: an empty result counts as a failure, not as 0. Only the
// first column of the first row is read.
int64_t query_int(Connection& db, const std::string& sql) {
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt) << stmt.message();
  auto row = stmt->step();
  EXPECT_TRUE(row && *row) << sql;
  return stmt->column_int64(0);
}

std::string parser_version(Connection& db) {
  auto value = read_setting(db, "parser_version");
  EXPECT_TRUE(value) << value.message();
  return value->value_or("<none>");
}

TEST(LibraryTest, NewFileGetsSchemaAndParserVersion) {
  TempDir dir;
  std::string path = dir.path() + "/library.db";
  auto db = open_library_db(path);
  ASSERT_TRUE(db) << db.message();
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(query_int(**db, "PRAGMA user_version"), 1);
  // The version is spelled out here and in the cases of ParserVersionRule, so raising
  // kParserVersion means changing both.
  EXPECT_EQ(parser_version(**db), "11");
  // SQLite keeps this setting per connection, not in the file, so each open has to apply it; the
  // cascading deletes depend on it.
  EXPECT_EQ(query_int(**db, "PRAGMA foreign_keys"), 1);
  for (const char* table : {"folders", "files", "faces", "faces_fts", "collections",
                            "collection_faces", "settings"}) {
    EXPECT_EQ(query_int(**db, std::string("SELECT count(*) FROM sqlite_master WHERE name='") +
                                  table + "'"),
              1)
        << table;
  }
  // A key without a row is a success that holds no value, distinct from a database error.
  auto missing = read_setting(**db, "theme");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
}

TEST(LibraryTest, ReopenWritesNothing) {
  TempDir dir;
  std::string path = dir.path() + "/library.db";
  { ASSERT_TRUE(open_library_db(path)); }
  {
    auto db = open_library_db(path);
    // folder_id 1 is the folder inserted just before: the first row of an empty table gets rowid
    // 1.
    ASSERT_TRUE((*db)->exec("INSERT INTO folders(path) VALUES ('/f');"
                            "INSERT INTO files(path, folder_id, size, mtime, hash, face_count)"
                            " VALUES ('/f/a.ttf', 1, 10, 1234, 0, 1);"));
  }
  auto db = open_library_db(path);
  ASSERT_TRUE(db);
  EXPECT_EQ(query_int(**db, "SELECT mtime FROM files"), 1234);
  // total_changes() counts the rows inserted, updated or deleted since this connection was opened,
  // so 0 shows that opening rewrote neither the files nor the settings.
  EXPECT_EQ(query_int(**db, "SELECT total_changes()"), 0);
}

TEST(LibraryTest, ParserVersionRule) {
  struct Case {
    const char* stored;  // nullptr: no row
    bool current;
  };
  // Signs and leading zeros are accepted, so "+11" and "011" both read as 11. Spaces, a fraction
  // or a second sign make the text no integer, and twenty nines exceed the 64-bit maximum
  // 9223372036854775807; such texts count as old, just like "10" or a missing row.
  const Case cases[] = {
      {nullptr, false}, {"10", false},  {"abc", false},  {"11.0", false},
      {"", false},      {" 11", false}, {"11 ", false},  {"+-11", false},
      {"99999999999999999999", false},  {"-11", false},  {"+", false},
      {"+11", true},    {"011", true},  {"12", true},    {"11", true},
      {"9223372036854775807", true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = dir.path() + "/library.db";
    {
      auto db = open_library_db(path);
      ASSERT_TRUE(db);
      // Opening has already stored a parser version. Deleting it leaves the nullptr case without a
      // row and lets the other cases insert theirs without a key conflict.
      ASSERT_TRUE((*db)->exec("INSERT INTO folders(path) VALUES ('/f');"
                              "INSERT INTO files(path, folder_id, size, mtime, hash, face_count)"
                              " VALUES ('/f/a.ttf', 1, 10, 1234, 0, 1);"
                              "DELETE FROM settings;"));
      if (c.stored) {
        auto stmt = (*db)->prepare("INSERT INTO settings VALUES ('parser_version', ?1)");
        stmt->bind(1, c.stored);
        ASSERT_TRUE(stmt->run());
      }
    }
    auto db = open_library_db(path);
    ASSERT_TRUE(db) << db.message();
    EXPECT_EQ(query_int(**db, "SELECT mtime FROM files"), c.current ? 1234 : -1)
        << "stored: " << (c.stored ? c.stored : "<none>");
    // A current version keeps its exact text, so "+11" is not rewritten as "11"; an outdated or
    // unreadable one is replaced.
    EXPECT_EQ(parser_version(**db), c.current ? c.stored : "11")
        << "stored: " << (c.stored ? c.stored : "<none>");
  }
}

TEST(LibraryTest, LaterUserVersionRunsNoSchema) {
  TempDir dir;
  std::string path = dir.path() + "/library.db";
  {
    // A plain connection bypasses the library's own setup. The settings row holds a current
    // version because a reset would need the files table, which this database lacks.
    auto raw = Connection::open(path);
    ASSERT_TRUE((*raw)->exec("PRAGMA user_version=5; CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                             "INSERT INTO settings VALUES ('parser_version', '11');"));
  }
  auto db = open_library_db(path);
  ASSERT_TRUE(db) << db.message();
  EXPECT_EQ(query_int(**db, "SELECT count(*) FROM sqlite_master WHERE name='faces'"), 0);
  EXPECT_EQ(query_int(**db, "PRAGMA user_version"), 5);
}

TEST(LibraryTest, ForeignFileGivesDatabaseError) {
  TempDir dir;
  std::string path = dir.path() + "/library.db";
  { std::FILE* f = std::fopen(path.c_str(), "wb"); std::fputs(std::string(8192, 'x').c_str(), f); std::fclose(f); }
  // SQLite notices a wrong header when it first reads the file, not when it opens the handle, so
  // the error has to be carried out of the setup steps.
  auto db = open_library_db(path);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.message(), "file is not a database");
}

TEST(LibraryTest, DeletingFolderCascades) {
  auto db = open_library_db(":memory:");
  ASSERT_TRUE(db);
  Connection& c = **db;
  // Parents go in before their children, since foreign keys are enforced as each row is inserted.
  ASSERT_TRUE(c.exec(
      "INSERT INTO folders(id, path) VALUES (1, '/f');"
      "INSERT INTO files(id, path, folder_id, size, mtime, hash, face_count) VALUES (1, '/f/a.ttf', 1, 1, 1, 0, 1);"
      "INSERT INTO faces(id, file_id, face_index, family, style, full_name, postscript, version, designer,"
      " foundry, vendor, license, license_url, copyright, weight, width, italic, mono, category, variable,"
      " axes, instances, glyphs, chars, scripts, primary_script, outline, color, fs_type, hash)"
      " VALUES (1, 1, 0, 'Alder', 'Regular', 'Alder Regular', 'Alder-Regular', '', '', '', '', '', '', '',"
      " 400, 5, 0, 0, 0, 0, '[]', 0, 10, 10, 0, 255, 0, 0, 0, 0);"
      "INSERT INTO collections(id, name) VALUES (1, 'c');"
      "INSERT INTO collection_faces VALUES (1, 1);"));
  // Nothing here writes to faces_fts directly: the schema itself must index the new face, and the
  // lower-case word must find 'Alder'.
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM faces_fts WHERE faces_fts MATCH 'alder'"), 1);
  // One delete has to travel from folders to files, on to faces, and from there to
  // collection_faces and the full-text index.
  ASSERT_TRUE(c.exec("DELETE FROM folders WHERE id=1"));
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM files"), 0);
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM faces"), 0);
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM collection_faces"), 0);
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM faces_fts WHERE faces_fts MATCH 'alder'"), 0);
}

TEST(TransactionTest, FailureRollsBackAndCacheStaysUsable) {
  auto db = open_library_db(":memory:");
  ASSERT_TRUE(db);
  Connection& c = **db;
  const std::string insert = "INSERT INTO folders(path) VALUES (?1)";
  // The first two inserts succeed and the third fails, so a count of 0 afterwards, not 2, proves
  // the rollback. The callback only has to return the failed status.
  Status failed = with_transaction(c, [&]() -> Status {
    for (const char* path : {"/a", "/b", "/a"}) {  // the second "/a" breaks UNIQUE
      auto stmt = c.prepare_cached(insert);
      if (!stmt) return stmt.status();
      stmt->bind(1, path);
      if (Status s = stmt->run(); !s) return s;
    }
    return Status::ok();
  });
  EXPECT_FALSE(failed);
  EXPECT_EQ(failed.message(), "UNIQUE constraint failed: folders.path");
  EXPECT_FALSE(c.in_transaction());
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM folders"), 0);

  // The same SQL text is used again on purpose: the statement that just failed must be ready to
  // bind and run once more.
  Status ok = with_transaction(c, [&]() -> Status {
    auto stmt = c.prepare_cached(insert);
    stmt->bind(1, "/c");
    return stmt->run();
  });
  EXPECT_TRUE(ok) << ok.message();
  EXPECT_EQ(query_int(c, "SELECT count(*) FROM folders"), 1);
}

TEST(TransactionTest, StatementCacheEvictsLeastRecentlyUsed) {
  auto db = open_library_db(":memory:");
  ASSERT_TRUE(db);
  Connection& c = **db;
  for (int i = 0; i < 40; ++i) {
    // Each of the 20 texts comes round twice, at i and i + 20, with 19 others between, and must
    // give its own value whether its statement was kept or prepared anew.
    auto stmt = c.prepare_cached("SELECT " + std::to_string(i % 20));
    ASSERT_TRUE(stmt);
    auto row = stmt->step();
    ASSERT_TRUE(row && *row);
    EXPECT_EQ(stmt->column_int64(0), i % 20);
  }
  // Two copies of one statement may be out at once.
  auto first = c.prepare_cached("SELECT 1");
  auto second = c.prepare_cached("SELECT 1");
  ASSERT_TRUE(first && second);
  // A shared handle would let one user's step or reset disturb the other's row.
  EXPECT_NE(first->handle(), second->handle());
}

}  // namespace
}  // namespace glyphbase
