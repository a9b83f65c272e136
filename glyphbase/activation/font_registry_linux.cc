#include "glyphbase/activation/font_registry_linux.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cctype>
#include <cstdio>

#include "glyphbase/render/freetype.h"
#include "glyphbase/util/small_files.h"

namespace glyphbase {
namespace {

constexpr const char* kConfigName = "60-vellumtide.conf";

std::string env_path(const char* name) {
  const char* value = getenv(name);
  // Relative values are invalid for these variables and are ignored.
  if (!value || value[0] != '/') return {};
  return value;
}

std::string strip_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string to_hex(uint64_t value) {
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(value));
  return buffer;
}

// Creates `dir` with mode 0700 when missing; an existing folder is narrowed to
// 0700. False when it cannot be made or something else is in the way.
bool make_private_dir(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if ((st.st_mode & 07777) != 0700 && chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

// Creates `dir` and its missing parents with the default mode.
bool make_dirs(const std::string& dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !make_dirs(dir.substr(0, slash))) return false;
  return mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST;
}

std::string xml_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::optional<std::string> read_link(const std::string& link) {
  std::string target(4096, '\0');
  for (;;) {
    ssize_t n = readlink(link.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    if (target.size() >= (1u << 20)) return std::nullopt;
    target.resize(target.size() * 2);
  }
}

}  // namespace

LinuxRegistryPaths LinuxRegistryPaths::from_environment() {
  LinuxRegistryPaths paths;
  paths.runtime_dir = strip_trailing_slashes(env_path("XDG_RUNTIME_DIR"));
  paths.config_home = strip_trailing_slashes(env_path("XDG_CONFIG_HOME"));
  if (paths.config_home.empty()) {
    std::string home = strip_trailing_slashes(env_path("HOME"));
    if (!home.empty()) paths.config_home = (home == "/" ? "" : home) + "/.config";
  }
  return paths;
}

std::shared_ptr<FontRegistry> make_system_font_registry() {
  return std::make_shared<LinuxFontRegistry>(LinuxRegistryPaths::from_environment());
}

uint32_t count_font_faces(const std::string& path) { return count_ft_faces(path); }

LinuxFontRegistry::LinuxFontRegistry(LinuxRegistryPaths paths) : paths_(std::move(paths)) {}

std::string LinuxFontRegistry::store_dir() const {
  if (paths_.runtime_dir.empty()) return {};
  return paths_.runtime_dir + "/vellumtide/fonts";
}

std::string LinuxFontRegistry::config_file() const {
  if (paths_.config_home.empty()) return {};
  return paths_.config_home + "/fontconfig/conf.d/" + kConfigName;
}

std::string LinuxFontRegistry::link_path(const std::string& path) const {
  std::string name = to_hex(XXH3_64bits(path.data(), path.size()));
  name.insert(0, 16 - name.size(), '0');
  // Keep a plain extension so that the store stays readable.
  size_t dot = path.find_last_of("./");
  if (dot != std::string::npos && path[dot] == '.') {
    std::string extension = path.substr(dot + 1);
    bool plain = !extension.empty() && extension.size() <= 8;
    for (char c : extension) plain = plain && std::isalnum(static_cast<unsigned char>(c));
    if (plain) name += "." + extension;
  }
  return store_dir() + "/" + name;
}

bool LinuxFontRegistry::ensure_store() {
  if (store_ready_) return true;
  if (paths_.runtime_dir.empty() || paths_.config_home.empty()) return false;
  if (!make_private_dir(paths_.runtime_dir + "/vellumtide")) return false;
  if (!make_private_dir(store_dir())) return false;

  std::string config =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
      "<!-- Fonts switched on by Vellumtide for this session. -->\n"
      "<fontconfig>\n"
      "  <dir>" +
      xml_escape(store_dir()) +
      "</dir>\n"
      "</fontconfig>\n";
  std::string file = config_file();
  if (read_whole_file(file, config.size()) != config) {
    std::string dir = file.substr(0, file.find_last_of('/'));
    if (!make_dirs(dir)) return false;
    if (!replace_file(file, dir + "/." + kConfigName + ".tmp", config)) return false;
  }
  store_ready_ = true;
  return true;
}

uint32_t LinuxFontRegistry::add_font(const std::string& path) {
  if (paths_.runtime_dir.empty() || path.empty() || path[0] != '/') return 0;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  uint32_t faces = count_font_faces(path);
  if (faces == 0 || !ensure_store()) return 0;
  std::string link = link_path(path);
  if (symlink(path.c_str(), link.c_str()) == 0) return faces;
  if (errno == ENOENT) {  // the store was removed since it was set up
    store_ready_ = false;
    if (!ensure_store()) return 0;
    if (symlink(path.c_str(), link.c_str()) == 0) return faces;
  }
  // A link left from earlier in this session is taken over; a link of another
  // path under the same name is left alone and this file refused.
  if (errno == EEXIST && read_link(link) == path) return faces;
  return 0;
}

bool LinuxFontRegistry::remove_font(const std::string& path) {
  if (paths_.runtime_dir.empty()) return false;
  std::string link = link_path(path);
  if (read_link(link) != path) return false;
  return unlink(link.c_str()) == 0;
}

bool LinuxFontRegistry::is_registered(const std::string& path) {
  if (paths_.runtime_dir.empty()) return false;
  std::string link = link_path(path);
  if (read_link(link) != path) return false;
  struct stat st;
  return stat(link.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void LinuxFontRegistry::clear_registrations() {
  if (paths_.runtime_dir.empty()) return;
  int dir_fd = open(store_dir().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return;
  DIR* dir = fdopendir(dir_fd);
  if (!dir) {
    close(dir_fd);
    return;
  }
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    unlinkat(dir_fd, name.c_str(), 0);  // sub-folders are not ours and stay
  }
  closedir(dir);
}

std::optional<std::string> LinuxFontRegistry::logon_session_id() {
  if (paths_.runtime_dir.empty()) return std::nullopt;
  struct stat st;
  if (stat(paths_.runtime_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  auto boot_id = read_whole_file(paths_.boot_id_file, 64);
  if (!boot_id) return std::nullopt;
  std::string digits;
  for (char c : *boot_id) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (c != '-' && c != '\n') {
      return std::nullopt;
    }
  }
  if (digits.empty()) return std::nullopt;
  return to_hex(static_cast<uint64_t>(st.st_dev)) + "-" + to_hex(static_cast<uint64_t>(st.st_ino)) +
         "-" + digits;
}

}  // namespace glyphbase
