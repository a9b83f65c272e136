#include "app/commands/dispatcher.h"

#include <gtest/gtest.h>

#include <set>

#include "app/commands/command.h"
#include "app/commands/command_test_support.h"
#include "tests/support/sql_value.h"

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

namespace vellumtide {
namespace {

// Every command, every argument set to each hostile value: one answer each,
// given with db free, and nothing crashes.
TEST_F(DispatcherTest, HostileArgumentsAreAnsweredOnce) {
  int64_t folder = glyphbase::add_folder(db(), "/f");
  add_face(glyphbase::add_file(db(), folder, "/f/a.ttf"), "A", "Regular");
  const std::string big(1 << 20, 'x');
  const std::vector<std::string> values = {"null",
                                           "-1",
                                           "-9223372036854775808",
                                           "9223372036854775807",
                                           "18446744073709551616",
                                           "1e308",
                                           "0.5",
                                           "true",
                                           R"("")",
                                           R"("\u0000")",
                                           "\"" + big + "\"",
                                           "[]",
                                           "[1,\"a\"]",
                                           "[-9223372036854775808,9223372036854775807]",
                                           R"(["\u0000",""])",
                                           "{}",
                                           R"({"text":"\u0000","sort":"weight","descending":true})",
                                           std::string(1000, '[') + std::string(1000, ']')};
  for (const auto& family :
       {library_commands(), collection_commands(), activation_commands(), folder_commands()}) {
    for (const CommandSpec& spec : family) {
      for (const std::string& value : values) {
        std::string args = "{";
        for (const ArgSpec& arg : spec.args) {
          if (args.size() > 1) args += ",";
          args += "\"" + std::string(arg.key) + "\":" + value;
        }
        args += "}";
        std::string answer = call(std::string(spec.name), args);
        EXPECT_TRUE(answer.rfind("ok ", 0) == 0 || answer.rfind("error ", 0) == 0)
            << spec.name << " " << value.substr(0, 40);
      }
    }
  }
  EXPECT_EQ(glyphbase::sql_int(db(), "SELECT count(*) FROM faces"), 1);
}

}  // namespace
}  // namespace vellumtide
