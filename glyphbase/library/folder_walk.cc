#include "glyphbase/library/folder_walk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace glyphbase {
namespace {

bool equals_ascii_nocase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

struct Entry {
  std::string name;
  unsigned char type;  // d_type of the listing
};

// One directory on the way down: its listing, read whole when it was opened,
// and its identity, to find it again on the way back up.
struct Level {
  std::string prefix;  // the directory's path with a trailing "/"
  std::vector<Entry> entries;
  size_t next = 0;  // the entry to look at next
  dev_t dev = 0;
  ino_t ino = 0;
};

// Fills `level` from the directory open at `fd` (which stays open). False
// when the listing could not be read whole; what was read is kept.
bool list_directory(int fd, Level& level) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  level.dev = st.st_dev;
  level.ino = st.st_ino;
  int own = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return false;
  DIR* dir = fdopendir(own);
  if (!dir) {
    close(own);
    return false;
  }
  bool complete = true;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (!entry) {
      complete = errno == 0;
      break;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    level.entries.push_back(Entry{name, entry->d_type});
  }
  closedir(dir);
  return complete;
}

bool is_level(int fd, const Level& level) {
  struct stat st {};
  return fstat(fd, &st) == 0 && st.st_dev == level.dev && st.st_ino == level.ino;
}

// Opens `parent` again from its child directory `child_fd` (-1: none) through
// "..", or else by its path; either only when it is still the same directory
// (a folder moved during the walk is not followed). -1 when neither works.
int reopen_level(int child_fd, const Level& parent) {
  int fd = child_fd < 0 ? -1 : openat(child_fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 && is_level(fd, parent)) return fd;
  if (fd >= 0) close(fd);
  fd = open(parent.prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 && is_level(fd, parent)) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// Errors that mean the entry changed or went away between listing and use.
bool entry_changed(int error) { return error == ENOENT || error == ELOOP || error == ENOTDIR; }

}  // namespace

bool is_font_file(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "..") return false;
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view extension = name.substr(dot + 1);
  return equals_ascii_nocase(extension, "ttf") || equals_ascii_nocase(extension, "otf") ||
         equals_ascii_nocase(extension, "ttc") || equals_ascii_nocase(extension, "otc");
}

bool is_unread(std::string_view path, const std::vector<std::string>& unread) {
  for (const std::string& u : unread) {
    if (path.substr(0, u.size()) != u) continue;
    if (u.empty() || u.back() == '/' || path.size() == u.size() || path[u.size()] == '/') return true;
  }
  return false;
}

WalkOutcome walk_font_files(const std::string& root, const std::atomic<bool>& cancel_flag,
                            const std::function<void(FoundFile&&)>& on_found) {
  WalkOutcome outcome;
  std::string root_prefix = !root.empty() && root.back() == '/' ? root : root + "/";
  // Only the directory being listed is open, whatever the depth: the way
  // back up goes through "..", so no open-file limit bounds the depth.
  int current = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (current < 0) {
    outcome.unread.push_back(root_prefix);
    return outcome;
  }
  std::vector<Level> stack(1);
  stack.back().prefix = std::move(root_prefix);
  if (!list_directory(current, stack.back())) outcome.unread.push_back(stack.back().prefix);

  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.entries.size() || current < 0) {
      if (current < 0 && level.next != level.entries.size()) {
        // The directory could not be found again: the rest of it is unseen.
        outcome.unread.push_back(level.prefix);
      }
      stack.pop_back();
      if (stack.empty()) break;
      int parent = reopen_level(current, stack.back());
      if (current >= 0) close(current);
      current = parent;
      continue;
    }
    const Entry entry = level.entries[level.next++];
    const char* name = entry.name.c_str();

    if (cancel_flag.load()) {
      outcome.cancelled = true;
      break;
    }

    unsigned char type = entry.type;
    bool font_name = false;
    struct stat st {};
    if (type == DT_REG || type == DT_UNKNOWN) {
      font_name = is_font_file(name);
      // Only font files and entries of unknown kind need the file's metadata.
      if (type == DT_UNKNOWN || font_name) {
        if (fstatat(current, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno != ENOENT) outcome.unread.push_back(level.prefix + entry.name);
          continue;
        }
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      }
    }

    if (type == DT_DIR) {
      int sub = openat(current, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        if (!entry_changed(errno)) outcome.unread.push_back(level.prefix + entry.name + "/");
        continue;
      }
      Level child;
      child.prefix = level.prefix + entry.name + "/";
      if (!list_directory(sub, child)) outcome.unread.push_back(child.prefix);
      close(current);
      current = sub;
      stack.push_back(std::move(child));  // `level` is not used past this point
      continue;
    }
    // Links, FIFOs, sockets and devices are never opened.
    if (type != DT_REG || !font_name) continue;

    FoundFile found;
    found.path = level.prefix + entry.name;
    found.size = static_cast<uint64_t>(st.st_size);
    found.mtime = st.st_mtim.tv_sec > 0 ? static_cast<int64_t>(st.st_mtim.tv_sec) : 0;
    on_found(std::move(found));
  }

  if (current >= 0) close(current);
  return outcome;
}

}  // namespace glyphbase
