// Opening a file only when it is a regular one, reading a small file whole,
// and replacing one so that a crash leaves either the old or the new content:
// write a temporary file beside it, flush it to disk, rename it over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "glyphbase/util/result.h"

namespace glyphbase {

// An open file descriptor, closed when this object dies. Move-only.
class FileHandle {
 public:
  FileHandle() = default;
  FileHandle(int fd, uint64_t size) : fd_(fd), size_(size) {}
  FileHandle(FileHandle&& other) noexcept { *this = std::move(other); }
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  int fd() const { return fd_; }
  // The size when the file was opened.
  uint64_t size() const { return size_; }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

// Opens `path` (bytes) for reading only when it names a regular file: never
// through a link at the path's end, and a FIFO or device in the file's place
// makes neither the open nor a read wait. The error is the system's text, or
// "not a regular file". Thread-safe.
Result<FileHandle> open_regular_file(const std::string& path);

// The content of the regular file at `path`, or none when it cannot be opened
// as one (open_regular_file) or read, or holds more than `limit` bytes.
std::optional<std::string> read_whole_file(const std::string& path, size_t limit);

// Writes `content` to a temporary file of a name of its own beside `path`
// (its name without the extension, a dot, six random characters and ".tmp"),
// flushes it, and renames it over `path`, so that two writers never share a
// temporary file. When the write fails nothing is renamed, the temporary file
// is removed and `path` keeps its old content. The new file has mode 0644.
// Returns the system's error text.
Status replace_file(const std::string& path, std::string_view content);

}  // namespace glyphbase
