/*
 * Checks the reading and writing of the state file's text as plain functions, then runs session
 * tables against a fake registry that logs its calls. The fixture's start() puts an optional state
 * file on disk and initialises the table. Later checks compare the returned LoadResult, the
 * table's counts, the file on disk and the call log. The log records calls in order and also holds
 * those made during init, so a test that wants only later calls clears it after start().
 */
#include "glyphbase/activation/session_loads.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "tests/support/fake_font_registry.h"
#include "tests/support/temp_dir.h"

namespace glyphbase {
namespace {

using Counts = std::map<std::string, uint32_t>;
using namespace std::string_view_literals;

// A file that cannot be opened reads as an empty text, which parse_saved_loads refuses.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// next call reads it.
void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(SavedLoadsTest, ReadsOnlyWellFormedFiles) {
  struct Case {
    std::string_view text;
    bool usable;
    const char* logon;
    Counts counts;
  };
  // The numbers sit on the edges: 4294967295 is the largest uint32_t and is accepted, 4294967296
  // is one above it, and 18446744073709551616 does not fit 64 bits either. 1.0 and 1e2 are whole
  // in value but not written as integers, so they are refused. The sv suffix on the row with \0
  // keeps the bytes after the NUL in the view; as a plain C string it would end at the closing
  // brace and be a usable text.
  const Case cases[] = {
      {R"({"logon":"a-b-1","counts":{"/x.ttf":1}})", true, "a-b-1", {{"/x.ttf", 1}}},
      {R"( {"counts":{},"logon":"x"} )"
       "\n",
       true, "x", {}},
      {R"({"logon":"x","extra":[1,{"counts":[]}],"more":{"logon":2},"counts":{"a":0,"b":4294967295}})",
       true, "x", {{"a", 0}, {"b", 4294967295u}}},
      {R"(["x",{"a":2}])", true, "x", {{"a", 2}}},
      {R"({"logon":"x","counts":{"a":1,"a":3}})", true, "x", {{"a", 3}}},
      {R"({"logon":"x","counts":{"C:\\a\"b":1}})", true, "x", {{"C:\\a\"b", 1}}},
      {"", false, "", {}},
      {"null", false, "", {}},
      {R"("x")", false, "", {}},
      {"[]", false, "", {}},
      {"{}", false, "", {}},
      {R"(["x"])", false, "", {}},
      {R"(["x",{},1])", false, "", {}},
      {R"([{},"x"])", false, "", {}},
      {R"(["x",[]])", false, "", {}},
      {R"({"logon":"x"})", false, "", {}},
      {R"({"counts":{}})", false, "", {}},
      {R"({"logon":"x","logon":"x","counts":{}})", false, "", {}},
      {R"({"logon":"x","counts":{},"counts":{}})", false, "", {}},
      {R"({"logon":1,"counts":{}})", false, "", {}},
      {R"({"logon":null,"counts":{}})", false, "", {}},
      {R"({"logon":"x","counts":[]})", false, "", {}},
      {R"({"logon":"x","counts":{"a":-1}})", false, "", {}},
      {R"({"logon":"x","counts":{"a":4294967296}})", false, "", {}},
      {R"({"logon":"x","counts":{"a":18446744073709551616}})", false, "", {}},
      {R"({"logon":"x","counts":{"a":1.0}})", false, "", {}},
      {R"({"logon":"x","counts":{"a":1e2}})", false, "", {}},
      {R"({"logon":"x","counts":{"a":"1"}})", false, "", {}},
      {R"({"logon":"x","counts":{"a":true}})", false, "", {}},
      {R"({"logon":"x","counts":{"a":null}})", false, "", {}},
      {R"({"logon":"x","counts":{"a":{}}})", false, "", {}},
      {R"({"logon":"x","counts":{}} x)", false, "", {}},
      {R"({"logon":"x","counts":{}}{})", false, "", {}},
      {R"({"logon":"x","counts":{"a":1})", false, "", {}},
      {R"({"logon":"x","counts":{"a":1},)", false, "", {}},
      {"{\"logon\":\"x\",\"counts\":{}}\0 x"sv, false, "", {}},
      {"\xEF\xBB\xBF{\"logon\":\"x\",\"counts\":{}}", false, "", {}},
  };
  for (const auto& c : cases) {
    auto saved = parse_saved_loads(c.text);
    ASSERT_EQ(saved.has_value(), c.usable) << c.text;
    // A refused text has no value to look at; the logon and counts in its row are only fillers.
    if (!saved) continue;
    EXPECT_EQ(saved->logon, c.logon) << c.text;
    EXPECT_EQ(saved->counts, c.counts) << c.text;
  }
}

