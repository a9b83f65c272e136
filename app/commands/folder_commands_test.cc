#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "app/commands/command_test_support.h"
#include "app/commands/folder_paths.h"
#include "app/commands/result_json.h"
#include "glyphbase/db/store.h"
#include "glyphbase/util/json_writer.h"
#include "glyphbase/util/path_text.h"
#include "glyphbase/util/system.h"
#include "tests/support/sql_value.h"

namespace vellumtide {
namespace {

// Adds helpers for folders and files on disk and for counting rows. The files lie in the base
// class's temporary directory, which outlives the scan because TearDown waits for the scan threads
// to let go of the handle.
class FolderCommandsTest : public CommandTest {
 protected:
  // A folder under the test's directory holding `files` files named N.ttf
  // that are not fonts (each is stored as a file without faces).
  std::string make_folder(const std::string& name, int files = 0) {
    // The parent must exist already, since mkdir makes one level only: "X" has to be made before
    // "X/sub".
    std::string path = dir_.path() + "/" + name;
    EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
    for (int i = 0; i < files; ++i) std::ofstream(path + "/" + std::to_string(i) + ".ttf") << "x";
    return path;
  }
  std::string make_file(const std::string& name) {
    std::string path = dir_.path() + "/" + name;
    std::ofstream(path) << "x";
    return path;
  }
  int64_t count(const std::string& table) {
    // Takes the lock because a scan thread may be using db. The caller must not hold it, as
    // std::mutex can't be locked twice by one thread; tests that hold it query with sql_int
    // directly.
    std::lock_guard<std::mutex> lock(state().db_mutex);
    return glyphbase::sql_int(db(), "SELECT count(*) FROM " + table);
  }
  // Escapes nothing, so it suits only text without quotes, backslashes or control characters;
  // json() below handles the rest.
  static std::string quoted(const std::string& text) { return "\"" + text + "\""; }
  // `text` as a JSON string, escapes included (a stored path text may hold
  // U+0000).
  static std::string json(const std::string& text) {
    return glyphbase::JsonWriter().value(text).take();
  }
};

TEST_F(FolderCommandsTest, CheckFolderPath) {
  const std::string dir = make_folder("fonts");
  const std::string font = make_file("Sans.OTF");
  const std::string text = make_file("notes.txt");
  const std::string link = dir_.path() + "/link";
  ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
  const std::string missing = dir_.path() + "/missing";
  const std::string latin1_dir = glyphbase::path_to_text(make_folder("Fonts\xE9t\xE9"));
  const std::string latin1_font = glyphbase::path_to_text(make_file("Caf\xE9.ttf"));
  // Maps a path to its refusal, with "" for a path that is accepted. Paths with U+0000 are built
  // with an explicit length, because a plain literal would end at the zero byte: dir + "\0/x"
  // would be just dir, which is accepted.
  const std::map<std::string, std::string> cases = {
      {dir, ""},
      {dir + "/", ""},
      {link, ""},
      {font, font + " is a font file, not a folder. Drop the file to add it, or choose the "
                    "folder that holds it."},
      {text, text + " is a file, not a folder. Choose a folder of fonts."},
      {missing, "Can't find the folder " + missing + "."},
      {font + "/x", "Can't find the folder " + font + "/x."},
      // The file system would see another path than the one stored.
      {"fonts", "Can't find the folder fonts."},
      {"", "Can't find the folder ."},
      {dir + std::string("\0/x", 3), "Can't find the folder " + dir + std::string("\0/x", 3) + "."},
      // A name that is not UTF-8 is given as its stored text.
      {latin1_dir, ""},
      {latin1_dir + "/", ""},
      {latin1_font, latin1_font + " is a font file, not a folder. Drop the file to add it, or "
                                  "choose the folder that holds it."},
      // An escape of a byte that needs none names no path.
      {dir + "\xEF\xBF\xBD" + std::string("\0", 1) + "41",
       "Can't find the folder " + dir + "\xEF\xBF\xBD" + std::string("\0", 1) + "41."},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(check_folder_path(path).value_or(""), expected) << path;
  }
}

TEST_F(FolderCommandsTest, AddFolders) {
  const std::string a = make_folder("a", 2);
  const std::string b = make_folder("b");
  const std::string missing = dir_.path() + "/missing";
  // Sent after `missing` in a call where both are refused, so the answer shows that the first
  // refusal met is the one reported.
  const std::string font = make_file("Sans.ttf");

  // Refusals start no scan and insert no folder.
  run_table({
      {"add_folder", R"({"path":)" + quoted(missing) + "}",
       "error Can't find the folder " + missing + "."},
      {"add_folder", R"({"path":"relative"})", "error Can't find the folder relative."},
      {"add_folder", R"({"path":"\u0000"})",
       "error Can't find the folder " + std::string(1, '\0') + "."},
      {"add_folders", R"({"paths":[]})", "error No folders to add."},
      {"add_folders", R"({"paths":[)" + quoted(missing) + "," + quoted(font) + "]}",
       "error Can't find the folder " + missing + "."},
      {"add_folders", R"({"paths":)" + quoted(a) + "}",
       "error invalid args `paths` for command `add_folders`: invalid type: string " + quoted(a) +
           ", expected a sequence"},
      {"list_folders", "{}", "ok []"},
  });
  EXPECT_TRUE(app_->payloads("scan://done").empty());

  // From here each call starts a scan, whose thread takes db to settle the
  // library's reads once it has written: it may hold db when a call answers.
  check_db_free_ = false;
  // One missing and one valid path: the valid one is added and scanned.
  EXPECT_EQ(call("add_folders", R"({"paths":[)" + quoted(missing) + "," + quoted(a) + "]}"),
            "ok true");
  // The refused path isn't counted: one folder was scanned, and its two files were found.
  EXPECT_NE(wait_scan_done(1).find(R"("folders":1,"report":{"found":2,)"), std::string::npos);
  EXPECT_EQ(call("list_folders"), R"(ok [{"id":1,"path":")" + a + R"(","files":2,"faces":0}])");

  // The same path again: no second row, scanned again.
  EXPECT_EQ(call("add_folder", R"({"path":)" + quoted(a) + "}"), "ok true");
  // The number counts all scans since the test began, so this is the second one. Waiting here
  // makes the next add_folder start a scan of its own; it would otherwise join the running one and
  // a third "done" might not come.
  wait_scan_done(2);
  EXPECT_EQ(call("add_folder", R"({"path":)" + quoted(b) + "}"), "ok true");
  wait_scan_done(3);
  // Three successful adds made two rows, one for `a` and one for `b`.
  EXPECT_EQ(count("folders"), 2);
}

// The shell gives a folder whose name is not UTF-8 as its stored text; it is
// added and scanned like any other.
TEST_F(FolderCommandsTest, AddsAFolderWhoseNameIsNotUtf8) {
  // \xE9 stands alone here as a byte that is not valid UTF-8, so the name on disk and its stored
  // text have to differ.
  const std::string bytes = make_folder("Fonts\xE9t\xE9", 2);
  const std::string text = glyphbase::path_to_text(bytes);
  // If the two were equal, the test would pass without any conversion having taken place.
  ASSERT_NE(text, bytes);
  check_db_free_ = false;  // the scan thread's calls hold db meanwhile
  ASSERT_EQ(call("add_folders", R"({"paths":[)" + json(text) + "]}"), "ok true");
  EXPECT_NE(wait_scan_done().find(R"("found":2,"unchanged":0,"added_or_changed":2,)"),
            std::string::npos);
  EXPECT_EQ(call("list_folders"), R"(ok [{"id":1,"path":)" + json(text) + R"(,"files":2,"faces":0}])");
  std::lock_guard<std::mutex> lock(state().db_mutex);
  // min() picks 0.ttf over 1.ttf. The file's path is stored in the same text form as its folder's,
  // with the name appended.
  EXPECT_EQ(glyphbase::sql_text(db(), "SELECT min(path) FROM files"), text + "/0.ttf");
}

TEST_F(FolderCommandsTest, ScanFlags) {
  // Only the flag is raised; no scan thread exists. rescan must therefore answer false and start
  // nothing, and cancel_scan merely sets its flag.
  state().scanning_flag->store(true);  // as while a scan runs
  run_table({
      {"is_scanning", "{}", "ok true"},
      {"rescan", "{}", "ok false"},
      {"cancel_scan", "{}", "ok null"},
  });
  EXPECT_TRUE(state().cancel_flag->load());
  EXPECT_TRUE(app_->payloads("scan://done").empty());
  // No thread will lower the flag here, and while it is up rescan would be refused again.
  state().scanning_flag->store(false);
  // The next scan clears the cancel flag when it starts.
  EXPECT_EQ(call("rescan"), "ok true");
  wait_scan_done();
  EXPECT_FALSE(state().cancel_flag->load());
  // Relies on the scanning flag being down by the time "done" can be seen, not some time later.
  EXPECT_EQ(call("is_scanning"), "ok false");
}

TEST_F(FolderCommandsTest, RemoveFolderUnregistersEachActiveFileOnce) {
  int64_t folder = glyphbase::add_folder(db(), "/r");
  int64_t keep = glyphbase::add_folder(db(), "/k");
  glyphbase::StoredFile pair;
  // One file with two faces: both rows below share the file id and differ in face_index, so
  // activating both must register the file once.
  pair.face_count = 2;
  int64_t ttc = glyphbase::add_file(db(), folder, "/r/pair.ttc", pair);
  glyphbase::StoredFace face;
  face.info = glyphbase::make_face_info("Pair", "A");
  int64_t pair0 = glyphbase::add_face(db(), ttc, face);
  face.info.face_index = 1;
  face.info.style = "B";
  int64_t pair1 = glyphbase::add_face(db(), ttc, face);
  int64_t single = add_face(glyphbase::add_file(db(), folder, "/r/one.ttf"), "One", "Regular");
  // This face is never activated, so its file must not turn up among the removals.
  add_face(glyphbase::add_file(db(), folder, "/r/off.ttf"), "Off", "Regular");
  int64_t kept = add_face(glyphbase::add_file(db(), keep, "/k/kept.ttf"), "Kept", "Regular");
  for (const char* path : {"/r/pair.ttc", "/r/one.ttf", "/k/kept.ttf"}) registry_->put_file(path);
  int64_t collection = glyphbase::add_collection(db(), "C");
  glyphbase::add_collection_member(db(), collection, pair0);
  glyphbase::add_collection_member(db(), collection, kept);
  // Four faces are switched on but `changed` is 3, because it counts files: pair0 and pair1 both
  // lie in pair.ttc.
  ASSERT_EQ(call("set_active", "{\"ids\":[" + std::to_string(pair0) + "," + std::to_string(pair1) +
                                   "," + std::to_string(single) + "," + std::to_string(kept) +
                                   "],\"on\":true}"),
            R"(ok {"changed":3,"failed":[]})");
  // Drops the calls made by the activation, so that the list checked below holds the removal's
  // calls alone.
  registry_->clear_calls();

  // The activation table is entered, and the font change announced, with db held.
  bool db_held_at_broadcast = false;
  // The broadcast runs inside remove_folder, which is the only moment at which the lock's state
  // during the removal can be observed.
  registry_->on_broadcast([&] { db_held_at_broadcast = !lock_is_free(state().db_mutex); });
  EXPECT_EQ(call("remove_folder", "{\"id\":" + std::to_string(folder) + "}"), "ok null");
  // pair.ttc is removed once for its two active faces, the inactive off.ttf is absent, and a
  // single broadcast follows both removals.
  EXPECT_EQ(registry_->calls(),
            (std::vector<std::string>{"remove /r/one.ttf", "remove /r/pair.ttc", "broadcast"}));
  EXPECT_TRUE(db_held_at_broadcast);
  EXPECT_EQ(registry_->registered(), (std::set<std::string>{"/k/kept.ttf"}));
  // One entry is left, for the file in the folder that was kept.
  auto counts = state().session_loads.counts();
  EXPECT_EQ(counts.size(), 1u);
  EXPECT_EQ(count("files"), 1);
  EXPECT_EQ(count("faces"), 1);
  // The membership of pair0 went with its face; that of the kept face remains.
  EXPECT_EQ(count("collection_faces"), 1);
  EXPECT_EQ(call("list_folders"),
            R"(ok [{"id":)" + std::to_string(keep) + R"(,"path":"/k","files":1,"faces":1}])");

  registry_->clear_calls();
  // Unknown ids, even the smallest 64-bit value, count as removed. None of these calls may reach
  // the registry.
  run_table({
      {"remove_folder", R"({"id":9999})", "ok null"},
      {"remove_folder", R"({"id":-9223372036854775808})", "ok null"},
      {"remove_folder", R"({"id":"1"})",
       "error invalid args `id` for command `remove_folder`: invalid type: string \"1\", "
       "expected i64"},
  });
  EXPECT_TRUE(registry_->calls().empty());
}

// Removing a folder that lies inside another listed folder keeps its fonts,
// favourites, collections and active state; neither folder parses them again.
TEST_F(FolderCommandsTest, RemovingAnInnerFolderKeepsItsFonts) {
  const std::string x = make_folder("X");
  const std::string sub = make_folder("X/sub");
  for (const std::string& path : {x + "/a.ttf", sub + "/b.ttf"}) {
    // Both files are copies of one real font, so each yields a face, unlike the "x" files
    // elsewhere. That is why the statistics below show two faces in one family and one duplicate.
    std::filesystem::copy_file(VT_FIXTURE_DIR "/fonts/vellum-test.ttf", path);
    registry_->put_file(path);
  }
  check_db_free_ = false;  // the scan thread's calls hold db meanwhile
  ASSERT_EQ(call("add_folder", R"({"path":)" + quoted(x) + "}"), "ok true");
  // The faces exist only once this scan has ended, and the calls below use their ids 1 and 2.
  EXPECT_NE(wait_scan_done(1).find(R"("added_or_changed":2,)"), std::string::npos);
  run_table({
      {"set_favorite", R"({"ids":[1,2],"on":true})", "ok null"},
      {"create_collection", R"({"name":"Kept","color":null})", "ok 1"},
      {"collection_add", R"({"id":1,"faces":[1,2]})", "ok null"},
      {"set_active", R"({"ids":[1,2],"on":true})", R"(ok {"changed":2,"failed":[]})"},
  });

  ASSERT_EQ(call("add_folder", R"({"path":)" + quoted(sub) + "}"), "ok true");
  // b.ttf is already known from the scan of X, so it is found but counted as unchanged and not
  // parsed again.
  EXPECT_NE(wait_scan_done(2).find(R"("found":1,"unchanged":1,"added_or_changed":0,)"),
            std::string::npos);
  // The file moved to the inner folder: X drops from two files to one, and sub has the other.
  EXPECT_EQ(call("list_folders"), R"(ok [{"id":1,"path":")" + x + R"(","files":1,"faces":1},)" +
                                      R"({"id":2,"path":")" + sub + R"(","files":1,"faces":1}])");
  registry_->clear_calls();
  EXPECT_EQ(call("remove_folder", R"({"id":2})"), "ok null");
  // b.ttf goes back to X with its face still active, so nothing is unregistered and both files
  // stay registered.
  EXPECT_TRUE(registry_->calls().empty());
  EXPECT_EQ(registry_->registered().size(), 2u);
  run_table({
      {"list_folders", "{}", R"(ok [{"id":1,"path":")" + x + R"(","files":2,"faces":2}])"},
      {"library_stats", "{}",
       R"(ok {"files":2,"faces":2,"families":1,"active":2,"favorites":2,"errors":0,"duplicates":1})"},
      {"list_collections", "{}", R"(ok [{"id":1,"name":"Kept","parent_id":null,"color":null,"faces":2}])"},
  });
  EXPECT_EQ(call("rescan"), "ok true");
  // Had the hand-over lost what the scan compares, b.ttf would be counted here as added or
  // changed.
  EXPECT_NE(wait_scan_done(3).find(R"("found":2,"unchanged":2,"added_or_changed":0,"removed":0,)"),
            std::string::npos);
}

TEST_F(FolderCommandsTest, FailedRemovalKeepsFolderAndFonts) {
  int64_t folder = glyphbase::add_folder(db(), "/r");
  // Because this folder also covers two.ttf, the removal has a file to hand over before the delete
  // fails, which gives the rollback something to undo.
  glyphbase::add_folder(db(), "/r/inner");  // holds two.ttf too
  int64_t one = add_face(glyphbase::add_file(db(), folder, "/r/one.ttf"), "One", "Regular");
  int64_t two = add_face(glyphbase::add_file(db(), folder, "/r/inner/two.ttf"), "Two", "Regular");
  for (const char* path : {"/r/one.ttf", "/r/inner/two.ttf"}) registry_->put_file(path);
  ASSERT_EQ(call("set_active", "{\"ids\":[" + std::to_string(one) + "," + std::to_string(two) +
                                   "],\"on\":true}"),
            R"(ok {"changed":2,"failed":[]})");
  // Makes the delete of the folder row fail inside SQLite with a known text, which must come back
  // unchanged as the command's error.
  ASSERT_TRUE(db().exec("CREATE TRIGGER refuse BEFORE DELETE ON folders "
                        "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
  registry_->clear_calls();
  EXPECT_EQ(call("remove_folder", "{\"id\":" + std::to_string(folder) + "}"), "error disk full");
  // The fonts are unregistered only after the database removal has succeeded, so a failure must
  // leave the registry untouched.
  EXPECT_TRUE(registry_->calls().empty());
  EXPECT_EQ(count("folders"), 2);
  // The hand-over went with the failed removal.
  std::lock_guard<std::mutex> lock(state().db_mutex);
  // Both files belong to the outer folder again. If the hand-over had been kept, two.ttf would be
  // under the inner folder and the count would be 1.
  EXPECT_EQ(glyphbase::sql_int(db(), "SELECT count(*) FROM files WHERE folder_id=" +
                                         std::to_string(folder)),
            2);
}

TEST_F(FolderCommandsTest, RemovingTheFolderBeingScannedLetsTheScanGoOn) {
  const std::string a = make_folder("a", 3);
  const std::string b = make_folder("b", 2);
  {
    std::lock_guard<std::mutex> lock(state().db_mutex);
    // Takes id 1 for `b`, so that `a` gets id 2 when it is added; the callback below removes 2.
    ASSERT_EQ(glyphbase::ensure_folder(db(), b).value(), 1);  // known, not scanned yet
  }
  check_db_free_ = false;  // the scan thread's calls hold db meanwhile
  // Written on the scan thread and read here after the scan is done; it also proves that the
  // callback's branch was reached.
  bool removed = false;
  // On the scan thread, as the walk of `a` begins: the user removes `a` and
  // adds `b`, which joins the running scan.
  app_->set_on_event([&](const FakeAppHandle::Event& event) {
    // Acts once, on the first progress event that names `a`; the paths of `a` and `b` differ, so
    // an event for `b` can't match.
    if (removed || event.name != "scan://progress" || event.payload.find(a) == std::string::npos) {
      return;
    }
    // Set before the calls, so that a later progress event can't run them again.
    removed = true;
    // Both calls lock db on the scan thread itself, so this event must be sent while that thread
    // doesn't hold db, or it would block on its own lock.
    EXPECT_EQ(call("remove_folder", R"({"id":2})"), "ok null");
    EXPECT_EQ(call("add_folder", R"({"path":)" + quoted(b) + "}"), "ok true");
  });
  ASSERT_EQ(call("add_folder", R"({"path":)" + quoted(a) + "}"), "ok true");
  std::string done = wait_scan_done();
  EXPECT_TRUE(removed);
  EXPECT_NE(done.find(R"("error":null)"), std::string::npos) << done;
  // `a` still counts as scanned although its row is gone, and `b` is the second.
  EXPECT_NE(done.find(R"("folders":2,)"), std::string::npos) << done;
  // Only the two files of `b` are stored; the three in `a` must not bring the removed folder back.
  EXPECT_EQ(call("list_folders"), R"(ok [{"id":1,"path":")" + b + R"(","files":2,"faces":0}])");
}

TEST_F(FolderCommandsTest, SuggestedFoldersFollowTheEnvironment) {
  // The arguments are an array, not an object, which is accepted because this command reads none.
  // The expected text comes from the same environment, so the test holds on any machine.
  EXPECT_EQ(call("suggested_folders", "[]"),
            "ok " + string_list_json(suggested_font_folders(glyphbase::xdg_data_home())));
}

TEST(SuggestedFoldersTest, ExistingFoldersOnly) {
  glyphbase::TempDir dir;
  const std::string data = dir.path() + "/data";
  ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((data + "/fonts").c_str(), 0755), 0);
  struct stat info;
  // Whether this folder exists depends on the machine, so the expectation is worked out at run
  // time.
  const bool system_fonts = stat("/usr/share/fonts", &info) == 0 && S_ISDIR(info.st_mode);
  auto with = [&](std::vector<std::string> user) {
    // The system folder comes before the user's own, and the comparison is sensitive to that
    // order.
    if (system_fonts) user.insert(user.begin(), "/usr/share/fonts");
    return user;
  };
  // Only a data directory with a "fonts" folder inside adds an entry. Passing the fonts folder
  // itself adds none, since it holds no further "fonts"; nor does a path that doesn't exist or a
  // missing value.
  const std::vector<std::pair<std::optional<std::string>, std::vector<std::string>>> cases = {
      {data, with({data + "/fonts"})}, {dir.path(), with({})},  // no fonts folder there
      {data + "/fonts/", with({})},    {data + "\xff", with({})}, {std::nullopt, with({})},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(suggested_font_folders(cases[i].first), cases[i].second) << "case " << i;
  }
}

}  // namespace
}  // namespace vellumtide
