// The native side of the command bridge, written for the page's own check
// (app/ui/src/api/bridge_catalogue_test.ts, run after this program): the 27
// commands with their argument keys and kinds in the order they are read, a
// real answer of every command from a library scanned out of the fixture
// fonts, and real payloads of the three events. The file goes to the path in
// VT_BRIDGE_CATALOGUE:
//
//   {"commands":[{"name":N,"args":[[KEY,KIND]...]}...],
//    "calls":[{"command":N,"args":{...},"reply":"<reply text>"}...],
//    "events":[{"name":E,"payload":"<payload text>"}...]}
//
// Replies and payloads stay the texts the page receives. The library is made
// so that every list of a record comes back with elements and every field that
// may be null comes back once with a value.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/commands/command.h"
#include "app/commands/command_test_support.h"
#include "app/services/activation_service.h"
#include "app/services/scan_thread.h"
#include "glyphbase/util/json_writer.h"
#include "glyphbase/util/small_files.h"

namespace vellumtide {
namespace {

// The kind names the page's command table uses.
const char* kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::kInteger:
      return "integer";
    case ArgKind::kText:
      return "text";
    case ArgKind::kBoolean:
      return "boolean";
    case ArgKind::kIntegerList:
      return "integer list";
    case ArgKind::kTextList:
      return "text list";
    case ArgKind::kOptionalText:
      return "optional text";
    case ArgKind::kFilter:
      return "filter";
  }
  return "unknown";
}

std::string quoted(const std::string& text) { return glyphbase::JsonWriter().value(text).take(); }

std::string id_list(const std::vector<int64_t>& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + std::to_string(ids[i]);
  return out + "]";
}

class BridgeCatalogue : public CommandTest {
 protected:
  struct Asked {
    std::string command;
    std::string args;
    std::string reply;
  };

  // Runs one call that must succeed, records it and returns the reply text.
  std::string ask(const std::string& command, const std::string& args = "{}") {
    std::string answer = call(command, args);
    EXPECT_EQ(answer.substr(0, 3), "ok ") << command << " " << args << ": " << answer;
    std::string reply = answer.size() > 3 ? answer.substr(3) : "";
    asked_.push_back({command, args, reply});
    return reply;
  }

  // A folder under the test's directory with copies of fixture fonts.
  std::string font_folder(const std::string& name, const std::vector<std::string>& fixtures) {
    const std::string folder = dir_.path() + "/" + name;
    std::filesystem::create_directories(folder);
    for (const std::string& fixture : fixtures) {
      std::filesystem::copy_file(std::string(VT_FIXTURE_DIR) + "/fonts/" + fixture,
                                 folder + "/" + fixture);
    }
    return folder;
  }

  std::string catalogue_json() {
    glyphbase::JsonWriter w;
    w.begin_object().key("commands").begin_array();
    for (auto family :
         {library_commands(), collection_commands(), activation_commands(), folder_commands()}) {
      for (const CommandSpec& spec : family) {
        w.begin_object().key("name").value(spec.name).key("args").begin_array();
        for (const ArgSpec& arg : spec.args) {
          w.begin_array().value(arg.key).value(kind_name(arg.kind)).end_array();
        }
        w.end_array().end_object();
      }
    }
    w.end_array().key("calls").begin_array();
    for (const Asked& a : asked_) {
      w.begin_object().key("command").value(a.command).key("args").raw(a.args);
      w.key("reply").value(a.reply).end_object();
    }
    w.end_array().key("events").begin_array();
    for (const char* name : {kScanProgressEvent, kScanDoneEvent, kActivationRestoredEvent}) {
      for (const std::string& payload : app_->payloads(name)) {
        w.begin_object().key("name").value(name).key("payload").value(payload).end_object();
      }
    }
    w.end_array().end_object();
    return w.take();
  }

  std::vector<Asked> asked_;
};

