/*
 * Plain POSIX calls move a whole small file into or out of a string. Reads and writes interrupted
 * by a signal are retried. A failed read gives just an empty optional, while a failed replacement
 * names the path and the system's reason.
 */
#include "glyphbase/util/small_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace glyphbase {
namespace {

Error system_error(const char* what, const std::string& path, int code) {
  return Error{std::string(what) + " " + path + ": " + strerror(code)};
}

}  // namespace

std::optional<std::string> read_whole_file(const std::string& path, size_t limit) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string data;
  char buffer[16384];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Tested before the append, so data never outgrows the limit; a file of exactly limit bytes
    // still passes.
    if (n < 0 || data.size() + static_cast<size_t>(n) > limit) {
      close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return data;
}

Status replace_file(const std::string& path, const std::string& temp_path,
                    std::string_view content) {
  int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return system_error("cannot create", temp_path, errno);
  size_t written = 0;
  int error = 0;
  while (written < content.size()) {
    ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    // write may take only part of the content; the next round goes on from there.
    written += static_cast<size_t>(n);
  }
  // Flushed before the rename, so the final name never points at content that is not yet on disk.
  // The first error is the one reported.
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    unlink(temp_path.c_str());
    return system_error("cannot write", temp_path, error);
  }
  if (rename(temp_path.c_str(), path.c_str()) != 0) {
    // Saved first, because unlink may change errno.
    error = errno;
    unlink(temp_path.c_str());
    return system_error("cannot replace", path, error);
  }
  return Status::ok();
}

}  // namespace glyphbase
