#include "app/commands/folder_paths.h"

#include <sys/stat.h>

#include "glyphbase/library/folder_walk.h"
#include "glyphbase/util/path_text.h"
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
  // The file system is asked about the bytes that the text stands for, as
  // the scan will walk them: a name that is not UTF-8 arrives escaped.
  std::optional<std::string> bytes = glyphbase::text_to_path(path);
  if (!bytes || bytes->empty() || (*bytes)[0] != '/') return not_found;
  struct stat info;
  if (stat(bytes->c_str(), &info) != 0) return not_found;
  if (S_ISDIR(info.st_mode)) return std::nullopt;
  if (glyphbase::is_font_file(*bytes)) {
    return path +
           " is a font file, not a folder. Drop the file to add it, or choose the folder that "
           "holds it.";
  }
  return path + " is a file, not a folder. Choose a folder of fonts.";
}

std::vector<std::string> suggested_font_folders(const std::optional<std::string>& data_home) {
  std::vector<std::string> candidates = {"/usr/share/fonts"};
  if (data_home && glyphbase::is_valid_utf8(*data_home)) {
    candidates.push_back((*data_home == "/" ? "" : *data_home) + "/fonts");
  }
  std::vector<std::string> folders;
  for (auto& candidate : candidates) {
    if (is_directory(candidate)) folders.push_back(std::move(candidate));
  }
  return folders;
}

}  // namespace vellumtide