TEST_F(BridgeCatalogue, AnswersEveryCommand) {
  const char* out = std::getenv("VT_BRIDGE_CATALOGUE");
  ASSERT_NE(out, nullptr) << "VT_BRIDGE_CATALOGUE names the file to write";
  // The scan thread takes db while calls run; lock discipline is tested by
  // the commands' own tests.
  check_db_free_ = false;

  // Every fixture font. "more" holds an identical copy of vellum-test.ttf (a
  // duplicate), and vellum-test.ttc holds its face in other bytes (another
  // version). The CFF file is no font to the registry: activation refuses it.
  const std::string fonts =
      font_folder("fonts", {"vellum-test.ttf", "vellum-test-bolditalic.ttf", "vellum-test-cff.otf",
                            "vellum-test-variable.ttf", "vellum-test.ttc",
                            "noto-color-emoji-subset.ttf"});
  const std::string more = font_folder("more", {"vellum-test.ttf"});
  for (const std::string& folder : {fonts, more}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string path = entry.path().string();
      if (!path.ends_with("-cff.otf")) registry_->put_file(path, path.ends_with(".ttc") ? 2 : 1);
    }
  }
  const std::string data_home = dir_.path() + "/data";
  std::filesystem::create_directories(data_home + "/fonts");
  ASSERT_EQ(setenv("XDG_DATA_HOME", data_home.c_str(), 1), 0);

  ask("is_scanning");
  ask("get_setting", R"({"key":"theme"})");
  ask("set_setting", R"({"key":"theme","value":"dark"})");
  ask("get_setting", R"({"key":"theme"})");
  ask("scripts_list");
  ask("suggested_folders");
  ask("add_folder", R"({"path":)" + quoted(fonts) + "}");
  wait_scan_done(1);
  ask("add_folders", R"({"paths":[)" + quoted(more) + "]}");
  wait_scan_done(2);
  ask("rescan");
  wait_scan_done(3);

  auto folders = nlohmann::json::parse(ask("list_folders"));
  int64_t more_id = 0;
  for (const auto& folder : folders) {
    if (folder["path"] == more) more_id = folder["id"].get<int64_t>();
  }
  auto page = nlohmann::json::parse(ask("query_faces", R"({"filter":{},"offset":0,"limit":120})"));
  std::vector<int64_t> ids;
  for (const auto& row : page["rows"]) ids.push_back(row["id"].get<int64_t>());
  ASSERT_GE(ids.size(), 8u) << page.dump();
  ask("query_families", R"({"filter":{"sort":"styles","descending":true},"offset":0,"limit":120})");
  ask("family_faces", R"({"family":"Vellum Test"})");

  const std::string work = ask("create_collection", R"({"name":"Work","color":"#6FC3FF"})");
  const std::string later = ask("create_collection", R"({"name":" Later ","color":null})");
  {
    std::lock_guard<std::mutex> lock(state().db_mutex);  // a child collection: parent_id set
    ASSERT_TRUE(db().exec("UPDATE collections SET parent_id=" + work + " WHERE id=" + later));
  }
  ask("rename_collection", R"({"id":)" + later + R"(,"name":"Someday"})");
  ask("collection_add", R"({"id":)" + work + R"(,"faces":)" + id_list(ids) + "}");
  ask("collection_remove", R"({"id":)" + work + R"(,"faces":)" + id_list({ids.back()}) + "}");
  ask("collection_add", R"({"id":)" + later + R"(,"faces":)" + id_list({ids[0]}) + "}");
  ask("list_collections");
  ask("set_favorite", R"({"ids":)" + id_list({ids[0], ids[1]}) + R"(,"on":true})");
  ask("set_active", R"({"ids":)" + id_list(ids) + R"(,"on":true})");
  for (int64_t id : ids) {
    ask("face_detail", R"({"id":)" + std::to_string(id) + "}");
    ask("char_map", R"({"id":)" + std::to_string(id) + "}");
  }
  ask("library_stats");
  restore_activation(app_);  // "activation://restored" of the faces just switched on

  ask("set_active_filter", R"({"filter":{"text":"CFF"},"on":true})");  // refused again
  ask("deactivate_all");
  ask("delete_collection", R"({"id":)" + later + "}");
  ask("remove_folder", R"({"id":)" + std::to_string(more_id) + "}");
  ask("cancel_scan");
  // A scan whose library cannot be opened ends with an error text.
  state().db_path = dir_.path();
  ask("rescan");
  wait_scan_done(4);
  ask("is_scanning");

  std::set<std::string> answered;
  for (const Asked& a : asked_) answered.insert(a.command);
  for (std::string_view name : command_names()) {
    EXPECT_TRUE(answered.count(std::string(name))) << name << " was not asked";
  }
  glyphbase::Status written = glyphbase::replace_file(out, catalogue_json());
  ASSERT_TRUE(written) << out << ": " << written.message();
}

}  // namespace
}  // namespace vellumtide
