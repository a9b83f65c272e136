/*
 * Registers a font by linking it into a store folder that one fontconfig file lists. The state
 * lives on disk: an object holds its paths and a flag that the store was set up, so two objects
 * with the same paths see each other's links. A font's path text is used twice: its hash names the
 * link, and the bytes from text_to_path are the target that link must have. Adding, removing and
 * querying compare both before they trust a name. Adding sets up the store through ensure_store
 * first; the other calls work with whatever is there.
 */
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
#include <unordered_map>
#include <vector>

#include "glyphbase/render/freetype.h"
#include "glyphbase/util/path_text.h"
#include "glyphbase/util/small_files.h"
#include "glyphbase/util/system.h"

namespace glyphbase {
namespace {

constexpr const char* kConfigName = "60-vellumtide.conf";

std::string to_hex(uint64_t value) {
  // Room for the 16 digits of a 64-bit value and the NUL. Leading zeros are not written: 42 gives
  // "2a".
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(value));
  return buffer;
}

// Creates `dir` with mode 0700 when missing; an existing folder is narrowed to
// 0700. False when it cannot be made or something else is in the way.
bool make_private_dir(const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  // mkdir reports EEXIST for a file or a link as well, so the type is checked here. lstat does not
  // follow links, so a link to a folder is refused too.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // The mask takes in the setuid, setgid and sticky bits, so a folder with mode 02700 is reset as
  // well.
  if ((st.st_mode & 07777) != 0700 && chmod(dir.c_str(), 0700) != 0) return false;
  return true;
}

// Creates `dir` and its missing parents with the default mode.
bool make_dirs(const std::string& dir) {
  struct stat st;
  // stat follows links, so a configuration folder that is a link to a folder is accepted here.
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = dir.find_last_of('/');
  // Parents come first: with only /a present, /a/b/c makes /a/b and then itself. The test for
  // slash > 0 ends the recursion below the root.
  if (slash != std::string::npos && slash > 0 && !make_dirs(dir.substr(0, slash))) return false;
  // EEXIST covers another process making the folder after the stat above.
  return mkdir(dir.c_str(), 0777) == 0 || errno == EEXIST;
}

// Quotes pass through unchanged, so the result suits text between tags but not an attribute value.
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

// The target of the link `name` in the folder open at `dir_fd` (AT_FDCWD:
// `name` is a path), or none when it is no link.
std::optional<std::string> read_link_at(int dir_fd, const std::string& name) {
  std::string target(4096, '\0');
  for (;;) {
    ssize_t n = readlinkat(dir_fd, name.c_str(), target.data(), target.size());
    if (n < 0) return std::nullopt;
    // readlinkat cuts a long target without an error, so a result that fills the buffer may be
    // incomplete. The buffer then doubles from 4096 bytes, and a target that still fills 1 MiB
    // counts as unreadable.
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      return target;
    }
    if (target.size() >= (1u << 20)) return std::nullopt;
    target.resize(target.size() * 2);
  }
}

std::optional<std::string> read_link(const std::string& link) { return read_link_at(AT_FDCWD, link); }

}  // namespace

