#include "glyphbase/db/list_cache.h"

#include <gtest/gtest.h>

#include "glyphbase/db/background_reader.h"
#include "glyphbase/db/library.h"
#include "glyphbase/db/search.h"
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
  set_reader_sync_limit(db, 1);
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
  ReadsAhead idle = read_library_ahead(db);
  ASSERT_TRUE(idle.status()) << idle.status().message();
  EXPECT_TRUE(idle.empty());  // current: nothing to read

  for (bool read_under_way : {false, true}) {
    SCOPED_TRACE(read_under_way ? "read under way" : "no read");
    commit_faces(3);
    if (read_under_way) {
      auto stale = pinned_list_view(db);  // starts the background read
      ASSERT_TRUE(stale && *stale) << stale.message();
      EXPECT_TRUE(list_timings(db).stale);
      commit_faces(2);
    }
    ReadsAhead handle = read_library_ahead(db);
    ASSERT_TRUE(handle.status() && !handle.empty()) << handle.status().message();
    ASSERT_TRUE(handle.wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    auto view = pinned_list_view(db);
    ASSERT_TRUE(view && *view) << view.message();
    EXPECT_FALSE(list_timings(db).stale);
    EXPECT_EQ((*view)->cache->ids, face_ids(writer));
    EXPECT_EQ(face_ids(*(*view)->sql), face_ids(writer));
  }
}

// The cache's terms answer a search text exactly as the full-text match
// does, or leave it to SQL: accents and case folded by the index's own
// tokenizer, other scripts, digits, and characters that our word splitting
// and the index's split differently (circled letters are alphabetic to us
// and separators to it; Devanagari vowel signs join our words and split its).
TEST(MatchTextInCacheTest, AgreesWithTheFullTextMatch) {
  TempDir dir;
  auto opened = open_library_db(dir.path() + "/library.db");
  ASSERT_TRUE(opened) << opened.message();
  Connection& db = **opened;
  int64_t folder = add_folder(db, "/f");
  struct Names {
    const char* family;
    const char* style;
    const char* designer;
    const char* foundry;
  };
  const Names names[] = {
      {"Caf\u00e9 Display", "Regular", "J\u00f6ns \u00c5ngstr\u00f6m", "Type\u00a0Co"},
      {"CAFE Sans", "Bold Italic", "", ""},
      {"Noto Sans CJK JP", "\u6771\u4eac Medium", "Google", "Adobe"},
      {"Noto Sans Mono", "Condensed ExtraBold", "Google", ""},
      {"Stra\u00dfe", "Regular", "", ""},
      {"STRASSE", "Regular", "", ""},
      {"\u24b6lpha Circled", "Regular", "", ""},
      {"\u0939\u093f\u0928\u094d\u0926\u0940 Sans", "Regular", "", ""},
      {"Font2000", "x\u00b2 Math", "", ""},
      {"\u01c5emal", "\u0130stanbul", "\ufb01ne Types", ""},
      {"Na\u0308ive", "Regular", "", ""},
  };
  int n = 0;
  for (const Names& f : names) {
    for (int copy = 0; copy < 2; ++copy, ++n) {  // identical copies in the same library
      StoredFace face;
      face.info = make_face_info(f.family, f.style);
      face.info.designer = f.designer;
      face.info.foundry = f.foundry;
      add_face(db, add_file(db, folder, "/f/" + std::to_string(n) + ".ttf"), face);
    }
  }
  // A value the schema does not expect: the index reads it as its text.
  ASSERT_TRUE(db.exec("UPDATE faces SET foundry = 1234 WHERE family = 'Font2000'"));

  struct Case {
    const char* text;
    bool from_cache;
  };
  const Case cases[] = {
      {"caf\u00e9", true},   {"Cafe", true},      {"CAF", true},          {"caf", true},
      {"c", true},           {"\u6771", true},    {"\u6771\u4eac", true}, {"noto cjk", true},
      {"sans noto", true},   {"noto mono", true}, {"Stra\u00df", true},   {"strasse", true},
      {"2000", true},        {"font2", true},     {"x\u00b2", true},      {"\u01c6", true},
      {"istan", true},       {"\u0130st", true},  {"\ufb01", true},       {"fine", true},
      {"jons", true},        {"\u00c5NG", true},  {"angst", true},        {"1234", true},
      {"typeco", true},      {"type co", true},   {"naive", true},        {"zzzz", true},
      {"\u24b6", false},     {"\u24b6lpha", true},  // the circle only separates
      {"\u0939\u093f\u0928\u094d\u0926\u0940", false},
  };
  for (int round = 0; round < 2; ++round) {
    auto view = pinned_list_view(db);
    ASSERT_TRUE(view && *view) << view.message();
    OrderCache* cache = (*view)->cache;
    Connection* sql = (*view)->sql;
    ASSERT_TRUE(cache->modelled && cache->terms);
    int found = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(printable(c.text));
      std::vector<uint32_t> from_cache;
      auto answered = match_text_in_cache(*sql, *cache, c.text, from_cache);
      ASSERT_TRUE(answered) << answered.message();
      EXPECT_EQ(*answered, c.from_cache);
      if (!*answered) continue;
      auto stmt = sql->prepare("SELECT rowid FROM faces_fts WHERE faces_fts MATCH ?");
      ASSERT_TRUE(stmt);
      stmt->bind(1, build_fts_match(c.text));
      std::vector<uint32_t> matched;
      for (auto row = stmt->step(); row && *row; row = stmt->step()) {
        matched.push_back(static_cast<uint32_t>(cache->position_of(stmt->column_int64(0))));
      }
      std::sort(matched.begin(), matched.end());
      EXPECT_EQ(from_cache, matched);
      if (!matched.empty()) ++found;
    }
    EXPECT_GE(found, 25);
    // The connection's own write to a full-text column reaches the terms
    // of the next round.
    ASSERT_TRUE(db.exec("UPDATE faces SET designer = 'Zed Zoe', full_name = 'Cafe Noir' "
                        "WHERE family = 'STRASSE'"));
  }
  auto view = pinned_list_view(db);
  ASSERT_TRUE(view && *view) << view.message();
  std::vector<uint32_t> zed;
  ASSERT_TRUE(match_text_in_cache(*(*view)->sql, *(*view)->cache, "zed zo", zed));
  EXPECT_EQ(zed.size(), 2u);
}

}  // namespace
}  // namespace glyphbase
