/*
 * Tests the registry against the real file system, FreeType and fontconfig, with its store,
 * configuration and font copies in a temporary folder. The fixture builds that tree and a registry
 * over it; tests then look at the links and the configuration file directly instead of relying on
 * return values alone. Some create a second registry with the same paths to stand for a later run,
 * or go through SessionLoads to check how the session table reacts to stale links. The path test
 * changes the process environment and puts it back, and the last fixture test asks a separate
 * fc-list process what it sees.
 */
#include "glyphbase/activation/font_registry_linux.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "glyphbase/activation/session_loads.h"
#include "glyphbase/util/path_text.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace glyphbase {
namespace {

namespace fs = std::filesystem;

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Optional, unlike the font above: the checks that need a collection are skipped when it is not
// installed.
const char* const kCjkCollection = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  // The search resumes one character after each hit, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class LinuxFontRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a missing font shows up as
    // this one message.
    ASSERT_TRUE(fs::exists(kDejaVu)) << kDejaVu << " (fonts-dejavu-core, scripts/install-deps)";
    // The registry does not create the runtime folder itself, so it must exist; the config folder
    // is left out on purpose to have the registry make it.
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    fs::create_directories(fonts_);
    fs::copy_file(kDejaVu, font_);
    std::ofstream(fonts_ + "/notes.ttf") << "not a font at all";
    std::ofstream(fonts_ + "/empty.ttf");
  }

  // The boot id file keeps its default, so tests with these paths read the machine's own boot id.
  LinuxRegistryPaths paths() const { return {runtime_, config_}; }

  // Members are initialised in this order and each builds on earlier ones; registry_ calls paths()
  // and so must come after runtime_ and config_. Its constructor touches no files, so it may run
  // before SetUp creates the folders.
  TempDir dir_;
  std::string runtime_ = dir_.path() + "/run";
  std::string config_ = dir_.path() + "/config";
  std::string fonts_ = dir_.path() + "/fonts";
  std::string font_ = fonts_ + "/DejaVuSans.ttf";
  LinuxFontRegistry registry_{paths()};
};

TEST_F(LinuxFontRegistryTest, RefusesWhatIsNotAFontFile) {
  // The collection is reached through a link, which also shows that add_font follows a link to a
  // regular file.
  if (fs::exists(kCjkCollection)) fs::create_symlink(kCjkCollection, fonts_ + "/cjk.ttc");
  struct Case {
    std::string path;
    uint32_t faces;
  };
  const Case cases[] = {
      {font_, 1},
      {"fonts/DejaVuSans.ttf", 0},
      {fonts_, 0},
      {fonts_ + "/missing.ttf", 0},
      {fonts_ + "/notes.ttf", 0},
      {fonts_ + "/empty.ttf", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(registry_.add_font(c.path), c.faces) << c.path;
    // A refusal must leave nothing in the store, so the link has to exist exactly when faces were
    // reported.
    EXPECT_EQ(fs::is_symlink(registry_.link_path(c.path)), c.faces != 0) << c.path;
  }
  if (fs::exists(kCjkCollection)) {
    // One link stands for the whole collection, and the result counts its faces, not the links
    // made.
    EXPECT_EQ(registry_.add_font(fonts_ + "/cjk.ttc"), 10u);
  }
}

TEST_F(LinuxFontRegistryTest, RegistersByLinkingIntoTheStore) {
  ASSERT_EQ(registry_.add_font(font_), 1u);
  std::string store = runtime_ + "/vellumtide/fonts";
  EXPECT_EQ(registry_.store_dir(), store);
  for (const std::string& dir : {runtime_ + "/vellumtide", store}) {
    EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all) << dir;
  }
  std::string link = registry_.link_path(font_);
  EXPECT_EQ(fs::path(link).parent_path(), store);
  // fontconfig passes over files whose names start with a dot, so such a link would not be listed.
  EXPECT_NE(fs::path(link).filename().string()[0], '.');
  EXPECT_EQ(fs::path(link).extension(), ".ttf");
  EXPECT_EQ(fs::read_symlink(link), font_);
  EXPECT_TRUE(registry_.is_registered(font_));

  std::string config = read_text(config_ + "/fontconfig/conf.d/60-vellumtide.conf");
  EXPECT_EQ(count_of(config, "<dir>"), 1) << config;
  // Together with the count above this shows that the store is the one folder the file names.
  EXPECT_EQ(count_of(config, "<dir>" + store + "</dir>"), 1) << config;
  EXPECT_EQ(fs::directory_iterator(config_ + "/fontconfig/conf.d")->path().filename(),
            "60-vellumtide.conf");

  // A second registration of the same file, or one by a later run, keeps the
  // link and leaves the configuration file alone.
  auto inode = [](const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_ino;
  };
  // A rewrite by renaming a new file into place would change the inode even with the same text, so
  // both are compared.
  ino_t config_inode = inode(registry_.config_file());
  // This object has not set up the store yet, so its add_font goes through the whole setup and
  // finds the configuration current, whereas registry_ skips that step. Both then meet the
  // existing link and accept it because it points at the same file.
  LinuxFontRegistry later(paths());
  EXPECT_EQ(later.add_font(font_), 1u);
  EXPECT_EQ(registry_.add_font(font_), 1u);
  EXPECT_EQ(inode(registry_.config_file()), config_inode);
  EXPECT_EQ(read_text(registry_.config_file()), config);

  EXPECT_TRUE(registry_.remove_font(font_));
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_FALSE(registry_.is_registered(font_));
  EXPECT_FALSE(registry_.remove_font(font_));
}

