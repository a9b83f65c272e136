/*
 * Walks a directory tree with an explicit stack of open directory streams instead of recursion, so
 * depth costs heap memory and descriptors rather than call stack. The top frame is read one entry
 * at a time: a subdirectory is pushed and read to its end before its parent resumes, and a font
 * file goes to the callback at once. Failures below the root do not stop the walk; they are
 * collected in the outcome, whose paths is_unread later matches against.
 */
#include "glyphbase/library/folder_walk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace glyphbase {
namespace {

// Only `text` is folded, so `lower` must already be lower case.
bool equals_ascii_nocase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

struct Frame {
  DIR* dir;
  std::string prefix;  // the directory's path with a trailing "/"
};

// Opens a directory below `parent` without following a link in its place.
// Returns nullptr with errno set on failure.
DIR* open_subdirectory(int parent, const char* name) {
  int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    // close() may overwrite errno, and the walk decides from errno whether the failure is
    // reported.
    int saved = errno;
    close(fd);
    errno = saved;
  }
  return dir;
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
    // A shared prefix is not enough: "/f/odd.ttf" must not cover "/f/odd.ttf2", so the match has
    // to end at a path boundary.
    if (u.empty() || u.back() == '/' || path.size() == u.size() || path[u.size()] == '/') return true;
  }
  return false;
}

WalkOutcome walk_font_files(const std::string& root, const std::atomic<bool>& cancel_flag,
                            const std::function<void(FoundFile&&)>& on_found) {
  WalkOutcome outcome;
  std::string root_prefix = !root.empty() && root.back() == '/' ? root : root + "/";
  int root_fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // On success the stream owns root_fd and closedir releases both; on failure the descriptor still
  // has to be closed here.
  DIR* root_dir = root_fd < 0 ? nullptr : fdopendir(root_fd);
  if (!root_dir) {
    if (root_fd >= 0) close(root_fd);
    outcome.unread.push_back(root_prefix);
    return outcome;
  }
  std::vector<Frame> stack;
  stack.push_back({root_dir, std::move(root_prefix)});

  while (!stack.empty()) {
    DIR* dir = stack.back().dir;
    // readdir returns null both at the end and on an error, and leaves errno alone at the end, so
    // only a cleared errno tells them apart.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (!entry) {
      if (errno != 0) outcome.unread.push_back(stack.back().prefix);
      closedir(dir);
      stack.pop_back();
      continue;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;

    if (cancel_flag.load()) {
      outcome.cancelled = true;
      break;
    }

    unsigned char type = entry->d_type;
    bool font_name = false;
    struct stat st {};
    if (type == DT_REG || type == DT_UNKNOWN) {
      font_name = is_font_file(name);
      // Only font files and entries of unknown kind need the file's metadata.
      if (type == DT_UNKNOWN || font_name) {
        if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno != ENOENT) outcome.unread.push_back(stack.back().prefix + name);
          continue;
        }
        // DT_LNK stands here for whatever is neither a directory nor a regular file, so the type
        // check further down skips it.
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
      }
    }

    if (type == DT_DIR) {
      DIR* sub = open_subdirectory(dirfd(dir), name);
      if (!sub) {
        // A directory that vanished or was replaced is skipped silently; other failures, such as
        // denied permission or exhausted descriptors, leave files unseen and are recorded.
        if (!entry_changed(errno)) outcome.unread.push_back(stack.back().prefix + name + "/");
        continue;
      }
      std::string prefix = stack.back().prefix + name + "/";
      stack.push_back({sub, std::move(prefix)});
      continue;
    }
    // Links, FIFOs, sockets and devices are never opened.
    if (type != DT_REG || !font_name) continue;

    FoundFile found;
    found.path = stack.back().prefix + name;
    found.size = static_cast<uint64_t>(st.st_size);
    found.mtime = st.st_mtim.tv_sec > 0 ? static_cast<int64_t>(st.st_mtim.tv_sec) : 0;
    on_found(std::move(found));
  }

  // After a cancel the open frames are still on the stack; after a full walk it is empty.
  for (Frame& frame : stack) closedir(frame.dir);
  return outcome;
}

}  // namespace glyphbase
