#include "glyphbase/db/list_cache.h"

#include <gtest/gtest.h>

#include "glyphbase/db/library.h"
#include "tests/support/library_builder.h"
#include "tests/support/temp_dir.h"

namespace glyphbase {
namespace {

std::string printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out;
}

// The helpers stand in for SQLite's own NOCASE, LIKE and GLOB inside the
// order cache, so they are checked against SQLite on awkward texts.
class SqliteSemanticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_library_db(dir_.path() + "/library.db");
    ASSERT_TRUE(opened) << opened.message();
    db_ = std::move(*opened);
  }
  int64_t ask(const std::string& sql, std::initializer_list<std::string_view> texts) {
    auto stmt = db_->prepare(sql);
    EXPECT_TRUE(stmt) << stmt.message();
    int i = 1;
    for (std::string_view t : texts) stmt->bind(i++, t);
    auto row = stmt->step();
    EXPECT_TRUE(row && *row);
    return stmt->column_int64(0);
  }

  TempDir dir_;
  std::unique_ptr<Connection> db_;
};

const std::string_view kTexts[] = {
    "Garamond",
    "garamond",
    "GARAMOND",
    "Gara",
    "gar",
    "Garamond Pro",
    "",
    "G",
    "\u00c9bene",
    "\u00e9bene",
    "Ebene",
    "ebene",  // É and é differ beyond ASCII
    "50%",
    "50% Off",
    "5",
    "a_b",
    "axb",
    "a\\b",
    "a\\\\b",
    "_",
    "%",
    "x\377y",
    "x\376y",
    "x\303A",
    "x\303a",
    "\xc0\xa5",
    "%\x80",
    "\xed\xa0\x80",
    std::string_view("a\0b", 3),
    std::string_view("A\0c", 3),
    std::string_view("a\0", 2),
    std::string_view("\0", 1),
    "[a-z]",
    "Z",
    "z",
    "@",
    "`",
    "{",
    "[",
};

TEST_F(SqliteSemanticsTest, NocaseAndLikeAgreeWithSqlite) {
  for (std::string_view a : kTexts) {
    for (std::string_view b : kTexts) {
      SCOPED_TRACE(printable(a) + " / " + printable(b));
      int64_t less = ask("SELECT ?1 < ?2 COLLATE NOCASE", {a, b});
      int64_t equal = ask("SELECT ?1 = ?2 COLLATE NOCASE", {a, b});
      int c = nocase_compare(a, b);
      EXPECT_EQ(c < 0, less == 1);
      EXPECT_EQ(c == 0, equal == 1);
      std::string pattern;
      for (char ch : b) {
        if (ch == '\\' || ch == '%' || ch == '_') pattern += '\\';
        pattern += ch;
      }
      pattern += '%';
      int64_t like = ask("SELECT ?1 LIKE ?2 ESCAPE '\\'", {a, pattern});
      EXPECT_EQ(like_escaped_prefix(a, b), like == 1);
    }
  }
}

TEST_F(SqliteSemanticsTest, MarkedFacesAgreeWithSqlite) {
  const std::string_view styles[] = {"Regular", "Expert", "EXPERT Bold",   "Ligatures", "PhoneticX",
                                     "Bold",    "exper",  "\xc3\x89xpert", "Liga ture"};
  const std::string_view postscripts[] = {
      "Minion-Regular",
      "MinionExp",
      "MinionExp-Bold",
      "MINIONExp",
      "MinionEp",
      "MinionEp-It",
      "Exp",
      "aExpert",
      "MinionExpBold",
      "Mini_Exp",
      "Ep",
      "xEp-",
      "ExpEp",
      "aExp-aEp",
      "LigatureSans",
      "phonetic-Bold",
      "Min\u00e9Exp",
      "ZExp",
      "zEp",
      "Bold-Ep",
  };
  const std::string sql =
      "SELECT CASE WHEN ?1 LIKE '%expert%' OR ?2 LIKE '%expert%' OR ?1 LIKE '%ligature%'"
      " OR ?2 LIKE '%ligature%' OR ?1 LIKE '%phonetic%' OR ?2 LIKE '%phonetic%'"
      " OR ?2 GLOB '*[a-z]Exp' OR ?2 GLOB '*[a-z]Exp-*' OR ?2 GLOB '*[a-z]Ep'"
      " OR ?2 GLOB '*[a-z]Ep-*' THEN 1 ELSE 0 END";
  for (std::string_view style : styles) {
    for (std::string_view ps : postscripts) {
      SCOPED_TRACE(std::string(style) + " / " + std::string(ps));
      EXPECT_EQ(is_marked_face(style, ps), ask(sql, {style, ps}) == 1);
    }
  }
}

}  // namespace
}  // namespace glyphbase

