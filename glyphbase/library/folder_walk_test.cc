/*
 * Runs the walk against real directory trees in a temporary folder, and checks the name test and
 * the unread matching with plain tables. The walk() helper adds checks on each file and turns the
 * results into a map keyed by path relative to the root, so the listing order, which the file
 * system decides, cannot affect a comparison. Tests that need the order or the cancel flag call
 * walk_font_files directly.
 */
#include "glyphbase/library/folder_walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "tests/support/temp_dir.h"

namespace glyphbase {
namespace {

TEST(IsFontFileTest, Names) {
  // The pairs sit on the edges of the rule: "..ttf" passes because its last dot is at index 1,
  // ".otf" fails because its dot is at index 0, and "dir.ttf/readme" shows that a dot in a parent
  // directory does not count.
  const std::pair<const char*, bool> cases[] = {
      {"A.TTF", true},        {"b.OtC", true},        {"/x/y/c.otf", true},
      {"d.ttc", true},        {"..ttf", true},        {"dir.d/e.ttf", true},
      {"font.ttf2", false},   {"font.ttf ", false},   {"font", false},
      {".otf", false},        {"/x/.ttf", false},     {"x.ttf.bak", false},
      {"..", false},          {"x.t\xC3\xBF", false}, {"x.tt", false},
      {"dir.ttf/readme", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_font_file(name), expected) << name;
}

void write_file(const std::string& path, const std::string& bytes = "x") {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Relative path -> size of every file found.
std::map<std::string, uint64_t> walk(const std::string& root, WalkOutcome* outcome = nullptr) {
  std::atomic<bool> cancel{false};
  std::map<std::string, uint64_t> found;
  WalkOutcome result = walk_font_files(root, cancel, [&](FoundFile&& file) {
    // rfind with position 0 can match only at the start, so this is a prefix check; the substr
    // below relies on it.
    EXPECT_EQ(file.path.rfind(root + "/", 0), 0u) << file.path;
    found[file.path.substr(root.size() + 1)] = file.size;
    EXPECT_GT(file.mtime, 0) << file.path;
  });
  if (outcome) *outcome = result;
  return found;
}

TEST(FolderWalkTest, FindsOnlyRegularFontFiles) {
  TempDir dir;
  const std::string& root = dir.path();
  ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/sub/deeper").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root + "/fonts.ttf").c_str(), 0755), 0);  // a folder, not a font
  ASSERT_EQ(mkdir((root + "/.hidden").c_str(), 0755), 0);
  write_file(root + "/X.TTF", "12345");
  write_file(root + "/..ttf");
  write_file(root + "/.ttf");
  write_file(root + "/x.ttf.bak");
  write_file(root + "/sub/a.otf", "ab");
  write_file(root + "/sub/deeper/b.ttc");
  write_file(root + "/fonts.ttf/inside.otc");
  write_file(root + "/.hidden/h.ttf");
  write_file(root + "/\xff\xfe.ttf");  // not UTF-8: found by its bytes
  // Never opened: a FIFO would block a reader forever.
  ASSERT_EQ(mkfifo((root + "/pipe.ttf").c_str(), 0644), 0);
  ASSERT_EQ(symlink((root + "/X.TTF").c_str(), (root + "/link.ttf").c_str()), 0);
  ASSERT_EQ(symlink((root + "/sub").c_str(), (root + "/linkdir").c_str()), 0);
  ASSERT_EQ(symlink("/nowhere", (root + "/dangling.ttf").c_str()), 0);

  WalkOutcome outcome;
  // Absent are .ttf, x.ttf.bak, the FIFO and the three links; no path starts with linkdir/, which
  // shows that the link to sub was not entered.
  std::map<std::string, uint64_t> expected = {
      {"X.TTF", 5},        {"..ttf", 1},  {"sub/a.otf", 2},     {"sub/deeper/b.ttc", 1},
      {"fonts.ttf/inside.otc", 1}, {".hidden/h.ttf", 1}, {"\xff\xfe.ttf", 1},
  };
  EXPECT_EQ(walk(root, &outcome), expected);
  EXPECT_TRUE(outcome.complete());
  EXPECT_FALSE(outcome.cancelled);

  // A root given with a trailing slash or through a link is walked too.
  EXPECT_EQ(walk(root + "/linkdir").size(), 2u);
}

TEST(FolderWalkTest, WalksDepthFirst) {
  TempDir dir;
  const std::string& root = dir.path();
  for (const char* name : {"a", "b"}) {
    std::string sub = root + "/" + name;
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((sub + "/s").c_str(), 0755), 0);
    write_file(sub + "/1.ttf");
    write_file(sub + "/2.ttf");
    write_file(sub + "/s/3.ttf");
  }
  std::atomic<bool> cancel{false};
  std::vector<std::string> order;
  // The trailing slash also exercises the root prefix, which must not gain a second one; the last
  // loop checks that.
  walk_font_files(root + "/", cancel, [&](FoundFile&& file) { order.push_back(file.path); });
  ASSERT_EQ(order.size(), 6u);
  // The files below any one folder form one unbroken run.
  for (const char* folder : {"/a/", "/b/", "/a/s/", "/b/s/"}) {
    std::vector<size_t> at;
    for (size_t i = 0; i < order.size(); ++i) {
      if (order[i].find(folder) != std::string::npos) at.push_back(i);
    }
    ASSERT_FALSE(at.empty()) << folder;
    // Positions 2, 3, 4 give 4 - 2 + 1 = 3, equal to their count; a gap, as in 2, 3, 5, gives 4
    // against 3 and fails.
    EXPECT_EQ(at.back() - at.front() + 1, at.size()) << folder;
  }
  for (const auto& path : order) EXPECT_EQ(path.find("//"), std::string::npos) << path;
}

TEST(FolderWalkTest, UnreadPartsCoverOnlyWhatLiesBelowThem) {
  // Both kinds of entry are present: directories with a final slash, so that "/f/subway.ttf" does
  // not match "/f/sub/", and one plain path, which covers itself and what lies below it.
  const std::vector<std::string> unread = {"/f/sub/", "/f/odd.ttf", "/g/"};
  struct Case {
    const char* path;
    bool unread;
  };
  const Case cases[] = {
      {"/f/sub/a.ttf", true},  {"/f/sub/deep/b.otf", true}, {"/f/subway.ttf", false},
      {"/f/odd.ttf", true},    {"/f/odd.ttf/x.ttf", true},  {"/f/odd.ttf2", false},
      {"/f/a.ttf", false},     {"/g/a.ttf", true},          {"/gx/a.ttf", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_unread(c.path, unread), c.unread) << c.path;
  EXPECT_FALSE(is_unread("/f/sub/a.ttf", {}));
}

TEST(FolderWalkTest, MissingRootOrCancelStopsTheWalk) {
  TempDir dir;
  for (int i = 0; i < 5; ++i) write_file(dir.path() + "/" + std::to_string(i) + ".ttf");
  WalkOutcome outcome;
  EXPECT_TRUE(walk(dir.path() + "/missing", &outcome).empty());
  // A root that cannot be opened is reported with the slash added, like a directory further down.
  EXPECT_EQ(outcome.unread, std::vector<std::string>{dir.path() + "/missing/"});
  EXPECT_TRUE(walk(dir.path() + "/0.ttf", &outcome).empty());  // a file, not a folder
  EXPECT_FALSE(outcome.complete());

  std::atomic<bool> cancel{false};
  int seen = 0;
  outcome = walk_font_files(dir.path(), cancel, [&](FoundFile&&) {
    // The flag is set inside the second callback and read before the next entry, so three of the
    // five files are not reported.
    if (++seen == 2) cancel = true;
  });
  EXPECT_EQ(seen, 2);
  EXPECT_TRUE(outcome.cancelled);
}

}  // namespace
}  // namespace glyphbase