TEST_F(LinuxFontRegistryTest, NamesThatAreNotUtf8LinkTheirOwnFile) {
  // Two Latin-1 names: the library's texts differ, and each links its file.
  const std::string e9 = fonts_ + "/caf\xE9.ttf";
  const std::string e8 = fonts_ + "/caf\xE8.ttf";
  fs::copy_file(font_, e9);
  fs::copy_file(font_, e8);
  const std::string text_e9 = path_to_text(e9);
  const std::string text_e8 = path_to_text(e8);
  // The link name is a hash of the text, so two equal texts would compete for one link and the
  // second file would be refused.
  ASSERT_NE(text_e9, text_e8);
  EXPECT_EQ(registry_.add_font(text_e9), 1u);
  EXPECT_EQ(registry_.add_font(text_e8), 1u);
  // The link must hold the raw Latin-1 bytes, not the library's text, or it would point at no
  // file.
  EXPECT_EQ(fs::read_symlink(registry_.link_path(text_e9)).string(), e9);
  EXPECT_EQ(fs::read_symlink(registry_.link_path(text_e8)).string(), e8);
  EXPECT_TRUE(registry_.is_registered(text_e9));
  EXPECT_TRUE(registry_.remove_font(text_e9));
  EXPECT_FALSE(registry_.is_registered(text_e9));
  EXPECT_TRUE(registry_.is_registered(text_e8));
  // A text that names no path is refused, not cut short at its NUL.
  EXPECT_EQ(registry_.add_font(font_ + std::string("\0x", 2)), 0u);
}

TEST_F(LinuxFontRegistryTest, VanishedFileIsNeitherRegisteredNorLinked) {
  ASSERT_EQ(registry_.add_font(font_), 1u);
  fs::remove(font_);
  // The link is still in the store here; it is the missing target that makes the answer false.
  EXPECT_FALSE(registry_.is_registered(font_));
  EXPECT_EQ(registry_.add_font(font_), 0u);

  // Through the session table the stale link goes and the file is refused.
  SessionLoads loads(std::make_shared<LinuxFontRegistry>(paths()));
  fs::copy_file(kDejaVu, font_);
  // The link left by registry_ is still there and points at the restored file, so this add takes
  // it over.
  ASSERT_EQ(loads.activate({font_}).count, 1u);
  fs::remove(font_);
  // The path is counted but no longer registered, so activate removes the dangling link, drops the
  // count and tries to add the file again, which fails.
  LoadResult again = loads.activate({font_});
  EXPECT_EQ(again.count, 0u);
  EXPECT_EQ(again.failed, std::vector<std::string>{font_});
  EXPECT_FALSE(fs::is_symlink(registry_.link_path(font_)));
}

