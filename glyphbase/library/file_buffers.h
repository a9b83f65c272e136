// Reading whole font files for the scan through a few reusable buffers.
//
// A first scan reads every byte of every font file, gigabytes for a large
// library, on all processors at once. Fresh heap blocks per file make the
// allocator keep hundreds of megabytes after the scan, and fresh pages per
// file make the threads queue on the kernel's page-table lock. A BufferPool
// lends each parse task a buffer and takes it back, keeps the bytes of all
// its buffers under a limit (a task waits for a buffer to come back rather
// than pass it), and returns everything to the system when it dies.
#pragma once

#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "glyphbase/util/result.h"

namespace glyphbase {

class BufferPool;

// The contents of one file in a buffer lent by a BufferPool, given back when
// this object dies. Move-only; must not outlive its pool.
class FileBytes {
 public:
  FileBytes() = default;
  FileBytes(FileBytes&& other) noexcept { *this = std::move(other); }
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;
  ~FileBytes() { release(); }

  uint8_t* data() { return data_; }
  size_t size() const { return size_; }
  std::span<const uint8_t> span() const { return {data_, size_}; }
  // Keeps the first `size` bytes (never more than the buffer holds).
  void truncate(size_t size) { size_ = size < size_ ? size : size_; }

 private:
  friend class BufferPool;
  void release();

  BufferPool* pool_ = nullptr;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Thread-safe. Destroy only after every FileBytes it lent has died. A task
// must not wait for other pool work while it holds a buffer: takers may be
// waiting for that buffer to come back.
class BufferPool {
 public:
  // `limit_bytes`: the most the buffers may hold together; a single buffer
  // larger than that is still lent when no other one is out.
  explicit BufferPool(size_t limit_bytes = SIZE_MAX) : limit_(limit_bytes) {}
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;
  ~BufferPool();

  // A buffer of `size` uninitialised bytes: the smallest idle one that fits,
  // else a new one, for which idle buffers (too small by then) are dropped
  // when the limit needs it. Waits while the limit leaves no room and other
  // buffers are out. Fails only when the system has no memory, with its text.
  Result<FileBytes> take(size_t size);

  // Buffers held by the pool, lent or idle, and their bytes.
  size_t buffer_count() const;
  size_t capacity_bytes() const;

 private:
  friend class FileBytes;
  void give_back(uint8_t* data, size_t capacity);

  const size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::pair<uint8_t*, size_t>> idle_;  // guarded by mutex_
  size_t count_ = 0;                               // guarded by mutex_
  size_t bytes_ = 0;                               // guarded by mutex_
  size_t lent_ = 0;                                // guarded by mutex_
};

// Reads the file at `path` (bytes, not necessarily UTF-8) into a buffer of
// `pool`. Opens only a regular file: never through a link at the path's end,
// and a FIFO put in the file's place makes neither the open nor the read
// wait. Reads the bytes the file holds when opened. The error is the
// system's text ("not a regular file" for anything else). Thread-safe.
Result<FileBytes> read_regular_file(const std::string& path, BufferPool& pool);

}  // namespace glyphbase
