// Library folders that overlap (/X and /X/sub both listed): their files are
// stored once, parsed once, and survive the removal of either folder while
// the other still holds them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "glyphbase/db/library.h"
#include "glyphbase/db/store.h"
#include "glyphbase/db/user_data.h"
#include "glyphbase/library/folder_scan.h"
#include "tests/support/sql_value.h"
#include "tests/support/temp_dir.h"

namespace glyphbase {
namespace {

class OverlappingFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_library_db(dir_.path() + "/library.db");
    ASSERT_TRUE(opened) << opened.message();
    db_ = std::move(*opened);
    x_ = dir_.path() + "/X";
    // a.ttf in X; b.ttf and c.ttf in X/sub; d.ttf in X/sub2, a sibling
    // whose name begins like sub's.
    for (const char* name : {"a.ttf", "sub/b.ttf", "sub/c.ttf", "sub2/d.ttf"}) put_font(name);
  }

  // A copy of the fixture font at X/`name`, written at `mtime`.
  void put_font(const std::string& name, time_t mtime = 1700000000) {
    std::filesystem::path path = x_ + "/" + name;
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(VT_FIXTURE_DIR "/fonts/vellum-test.ttf", path,
                               std::filesystem::copy_options::overwrite_existing);
    timeval times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(utimes(path.c_str(), times), 0);
  }

  int64_t add(const std::string& relative) {
    auto id = ensure_folder(*db_, relative.empty() ? x_ : x_ + "/" + relative);
    EXPECT_TRUE(id) << id.message();
    ids_[relative] = id ? *id : -1;
    return ids_[relative];
  }

  ScanReport scan(const std::string& relative) {
    std::atomic<bool> cancel{false};
    auto report = scan_folder(*db_, ids_.at(relative), relative.empty() ? x_ : x_ + "/" + relative,
                              nullptr, cancel);
    EXPECT_TRUE(report) << relative << ": " << report.message();
    return report ? *report : ScanReport{};
  }

  // Removes the folder as remove_folder does, without the font registry.
  void remove(const std::string& relative) {
    ASSERT_TRUE(with_write_transaction(*db_, [&]() -> Status {
      if (Status kept = hand_over_held_files(*db_, ids_.at(relative)); !kept) return kept;
      return db_->exec("DELETE FROM folders WHERE id=" + std::to_string(ids_.at(relative)));
    }));
    ids_.erase(relative);
  }

  // "name:folder" for every stored file, by name; folder is the relative
  // folder that owns the row.
  std::string owners() {
    std::map<int64_t, std::string> folders;
    for (const auto& [relative, id] : ids_) folders[id] = relative.empty() ? "X" : relative;
    std::string out;
    auto stmt = db_->prepare("SELECT path, folder_id FROM files ORDER BY path");
    while (stmt && stmt->step().value()) {
      std::string path = stmt->column_text(0).substr(x_.size() + 1);
      auto folder = folders.find(stmt->column_int64(1));
      out += (out.empty() ? "" : " ") + path + ":" +
             (folder == folders.end() ? "?" : folder->second);
    }
    return out;
  }

  int64_t query_int(const std::string& sql) { return sql_int(*db_, sql); }

  TempDir dir_;
  std::string x_;
  std::unique_ptr<Connection> db_;
  std::map<std::string, int64_t> ids_;  // relative folder ("" for X) -> id
};

void expect_parsed(const ScanReport& r, uint64_t found, uint64_t parsed, uint64_t removed,
                   const char* what) {
  EXPECT_EQ(r.found, found) << what;
  EXPECT_EQ(r.unchanged, found - parsed) << what;
  EXPECT_EQ(r.added_or_changed, parsed) << what;
  EXPECT_EQ(r.removed, removed) << what;
}

// Each file is parsed once, whichever folder was added first; the nearest
// folder owns it, and unchanged rescans parse and write nothing.
TEST_F(OverlappingFoldersTest, UnchangedRescansParseNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> order;  // folders added and scanned in this order
    std::vector<uint64_t> parsed;    // by each first scan
  };
  const Case cases[] = {
      {"outer first", {"", "sub"}, {4, 0}},
      {"inner first", {"sub", ""}, {2, 2}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(db_->exec("DELETE FROM folders"));
    ids_.clear();
    for (size_t i = 0; i < c.order.size(); ++i) {
      add(c.order[i]);
      EXPECT_EQ(scan(c.order[i]).added_or_changed, c.parsed[i]) << c.what << " " << c.order[i];
    }
    EXPECT_EQ(owners(), "a.ttf:X sub/b.ttf:sub sub/c.ttf:sub sub2/d.ttf:X") << c.what;
    EXPECT_EQ(query_int("SELECT count(*) FROM faces"), 4) << c.what;

    const int64_t writes = sqlite3_total_changes64(db_->handle());
    for (int round = 0; round < 2; ++round) {
      expect_parsed(scan(""), 4, 0, 0, c.what);
      expect_parsed(scan("sub"), 2, 0, 0, c.what);
    }
    EXPECT_EQ(sqlite3_total_changes64(db_->handle()), writes) << c.what;
  }
}

