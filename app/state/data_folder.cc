/*
 * Builds the data folder's path and creates folders one component at a time, handing failures back
 * as values.
 */
#include "app/state/data_folder.h"

#include <errno.h>
#include <sys/stat.h>

#include <optional>

#include "glyphbase/util/system.h"

namespace vellumtide {

using glyphbase::Error;
using glyphbase::Result;
using glyphbase::Status;

Result<std::string> resolve_data_folder(const std::string& identifier) {
  std::optional<std::string> base = glyphbase::xdg_data_home();
  if (!base) return Error{"unknown path"};
  // A base of "/" is dropped, so that the result does not begin with two slashes.
  return (*base == "/" ? "" : *base) + "/" + identifier;
}

Status create_folder_all(const std::string& path) {
  // mkdir each component in turn; an existing directory is fine.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    // For "/a/b" this is "/a", then, when no slash is left, the whole path.
    std::string part = path.substr(0, slash);
    if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      return glyphbase::system_error(errno);
    }
    if (slash == std::string::npos) break;
  }
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return glyphbase::system_error(errno);
  // mkdir also reports EEXIST for a plain file of that name, so the final path must prove to be a
  // folder.
  if (!S_ISDIR(info.st_mode)) return glyphbase::system_error(EEXIST);
  return Status::ok();
}

}  // namespace vellumtide