TEST(SavedLoadsTest, WritesCompactJsonThatReadsBack) {
  // The first path needs JSON escapes for a quote and a backslash, the second holds a non-ASCII
  // letter that must be written as it is, and its count is the largest allowed. The map's sorted
  // order makes the expected text below exact.
  Counts counts{{"/fonts/a \"b\\c.ttf", 1}, {"/fonts/é.otf", 4294967295u}};
  std::string text = format_saved_loads("803-1a2-0f", counts);
  EXPECT_EQ(text,
            R"({"logon":"803-1a2-0f","counts":{"/fonts/a \"b\\c.ttf":1,"/fonts/é.otf":4294967295}})");
  auto saved = parse_saved_loads(text);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->logon, "803-1a2-0f");
  EXPECT_EQ(saved->counts, counts);
}

class SessionLoadsTest : public ::testing::Test {
 protected:
  // StartUpAdoptsOnlyTheSameSession also calls this by hand, to fill the new registry it makes for
  // each case.
  void SetUp() override {
    for (const char* path : {"/a.ttf", "/b.ttc", "/c.otf"}) registry_->put_file(path);
    // The 0 makes the fake refuse this file although it exists, unlike a path that was never put
    // there.
    registry_->put_file("/notafont.ttf", 0);
  }

  // A table started from `text` (none: no state file).
  void start(std::optional<std::string> text) {
    // The file must be written before init, which reads it and then rewrites it.
    if (text) write_text(state_path_, *text);
    loads_.init(state_path_, registry_);
  }
  std::optional<SavedLoads> saved() { return parse_saved_loads(read_text(state_path_)); }

  TempDir dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in order of
  // declaration.
  std::string state_path_ = dir_.path() + "/session-loads.json";
  std::shared_ptr<FakeFontRegistry> registry_ = std::make_shared<FakeFontRegistry>();
  SessionLoads loads_;
};

TEST_F(SessionLoadsTest, CountingRules) {
  start(std::nullopt);
  // Drops what init logged, so the lists below hold only the calls of activate and deactivate.
  registry_->clear_calls();

  // Five entries make four distinct paths, tried in the order /a.ttf, /b.ttc, /gone.ttf,
  // /notafont.ttf. The last two are refused, which leaves a count of 2 and puts the failed list in
  // the same sorted order.
  LoadResult first = loads_.activate({"/b.ttc", "/a.ttf", "/a.ttf", "/notafont.ttf", "/gone.ttf"});
  EXPECT_EQ(first.count, 2u);
  EXPECT_EQ(first.failed, (std::vector<std::string>{"/gone.ttf", "/notafont.ttf"}));
  EXPECT_EQ(registry_->calls(), (std::vector<std::string>{"add /a.ttf", "add /b.ttc",
                                                          "add /gone.ttf", "add /notafont.ttf",
                                                          "broadcast"}));
  EXPECT_EQ(loads_.counts(), (Counts{{"/a.ttf", 1}, {"/b.ttc", 1}}));
  EXPECT_EQ(saved()->counts, loads_.counts());

  // Already counted: counted again, nothing registered, stored count stays 1.
  registry_->clear_calls();
  LoadResult again = loads_.activate({"/a.ttf"});
  EXPECT_EQ(again.count, 1u);
  EXPECT_TRUE(again.failed.empty());
  // The broadcast depends on the count, which is 1 here, and not on whether anything was
  // registered.
  EXPECT_EQ(registry_->calls(), (std::vector<std::string>{"broadcast"}));
  EXPECT_EQ(loads_.counts(), (Counts{{"/a.ttf", 1}, {"/b.ttc", 1}}));

  // Deactivation counts every distinct path, counted or not.
  registry_->clear_calls();
  // The distinct paths are /a.ttf and /never.ttf, hence 2, but only /a.ttf has an entry and so
  // reaches the registry.
  LoadResult off = loads_.deactivate({"/never.ttf", "/a.ttf", "/a.ttf"});
  EXPECT_EQ(off.count, 2u);
  EXPECT_TRUE(off.failed.empty());
  EXPECT_EQ(registry_->calls(), (std::vector<std::string>{"remove /a.ttf", "broadcast"}));
  EXPECT_EQ(loads_.counts(), (Counts{{"/b.ttc", 1}}));
  EXPECT_EQ(saved()->counts, loads_.counts());

  // Empty lists: nothing counted, no broadcast, but the state file is saved.
  registry_->clear_calls();
  // With the file gone, finding it again after the call proves that the call wrote it.
  std::filesystem::remove(state_path_);
  EXPECT_EQ(loads_.activate({}).count, 0u);
  EXPECT_TRUE(std::filesystem::exists(state_path_));
  std::filesystem::remove(state_path_);
  EXPECT_EQ(loads_.deactivate({}).count, 0u);
  EXPECT_TRUE(std::filesystem::exists(state_path_));
  EXPECT_TRUE(registry_->calls().empty());
}