TEST_F(LinuxFontRegistryTest, ClearRegistrationsEmptiesTheStore) {
  std::string other = fonts_ + "/Copy.ttf";
  fs::copy_file(font_, other);
  ASSERT_EQ(registry_.add_font(font_), 1u);
  ASSERT_EQ(registry_.add_font(other), 1u);
  registry_.clear_registrations();
  EXPECT_TRUE(fs::is_empty(registry_.store_dir()));
  // Clearing unlinks the store's entries and must not reach the fonts behind them.
  EXPECT_TRUE(fs::exists(font_));
  EXPECT_EQ(registry_.add_font(font_), 1u);
}

TEST_F(LinuxFontRegistryTest, RemoveRegistrationsExceptKeepsTheListedLinks) {
  std::string other = fonts_ + "/Copy.ttf";
  std::string third = fonts_ + "/Third.ttf";
  fs::copy_file(font_, other);
  fs::copy_file(font_, third);
  for (const auto& path : {font_, other, third}) ASSERT_EQ(registry_.add_font(path), 1u);
  // A stray file in the store, and the link of `third` pointing elsewhere.
  std::ofstream(registry_.store_dir() + "/stray.ttf") << "x";
  fs::remove(registry_.link_path(third));
  fs::create_symlink(other, registry_.link_path(third));

  // Three entries go: the stray file, the link of `other`, which is not listed, and the link of
  // `third`, which is listed but has the wrong target. The last path was never linked, so it adds
  // nothing to the count.
  EXPECT_EQ(registry_.remove_registrations_except({font_, third, fonts_ + "/never.ttf"}), 3u);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(registry_.store_dir())) {
    left.push_back(entry.path().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{registry_.link_path(font_)});
  EXPECT_TRUE(registry_.is_registered(font_));
}

TEST_F(LinuxFontRegistryTest, LogonSessionId) {
  auto id = registry_.logon_session_id();
  ASSERT_TRUE(id);
  // The final group is a UUID's 32 digits without its four dashes; device and inode vary in length
  // because they are not padded.
  EXPECT_TRUE(std::regex_match(*id, std::regex("[0-9a-f]+-[0-9a-f]+-[0-9a-f]{32}"))) << *id;
  EXPECT_EQ(registry_.logon_session_id(), id);

  std::string bad_boot_id = dir_.path() + "/boot_id";
  // The first character, "n", is neither a hexadecimal digit, a dash nor a newline, so the whole
  // id is rejected.
  std::ofstream(bad_boot_id) << "not a boot id\n";
  struct Case {
    const char* what;
    LinuxRegistryPaths paths;
  };
  // Each row spoils one input and leaves the others usable, so a result of none can be traced to
  // that input.
  const Case cases[] = {
      {"no runtime folder", {"", config_}},
      {"runtime folder missing", {dir_.path() + "/nothing", config_}},
      {"boot id unreadable", {runtime_, config_, dir_.path() + "/nothing"}},
      {"boot id malformed", {runtime_, config_, bad_boot_id}},
  };
  for (const auto& c : cases) {
    LinuxFontRegistry registry(c.paths);
    EXPECT_EQ(registry.logon_session_id(), std::nullopt) << c.what;
  }
  LinuxFontRegistry sessionless({"", config_});
  // The font itself is valid; the missing runtime folder alone causes the refusal.
  EXPECT_EQ(sessionless.add_font(font_), 0u);
}

