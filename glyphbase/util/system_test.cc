/*
 * Checks the folder lookup against a table of environments, and the text of two errno values. Each
 * table row sets all four variables through a guard object that restores the earlier environment
 * when the row ends, so no row sees the values of another.
 */
#include "glyphbase/util/system.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

namespace glyphbase {
namespace {

// Sets or clears environment variables for one test and puts them back.
class ScopedEnv {
 public:
  // A null value clears the variable. The old value is copied before the change, because setenv
  // and unsetenv may invalidate the pointer that getenv returned.
  void set(const char* name, const char* value) {
    const char* old = getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    // Restored newest first: when one name was set twice, the value from before the first set is
    // written last and stays.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1); else unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(SystemTest, XdgFoldersAndTheirDefaults) {
  struct Case {
    const char* home;
    const char* data;
    const char* config;
    const char* runtime;
    std::optional<std::string> want_data, want_config, want_runtime;
  };
  // The rows cover plain defaults, slashes to trim, relative and empty values, nothing set, a
  // relative HOME beside a valid data folder, and the root as HOME.
  const Case cases[] = {
      {"/home/ada", nullptr, nullptr, nullptr, "/home/ada/.local/share", "/home/ada/.config", std::nullopt},
      {"/home/ada/", "/data//", "/cfg", "/run/user/1000/", "/data", "/cfg", "/run/user/1000"},
      {"/home/ada", "relative/data", "", "run", "/home/ada/.local/share", "/home/ada/.config", std::nullopt},
      {nullptr, nullptr, nullptr, nullptr, std::nullopt, std::nullopt, std::nullopt},
      {"not/absolute", "/d", nullptr, nullptr, "/d", std::nullopt, std::nullopt},
      {"/", nullptr, nullptr, nullptr, "/.local/share", "/.config", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "HOME=" << (c.home ? c.home : "(unset)"));
    ScopedEnv env;
    env.set("HOME", c.home);
    env.set("XDG_DATA_HOME", c.data);
    env.set("XDG_CONFIG_HOME", c.config);
    env.set("XDG_RUNTIME_DIR", c.runtime);
    EXPECT_EQ(xdg_data_home(), c.want_data);
    EXPECT_EQ(xdg_config_home(), c.want_config);
    EXPECT_EQ(xdg_runtime_dir(), c.want_runtime);
  }
}

TEST(SystemTest, ErrorTexts) {
  EXPECT_EQ(system_error_text(ENOENT), "No such file or directory");
  EXPECT_EQ(system_error(EACCES).message, "Permission denied");
}

}  // namespace
}  // namespace glyphbase