// What changed on disk is parsed by the first folder that meets it and ends
// with the nearest folder; a file gone from the disk is removed by the
// folder that owns it, and left alone by the others.
TEST_F(OverlappingFoldersTest, ChangesAndVanishedFilesInTheOverlap) {
  add("");
  add("sub");
  scan("");
  scan("sub");
  const int64_t b = query_int("SELECT id FROM files WHERE path LIKE '%/sub/b.ttf'");

  put_font("sub/b.ttf", 1700000100);
  expect_parsed(scan(""), 4, 1, 0, "X meets the change");
  expect_parsed(scan("sub"), 2, 0, 0, "sub takes it back unparsed");
  EXPECT_EQ(owners(), "a.ttf:X sub/b.ttf:sub sub/c.ttf:sub sub2/d.ttf:X");
  EXPECT_EQ(query_int("SELECT id FROM files WHERE path LIKE '%/sub/b.ttf'"), b);

  ASSERT_EQ(unlink((x_ + "/sub/c.ttf").c_str()), 0);
  expect_parsed(scan(""), 3, 0, 0, "X leaves sub's file to sub");
  expect_parsed(scan("sub"), 1, 0, 1, "sub removes it");
  EXPECT_EQ(owners(), "a.ttf:X sub/b.ttf:sub sub2/d.ttf:X");
}

// Removing a folder keeps every file another listed folder holds, with its
// faces' favourite, collection and active flags; the files it alone holds go.
TEST_F(OverlappingFoldersTest, RemovalKeepsWhatAnotherFolderHolds) {
  struct Case {
    const char* what;
    std::vector<std::string> folders;  // added in this order
    std::vector<std::string> scanned;  // then scanned in this order
    std::string removed;
    std::string owners_after;
  };
  const Case cases[] = {
      {"inner removed", {"", "sub"}, {"", "sub"}, "sub",
       "a.ttf:X sub/b.ttf:X sub/c.ttf:X sub2/d.ttf:X"},
      {"outer removed", {"", "sub"}, {"", "sub"}, "", "sub/b.ttf:sub sub/c.ttf:sub"},
      {"outer removed before the inner was scanned", {"", "sub"}, {""}, "",
       "sub/b.ttf:sub sub/c.ttf:sub"},
      // "X/sub/" is the same folder written another way: its files have the
      // same paths.
      {"one folder listed twice", {"", "sub", "sub/"}, {"", "sub", "sub/"}, "sub",
       "a.ttf:X sub/b.ttf:sub/ sub/c.ttf:sub/ sub2/d.ttf:X"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(db_->exec("DELETE FROM folders; DELETE FROM collections"));
    ids_.clear();
    for (const std::string& folder : c.folders) add(folder);
    for (const std::string& folder : c.scanned) scan(folder);
    std::vector<int64_t> faces;
    auto stmt = db_->prepare("SELECT id FROM faces");
    while (stmt && stmt->step().value()) faces.push_back(stmt->column_int64(0));
    ASSERT_EQ(faces.size(), 4u) << c.what;
    ASSERT_TRUE(write_favorites(*db_, faces, true));
    ASSERT_TRUE(db_->exec("INSERT INTO collections(name) VALUES ('Kept')"));
    ASSERT_TRUE(add_to_collection(*db_, db_->last_insert_rowid(), faces));
    ASSERT_TRUE(db_->exec("UPDATE faces SET active=1"));

    remove(c.removed);
    EXPECT_EQ(owners(), c.owners_after) << c.what;
    const int64_t kept = query_int("SELECT count(*) FROM files");
    EXPECT_EQ(query_int("SELECT count(*) FROM faces WHERE favorite=1 AND active=1"), kept) << c.what;
    EXPECT_EQ(query_int("SELECT count(*) FROM collection_faces"), kept) << c.what;

    // The folders left find everything as they hold it.
    for (const auto& [folder, id] : std::map<std::string, int64_t>(ids_)) {
      EXPECT_EQ(scan(folder).added_or_changed, 0u) << c.what << " " << folder;
    }
    EXPECT_EQ(query_int("SELECT count(*) FROM files"), kept) << c.what;
  }
}

// Of several folders that hold a file, the nearest owns it and, when that one
// is removed, the next nearest.
TEST_F(OverlappingFoldersTest, NearestHolderOwns) {
  put_font("sub/deep/e.ttf");
  for (const char* folder : {"", "sub", "sub/deep"}) add(folder);
  scan("sub/deep");
  scan("");
  EXPECT_EQ(scan("sub").added_or_changed, 0u);
  EXPECT_EQ(owners(), "a.ttf:X sub/b.ttf:sub sub/c.ttf:sub sub/deep/e.ttf:sub/deep sub2/d.ttf:X");
  remove("sub/deep");
  EXPECT_EQ(owners(), "a.ttf:X sub/b.ttf:sub sub/c.ttf:sub sub/deep/e.ttf:sub sub2/d.ttf:X");
  remove("sub");
  EXPECT_EQ(owners(), "a.ttf:X sub/b.ttf:X sub/c.ttf:X sub/deep/e.ttf:X sub2/d.ttf:X");
  remove("");
  EXPECT_EQ(owners(), "");
  EXPECT_EQ(query_int("SELECT count(*) FROM faces"), 0);
}

}  // namespace
}  // namespace glyphbase