namespace glyphbase {
namespace {

// Start-up reads the order ahead; the first list call answers from that read
// when nothing changed meanwhile, and reads again when something did.
TEST(WarmListCacheTest, FirstCallUsesTheReadBegunAheadUnlessTheLibraryChanged) {
  TempDir dir;
  auto opened = open_library_db(dir.path() + "/library.db");
  ASSERT_TRUE(opened) << opened.message();
  Connection& db = **opened;
  int64_t folder = add_folder(db, "/f");
  for (int i = 0; i < 30; ++i) {
    StoredFace face;
    face.info = make_face_info("Family " + std::to_string(i));
    add_face(db, add_file(db, folder, "/f/" + std::to_string(i) + ".ttf"), face);
  }

  ASSERT_TRUE(warm_list_cache(db));
  auto view = pinned_list_view(db);
  ASSERT_TRUE(view && *view) << view.message();
  EXPECT_EQ((*view)->cache->ids.size(), 30u);
  EXPECT_GT(list_timings(db).background_ms, 0);  // read on the warming thread
  EXPECT_FALSE(list_timings(db).stale);

  // Warmed again while another change lands: the call still sees the change.
  TempDir other_dir;
  auto other = open_library_db(other_dir.path() + "/library.db");
  ASSERT_TRUE(other);
  Connection& second = **other;
  int64_t second_folder = add_folder(second, "/g");
  add_face(second, add_file(second, second_folder, "/g/a.ttf"), StoredFace{make_face_info("A")});
  ASSERT_TRUE(warm_list_cache(second));
  add_face(second, add_file(second, second_folder, "/g/b.ttf"), StoredFace{make_face_info("B")});
  auto fresh = pinned_list_view(second);
  ASSERT_TRUE(fresh && *fresh) << fresh.message();
  EXPECT_EQ((*fresh)->cache->ids.size(), 2u);
}

}  // namespace
}  // namespace glyphbase

namespace glyphbase {
namespace {

std::vector<int64_t> face_ids(Connection& db) {
  std::vector<int64_t> ids;
  auto stmt = db.prepare("SELECT id FROM faces ORDER BY id");
  EXPECT_TRUE(stmt) << stmt.message();
  while (stmt) {
    auto row = stmt->step();
    if (!row || !*row) break;
    ids.push_back(stmt->column_int64(0));
  }
  return ids;
}

// After another connection's commit, a library above the limit of reads on
// the calling thread answers from the moment before while it reads the new
// one; a refresh, waited for, makes the next call answer from the newest
// moment, also when a read begun before the last commit is still under way.
TEST(RefreshListCacheTest, NextCallAnswersFromTheNewestMoment) {
  TempDir dir;
  const std::string path = dir.path() + "/library.db";
  auto opened = open_library_db(path);
  auto writer_opened = open_library_db(path);
  ASSERT_TRUE(opened && writer_opened);
  Connection& db = **opened;
  Connection& writer = **writer_opened;
  set_list_cache_sync_limit(db, 1);
  int64_t folder = add_folder(writer, "/f");
  int files = 0;
  auto commit_faces = [&](int n) {
    ASSERT_TRUE(writer.exec("BEGIN"));
    for (int i = 0; i < n; ++i, ++files) {
      StoredFace face;
      face.info = make_face_info("Family " + std::to_string(files));
      add_face(writer, add_file(writer, folder, "/f/" + std::to_string(files) + ".ttf"), face);
    }
    ASSERT_TRUE(writer.exec("COMMIT"));
  };
  commit_faces(20);
  auto first = pinned_list_view(db);
  ASSERT_TRUE(first && *first) << first.message();
  auto idle = refresh_list_cache(db);
  ASSERT_TRUE(idle) << idle.message();
  EXPECT_FALSE(*idle);  // current: nothing to read

  for (bool read_under_way : {false, true}) {
    SCOPED_TRACE(read_under_way ? "read under way" : "no read");
    commit_faces(3);
    if (read_under_way) {
      auto stale = pinned_list_view(db);  // starts the background read
      ASSERT_TRUE(stale && *stale) << stale.message();
      EXPECT_TRUE(list_timings(db).stale);
      commit_faces(2);
    }
    auto handle = refresh_list_cache(db);
    ASSERT_TRUE(handle && *handle) << handle.message();
    ASSERT_EQ((*handle)->wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto view = pinned_list_view(db);
    ASSERT_TRUE(view && *view) << view.message();
    EXPECT_FALSE(list_timings(db).stale);
    EXPECT_EQ((*view)->cache->ids, face_ids(writer));
    EXPECT_EQ(face_ids(*(*view)->sql), face_ids(writer));
  }
}

}  // namespace
}  // namespace glyphbase
