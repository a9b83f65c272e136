#include "app/commands/dispatcher.h"

#include <gtest/gtest.h>

#include <set>

#include "app/commands/command_test_support.h"

namespace vellumtide {
namespace {

TEST(CommandNamesTest, TwentySevenDistinctNames) {
  auto names = command_names();
  EXPECT_EQ(names.size(), 27u);
  EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), 27u);
  for (auto name : names) {
    EXPECT_GE(name.size(), 6u) << name;
    EXPECT_LE(name.size(), 17u) << name;
  }
}

using DispatcherTest = CommandTest;

TEST_F(DispatcherTest, NamesMatchExactly) {
  // Anything but the exact name is left for the shell to refuse, unanswered.
  for (const char* name : {"Rescan", "rescan ", " rescan", "re_scan", "RESCAN", "", "is_scanning_",
                           "scan", "a_name_far_too_long_to_be_one"}) {
    EXPECT_EQ(call(name), "unmatched") << name;
  }
  EXPECT_EQ(call(std::string("is_scanning\0", 12)), "unmatched");
  EXPECT_EQ(call("is_scanning"), "ok false");
}

TEST_F(DispatcherTest, ARefusedArgumentRunsNothing) {
  // The body would create a collection; after the refusal nothing is written.
  EXPECT_EQ(call("create_collection", R"({"name":"A","color":7})"),
            "error invalid args `color` for command `create_collection`: invalid type: integer "
            "`7`, expected a string");
  EXPECT_EQ(call("list_collections"), "ok []");
  EXPECT_EQ(call("add_folder", R"({"path":5})"),
            "error invalid args `path` for command `add_folder`: invalid type: integer `5`, "
            "expected a string");
  EXPECT_EQ(call("list_folders"), "ok []");
  EXPECT_FALSE(state().scanning_flag->load());
}

}  // namespace
}  // namespace vellumtide