// The path is still counted when its file disappears, so the second activate finds a registration
// that no longer stands. It removes that one, tries to add the file anew and is refused. The entry
// is then dropped, and with a count of 0 there is no broadcast.
TEST_F(SessionLoadsTest, VanishedFileIsRefusedNotCounted) {
  start(std::nullopt);
  ASSERT_EQ(loads_.activate({"/c.otf"}).count, 1u);
  registry_->delete_file("/c.otf");
  registry_->clear_calls();

  LoadResult result = loads_.activate({"/c.otf"});
  EXPECT_EQ(result.count, 0u);
  EXPECT_EQ(result.failed, (std::vector<std::string>{"/c.otf"}));
  EXPECT_EQ(registry_->calls(), (std::vector<std::string>{"remove /c.otf", "add /c.otf"}));
  EXPECT_TRUE(registry_->registered().empty());
  EXPECT_TRUE(loads_.counts().empty());
}

TEST_F(SessionLoadsTest, BroadcastsAfterReleasingTheTable) {
  start(std::nullopt);
  bool table_free = false;
  registry_->on_broadcast([&] {
    // Another thread must get the table while the broadcast runs.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> reached = done->get_future();
    // counts() needs the table's mutex, so it would block here if the broadcast were sent with the
    // mutex held. The thread is detached because joining a blocked one would hang the test; the
    // shared pointer keeps the promise alive if the wait below gives up first.
    std::thread([this, done] {
      (void)loads_.counts();
      done->set_value();
    }).detach();
    table_free = reached.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  });
  loads_.activate({"/a.ttf"});
  EXPECT_TRUE(table_free);
  // Reset so that the broadcast of deactivate has to set it again.
  table_free = false;
  loads_.deactivate({"/a.ttf"});
  EXPECT_TRUE(table_free);
}