LinuxRegistryPaths LinuxRegistryPaths::from_environment() {
  LinuxRegistryPaths paths;
  paths.runtime_dir = xdg_runtime_dir().value_or("");
  paths.config_home = xdg_config_home().value_or("");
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

// Without a runtime folder this would yield a path directly under the root, so the methods here
// that touch the link check runtime_dir first.
std::string LinuxFontRegistry::link_path(const std::string& path) const {
  return store_dir() + "/" + link_name(path);
}

std::string LinuxFontRegistry::link_name(const std::string& path) {
  std::string name = to_hex(XXH3_64bits(path.data(), path.size()));
  // Pads the hash to a fixed 16 digits: "2a" becomes fourteen zeros and "2a".
  name.insert(0, 16 - name.size(), '0');
  // Keep a plain extension so that the store stays readable.
  size_t dot = path.find_last_of("./");
  // The search stops at whichever comes last, a dot or a slash, so /a.b/font has no extension,
  // while /a/B.ttf gives ".ttf".
  if (dot != std::string::npos && path[dot] == '.') {
    std::string extension = path.substr(dot + 1);
    bool plain = !extension.empty() && extension.size() <= 8;
    for (char c : extension) plain = plain && std::isalnum(static_cast<unsigned char>(c));
    if (plain) name += "." + extension;
  }
  return name;
}

bool LinuxFontRegistry::ensure_store() {
  if (store_ready_) return true;
  // A missing config home fails the setup too, since fontconfig would not learn of the links.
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
  // A missing file compares unequal and is written. A file with the right text is left untouched,
  // so repeated setups do not rewrite it.
  if (read_whole_file(file, config.size()) != config) {
    std::string dir = file.substr(0, file.find_last_of('/'));
    if (!make_dirs(dir)) return false;
    if (!replace_file(file, config)) return false;
  }
  // Set only after each step worked, so a failed setup is tried again by the next add_font.
  store_ready_ = true;
  return true;
}

uint32_t LinuxFontRegistry::add_font(const std::string& path) {
  if (paths_.runtime_dir.empty() || path.empty() || path[0] != '/') return 0;
  // The link points at the file's own bytes; its name comes from the text.
  std::optional<std::string> file = text_to_path(path);
  if (!file) return 0;
  struct stat st;
  if (stat(file->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  uint32_t faces = count_font_faces(*file);
  // The font is checked before the store is set up, so a refused file creates no folders.
  if (faces == 0 || !ensure_store()) return 0;
  std::string link = link_path(path);
  if (symlink(file->c_str(), link.c_str()) == 0) return faces;
  if (errno == ENOENT) {  // the store was removed since it was set up
    // Without this reset ensure_store would return at once and the folder would stay missing.
    store_ready_ = false;
    if (!ensure_store()) return 0;
    if (symlink(file->c_str(), link.c_str()) == 0) return faces;
  }
  // A link left from earlier in this session is taken over; a link of another
  // path under the same name is left alone and this file refused.
  if (errno == EEXIST && read_link(link) == file) return faces;
  return 0;
}

bool LinuxFontRegistry::remove_font(const std::string& path) {
  if (paths_.runtime_dir.empty()) return false;
  std::string link = link_path(path);
  std::optional<std::string> file = text_to_path(path);
  // The test of file must stay: with no file and no link both sides would be empty optionals and
  // compare equal. The target itself is not looked at, so the link of a deleted font can still be
  // removed.
  if (!file || read_link(link) != file) return false;
  return unlink(link.c_str()) == 0;
}

bool LinuxFontRegistry::is_registered(const std::string& path) {
  if (paths_.runtime_dir.empty()) return false;
  std::string link = link_path(path);
  std::optional<std::string> file = text_to_path(path);
  if (!file || read_link(link) != file) return false;
  struct stat st;
  // stat follows the link, so a link whose font has vanished does not count as registered.
  return stat(link.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void LinuxFontRegistry::clear_registrations() { (void)remove_registrations_except({}); }

size_t LinuxFontRegistry::remove_registrations_except(const std::vector<std::string>& keep) {
  if (paths_.runtime_dir.empty()) return 0;
  std::unordered_map<std::string, std::string> kept;  // link name -> the file's bytes
  for (const std::string& path : keep) {
    if (std::optional<std::string> file = text_to_path(path)) kept.emplace(link_name(path), *file);
  }
  int dir_fd = open(store_dir().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd < 0) return 0;
  DIR* dir = fdopendir(dir_fd);
  if (!dir) {
    // fdopendir owns the descriptor only when it succeeds; after that closedir closes it, which is
    // why closedir waits until the last unlinkat.
    close(dir_fd);
    return 0;
  }
  // Names are collected first so that the folder does not change while readdir walks it.
  std::vector<std::string> names;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  size_t removed = 0;
  for (const std::string& name : names) {
    auto found = kept.find(name);
    // A kept name is not enough: an entry that is no link, or points elsewhere, is removed.
    if (found != kept.end() && read_link_at(dir_fd, name) == found->second) continue;
    // Sub-folders are not ours and stay (unlinkat refuses them).
    if (unlinkat(dir_fd, name.c_str(), 0) == 0) ++removed;
  }
  closedir(dir);
  return removed;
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
  // Device 0x1a and inode 0x2f give "1a-2f-" and then the digits. SessionLoads compares this text
  // with the saved one to decide whether earlier counts still hold, so a change of format discards
  // them.
  return to_hex(static_cast<uint64_t>(st.st_dev)) + "-" + to_hex(static_cast<uint64_t>(st.st_ino)) +
         "-" + digits;
}

}  // namespace glyphbase