TEST(LinuxRegistryPathsTest, FromEnvironment) {
  struct Case {
    const char* runtime;  // nullptr: unset
    const char* config;
    const char* home;
    const char* expected_runtime;
    const char* expected_config;
  };
  // The rows also fix how slashes are joined: a trailing one is dropped, and a HOME of "/" gives
  // "/.config" with a single slash.
  const Case cases[] = {
      {"/run/user/7", "/cfg", "/home/u", "/run/user/7", "/cfg"},
      {"/run/user/7/", "/cfg/", "/home/u", "/run/user/7", "/cfg"},
      {nullptr, nullptr, "/home/u", "", "/home/u/.config"},
      {"", "", "/home/u/", "", "/home/u/.config"},
      {"relative", "relative", "/home/u", "", "/home/u/.config"},
      {"/run/user/7", nullptr, nullptr, "/run/user/7", ""},
      {"/run/user/7", nullptr, "/", "/run/user/7", "/.config"},
  };
  const char* names[] = {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "HOME"};
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i) {
    // The value is copied into a string because later setenv calls may invalidate the pointer from
    // getenv.
    if (const char* value = getenv(names[i])) saved[i] = value;
  }
  for (const auto& c : cases) {
    const char* values[] = {c.runtime, c.config, c.home};
    for (int i = 0; i < 3; ++i) {
      if (values[i]) setenv(names[i], values[i], 1);
      else unsetenv(names[i]);
    }
    LinuxRegistryPaths paths = LinuxRegistryPaths::from_environment();
    // These are EXPECT, not ASSERT, so that a failure still reaches the loop that restores the
    // environment.
    EXPECT_EQ(paths.runtime_dir, c.expected_runtime) << c.runtime;
    EXPECT_EQ(paths.config_home, c.expected_config) << (c.config ? c.config : "(unset)");
  }
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) setenv(names[i], saved[i]->c_str(), 1);
    else unsetenv(names[i]);
  }
}

// Runs fc-list with only the given environment; its list of font files.
std::string fc_list(const std::vector<std::string>& env) {
  std::vector<char*> envp;
  // The pointers borrow from the strings in env, which outlive the spawn; the null entry added
  // below ends the list.
  for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>("fc-list"), const_cast<char*>(":"),
                  const_cast<char*>("file"), nullptr};
  int out[2];
  if (pipe(out) != 0) return "<pipe failed>";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid;
  int rc = posix_spawn(&pid, "/usr/bin/fc-list", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its copy of the write end, or the read loop would never see the end of
  // the output.
  close(out[1]);
  std::string text;
  char buffer[4096];
  // The output is drained before waitpid: a child blocked on a full pipe would not exit while the
  // parent waits for it.
  for (ssize_t n; rc == 0 && (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(out[0]);
  if (rc != 0) return "<spawn failed>";
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

TEST_F(LinuxFontRegistryTest, FontconfigListsActivatedFonts) {
  ASSERT_EQ(access("/usr/bin/fc-list", X_OK), 0) << "fc-list (fontconfig, scripts/install-deps)";
  std::string home = dir_.path() + "/home";
  fs::create_directories(home);
  // Home, cache and configuration all lie in the temporary folder, so the user's own font setup
  // cannot affect the list.
  const std::vector<std::string> env = {
      "PATH=/usr/bin:/bin", "HOME=" + home, "XDG_CONFIG_HOME=" + config_,
      "XDG_CACHE_HOME=" + dir_.path() + "/cache", "XDG_RUNTIME_DIR=" + runtime_};

  SessionLoads loads;
  (void)loads.init(dir_.path() + "/session-loads.json", std::make_shared<LinuxFontRegistry>(paths()));
  // registry_ is used here just to work out the path; `loads` has its own registry over the same
  // folders, so both arrive at the same link.
  std::string link = registry_.link_path(font_);
  EXPECT_EQ(count_of(fc_list(env), link), 0);
  ASSERT_EQ(loads.activate({font_}).count, 1u);
  std::string listed = fc_list(env);
  // fc-list prints the file name followed by a colon, so the match covers the link's full name,
  // and a font with one face gives one line.
  EXPECT_EQ(count_of(listed, link + ":"), 1) << listed;
  ASSERT_EQ(loads.deactivate({font_}).count, 1u);
  // The configuration file still lists the store at this point; the font disappears because its
  // link is gone.
  EXPECT_EQ(count_of(fc_list(env), link), 0);
}

}  // namespace
}  // namespace glyphbase
