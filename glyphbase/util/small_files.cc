#include "glyphbase/util/small_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "glyphbase/util/system.h"

namespace glyphbase {
namespace {

Error system_error(const char* what, const std::string& path, int code) {
  return Error{std::string(what) + " " + path + ": " + system_error_text(code)};
}

// `path` without the extension of its last component.
std::string without_extension(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  size_t name = slash == std::string::npos ? 0 : slash + 1;
  if (dot == std::string::npos || dot <= name) return path;
  return path.substr(0, dot);
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    std::swap(fd_, other.fd_);
    std::swap(size_, other.size_);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) close(fd_);
}

Result<FileHandle> open_regular_file(const std::string& path) {
  // O_NONBLOCK: should a FIFO have taken the file's place, the open does not
  // wait for a writer; the fstat below then refuses it.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return system_error(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    int error = errno;
    close(fd);
    return system_error(error);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return Error{"not a regular file"};
  }
  return FileHandle(fd, static_cast<uint64_t>(st.st_size));
}

std::optional<std::string> read_whole_file(const std::string& path, size_t limit) {
  auto file = open_regular_file(path);
  if (!file) return std::nullopt;
  std::string data;
  char buffer[16384];
  for (;;) {
    ssize_t n = read(file->fd(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || data.size() + static_cast<size_t>(n) > limit) return std::nullopt;
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

Status replace_file(const std::string& path, std::string_view content) {
  std::string temp_path = without_extension(path) + ".XXXXXX.tmp";
  int fd = mkostemps(temp_path.data(), 4, O_CLOEXEC);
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
    written += static_cast<size_t>(n);
  }
  if (error == 0 && fchmod(fd, 0644) != 0) error = errno;
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    unlink(temp_path.c_str());
    return system_error("cannot write", temp_path, error);
  }
  if (rename(temp_path.c_str(), path.c_str()) != 0) {
    error = errno;
    unlink(temp_path.c_str());
    return system_error("cannot replace", path, error);
  }
  return Status::ok();
}

}  // namespace glyphbase
