#include "app/commands/dispatcher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <new>
#include <set>
#include <stdexcept>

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

// A handle whose state() throws from its n-th call on: the dispatcher asks
// for the state once before the command runs, start_scan once more inside
// the body of rescan or add_folder.
class ThrowingAppHandle : public AppHandle {
 public:
  ThrowingAppHandle(AppHandlePtr real, int throw_from, std::function<void()> thrower)
      : real_(std::move(real)), throw_from_(throw_from), thrower_(std::move(thrower)) {}
  AppState& state() override {
    if (++calls_ >= throw_from_) thrower_();
    return real_->state();
  }
  void emit_event(const std::string& name, std::string payload) override {
    real_->emit_event(name, std::move(payload));
  }

 private:
  AppHandlePtr real_;
  int throw_from_;
  std::function<void()> thrower_;
  int calls_ = 0;
};

TEST_F(DispatcherTest, AThrowIsAnsweredAsAnInternalError) {
  struct Case {
    const char* name;
    const char* args;
    int throw_from;
    std::function<void()> thrower;
    const char* expected;
  };
  const std::string folder = dir_.path() + "/fonts";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string add_args = R"({"path":")" + folder + R"("})";
  const Case cases[] = {
      {"list_folders", "{}", 1, [] { throw std::runtime_error("no state"); },
       "error internal error: no state"},
      {"rescan", "{}", 2, [] { throw std::bad_alloc(); }, "error internal error: std::bad_alloc"},
      // Thrown after the folder's row was written under db: the lock is free
      // again when the call is answered.
      {"add_folder", add_args.c_str(), 2, [] { throw 7; }, "error internal error: unknown exception"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto responder = std::make_shared<RecordingResponder>(state());
    auto app = std::make_shared<ThrowingAppHandle>(app_, c.throw_from, c.thrower);
    EXPECT_TRUE(dispatch_command(app, CommandCall{c.name, c.args, "main", responder}));
    EXPECT_EQ(responder->answers, 1);
    EXPECT_EQ(responder->answer, c.expected);
    EXPECT_TRUE(responder->db_free_at_answer);
  }
  // Nothing was left half started, and the next call is served as usual.
  EXPECT_FALSE(state().scanning_flag->load());
  EXPECT_EQ(call("list_folders").substr(0, 10), "ok [{\"id\":");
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