TEST_F(SessionLoadsTest, StartUpAdoptsOnlyTheSameSession) {
  struct Case {
    const char* text;
    bool adopted;
  };
  // The fake's logon id is 1-2-3. The third row differs only in its last digit; the rows after it
  // cannot be parsed. One bad count spoils the whole file: with -1 for /b.ttc, the good count of
  // /a.ttf is not adopted either.
  const Case cases[] = {
      {R"({"logon":"1-2-3","counts":{"/a.ttf":1,"/b.ttc":1}})", true},
      {R"(["1-2-3",{"/a.ttf":1,"/b.ttc":1}])", true},
      {R"({"logon":"1-2-4","counts":{"/a.ttf":1,"/b.ttc":1}})", false},
      {R"({"logon":"1-2-3","counts":{"/a.ttf":1,"/b.ttc":-1}})", false},
      {R"({"logon":"1-2-3","counts":{"/a.ttf":1,"/b.ttc":1}}x)", false},
      {R"({"logon":"1-2-3","counts":{"/a.ttf":1,"/b.)", false},
      {"\x89PNG\r\n\x1a\n", false},
  };
  for (const auto& c : cases) {
    // An earlier run of this session registered both files.
    registry_ = std::make_shared<FakeFontRegistry>();
    SetUp();
    // Added straight through the registry, past the table, so that only the state file can tell
    // the table about them.
    ASSERT_TRUE(registry_->add_font("/a.ttf") && registry_->add_font("/b.ttc"));
    // Cleared before start() and not after it, so that a clear made by init shows in the log.
    registry_->clear_calls();

    start(c.text);
    auto rewritten = saved();
    ASSERT_TRUE(rewritten) << c.text;
    EXPECT_EQ(rewritten->logon, "1-2-3") << c.text;
    LoadResult result = loads_.activate({"/a.ttf", "/b.ttc"});
    EXPECT_EQ(result.count, 2u) << c.text;
    if (c.adopted) {
      EXPECT_EQ(rewritten->counts, (Counts{{"/a.ttf", 1}, {"/b.ttc", 1}})) << c.text;
      // No clear and no add: the earlier registrations were taken over and only counted again.
      EXPECT_EQ(registry_->calls(), (std::vector<std::string>{"broadcast"})) << c.text;
    } else {
      // Saved counts dropped, the store emptied, the files registered anew.
      EXPECT_EQ(rewritten->counts, Counts{}) << c.text;
      EXPECT_EQ(registry_->calls(), (std::vector<std::string>{"clear", "add /a.ttf", "add /b.ttc",
                                                              "broadcast"}))
          << c.text;
    }
  }
}

TEST_F(SessionLoadsTest, WithoutSessionNothingIsKept) {
  // Set before start(), because init decides by the logon id whether to adopt and write.
  registry_->set_logon_id(std::nullopt);
  const std::string old_file = R"({"logon":"1-2-3","counts":{"/a.ttf":1}})";
  start(old_file);
  EXPECT_TRUE(loads_.counts().empty());
  LoadResult result = loads_.activate({"/a.ttf"});
  EXPECT_EQ(result.failed, (std::vector<std::string>{"/a.ttf"}));
  EXPECT_EQ(read_text(state_path_), old_file);
  // The log has no clear from init, and no broadcast because the refused path leaves the count at
  // 0.
  EXPECT_EQ(registry_->calls(), (std::vector<std::string>{"add /a.ttf"}));
}

TEST_F(SessionLoadsTest, FailedWriteKeepsTheOldFile) {
  start(std::nullopt);
  const std::string before = read_text(state_path_);
  ASSERT_EQ(before, R"({"logon":"1-2-3","counts":{}})");
  // The temporary file cannot be created where a folder stands.
  std::filesystem::create_directory(dir_.path() + "/session-loads.tmp");
  // The failed save does not undo the registration or lower the count; LoadResult has no field for
  // a write error.
  EXPECT_EQ(loads_.activate({"/a.ttf"}).count, 1u);
  EXPECT_EQ(read_text(state_path_), before);
}

TEST(SessionLoadsOwnedTest, EachTableUsesTheRegistryItWasGiven) {
  TempDir dir;
  auto registry = std::make_shared<FakeFontRegistry>();
  registry->put_file("/a.ttf");
  SessionLoads loads;
  loads.init(dir.path() + "/session-loads.json", registry);
  EXPECT_EQ(loads.activate({"/a.ttf"}).count, 1u);
  EXPECT_EQ(loads.deactivate({"/a.ttf"}).count, 1u);
  // The leading clear comes from init, which found no state file to adopt.
  EXPECT_EQ(registry->calls(), (std::vector<std::string>{"clear", "add /a.ttf", "broadcast",
                                                         "remove /a.ttf", "broadcast"}));
  // A second table with its own registry leaves the first one's untouched.
  SessionLoads other;
  other.init(dir.path() + "/other.json", std::make_shared<FakeFontRegistry>());
  // The second init would have added a sixth entry, a clear, had it reached the first registry.
  EXPECT_EQ(registry->calls().size(), 5u);
}

}  // namespace
}  // namespace glyphbase
