#include "app/commands/folder_paths.h"

#include <sys/stat.h>

#include <cstdlib>

#include "glyphbase/library/folder_walk.h"
#include "glyphbase/util/utf8.h"

namespace vellumtide {
namespace {

bool is_directory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

std::optional<std::string> check_folder_path(const std::string& path) {
  std::string not_found = "Can't find the folder " + path + ".";
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return not_found;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return not_found;
  if (S_ISDIR(info.st_mode)) return std::nullopt;
  if (glyphbase::is_font_file(path)) {
    return path +
           " is a font file, not a folder. Drop the file to add it, or choose the folder that "
           "holds it.";
  }
  return path + " is a file, not a folder. Choose a folder of fonts.";
}

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::vector<std::string> suggested_font_folders(const EnvLookup& env) {
  auto usable = [&](const char* name) -> std::optional<std::string> {
    auto value = env(name);
    if (!value || !glyphbase::is_valid_utf8(*value)) return std::nullopt;
    return value;
  };
  auto joined = [](std::string base, const char* tail) {
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + tail;
  };
  std::vector<std::string> candidates = {"/usr/share/fonts"};
  auto data_home = usable("XDG_DATA_HOME");
  if (data_home && !data_home->empty() && (*data_home)[0] == '/') {
    candidates.push_back(joined(*data_home, "/fonts"));
  } else if (auto home = usable("HOME"); home && !home->empty() && (*home)[0] == '/') {
    candidates.push_back(joined(*home, "/.local/share/fonts"));
  }
  std::vector<std::string> folders;
  for (auto& candidate : candidates) {
    if (is_directory(candidate)) folders.push_back(std::move(candidate));
  }
  return folders;
}

}  // namespace vellumtide
