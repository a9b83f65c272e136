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

#include <algorithm>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "glyphbase/util/result.h"
#include "glyphbase/util/small_files.h"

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
  // `limit_bytes`: the most the buffers may hold together, one buffer
  // included: a file larger than that is never read whole.
  // `large_limit_bytes`: the most that buffers of more than kLargeBuffer
  // bytes may hold together (at most `limit_bytes`), one buffer included.
  // Set below the limit, it keeps room for small files while large ones wait
  // for each other: a few large collections must not stop every reader.
  explicit BufferPool(size_t limit_bytes = SIZE_MAX, size_t large_limit_bytes = SIZE_MAX)
      : limit_(limit_bytes), large_limit_(std::min(limit_bytes, large_limit_bytes)) {}

  static constexpr size_t kLargeBuffer = size_t{8} << 20;
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;
  ~BufferPool();

  // A buffer of `size` uninitialised bytes: the smallest idle one that fits,
  // else a new one, for which idle buffers (too small by then) are dropped
  // when the limit needs it. Waits while the limit leaves no room and other
  // buffers are out. Fails with the system's text for EFBIG ("File too
  // large") when the buffer alone would pass the limit, or with the system's
  // text when it has no memory.
  Result<FileBytes> take(size_t size);

  // Buffers held by the pool, lent or idle, and their bytes.
  size_t buffer_count() const;
  size_t capacity_bytes() const;

 private:
  friend class FileBytes;
  // take() once `capacity` (at most the limit) is settled.
  Result<FileBytes> take_capacity(size_t size, size_t capacity);
  void give_back(uint8_t* data, size_t capacity);

  // Whether a buffer of `capacity` more (`freed` less) fits the limits.
  bool has_room(size_t capacity, size_t freed) const;

  const size_t limit_;
  const size_t large_limit_;
  size_t large_bytes_ = 0;                         // guarded by mutex_
  mutable std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::pair<uint8_t*, size_t>> idle_;  // guarded by mutex_
  size_t count_ = 0;                               // guarded by mutex_
  size_t bytes_ = 0;                               // guarded by mutex_
  size_t lent_ = 0;                                // guarded by mutex_
};

// Reads the file at `path` (bytes, not necessarily UTF-8) into a buffer of
// `pool`. Opens only a regular file (open_regular_file of small_files.h):
// never through a link at the path's end, and a FIFO put in the file's place
// makes neither the open nor the read wait. Reads the bytes the file holds
// when opened. The error is the system's text ("not a regular file" for
// anything else). Thread-safe.
Result<FileBytes> read_regular_file(const std::string& path, BufferPool& pool);

// Reads the whole of `file`, from its start, into a buffer of `pool`.
Result<FileBytes> read_open_file(const FileHandle& file, BufferPool& pool);

// A file's contents and the XXH3-64 (seed 0) of exactly those bytes.
struct HashedBytes {
  FileBytes bytes;
  uint64_t hash = 0;
};

// As read_open_file, and hashes the bytes a piece at a time right after each
// piece is read, while it is still in the processor's cache: one pass over
// the contents instead of a read and a later walk of the whole buffer.
Result<HashedBytes> read_and_hash_open_file(const FileHandle& file, BufferPool& pool);

// The first min(file size, `count`) bytes of `file`.
Result<std::string> read_file_head(const FileHandle& file, size_t count);

// XXH3-64 (seed 0) of every byte of `file`, read through one buffer of
// `pool` of at most 1 MiB, so that a huge file costs no memory.
Result<uint64_t> hash_open_file(const FileHandle& file, BufferPool& pool);

}  // namespace glyphbase
