#include "glyphbase/library/file_buffers.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace glyphbase {
namespace {

// Buffer sizes are rounded up to this, so that files of similar size share.
constexpr size_t kGranule = size_t{1} << 20;

std::string system_message(int error) { return std::system_category().message(error); }

struct FdCloser {
  int fd;
  ~FdCloser() { close(fd); }
};

}  // namespace

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    release();
    std::swap(pool_, other.pool_);
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }
  return *this;
}

void FileBytes::release() {
  if (data_ && pool_) pool_->give_back(data_, capacity_);
  pool_ = nullptr;
  data_ = nullptr;
  size_ = capacity_ = 0;
}

BufferPool::~BufferPool() {
  for (auto& [data, capacity] : idle_) munmap(data, capacity);
}

Result<FileBytes> BufferPool::take(size_t size) {
  const size_t capacity = std::max<size_t>((size + kGranule - 1) / kGranule, 1) * kGranule;
  if (capacity < size) return Error{system_message(ENOMEM)};  // wrapped around
  FileBytes bytes;
  bytes.pool_ = this;
  bytes.size_ = size;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      auto best = idle_.end();
      for (auto it = idle_.begin(); it != idle_.end(); ++it) {
        if (it->second >= size && (best == idle_.end() || it->second < best->second)) best = it;
      }
      if (best != idle_.end()) {
        bytes.data_ = best->first;
        bytes.capacity_ = best->second;
        idle_.erase(best);
        ++lent_;
        return bytes;
      }
      // Every idle buffer is too small: drop them, largest first, for room.
      std::sort(idle_.begin(), idle_.end(),
                [](const auto& a, const auto& b) { return a.second < b.second; });
      while (!idle_.empty() && bytes_ + capacity > limit_) {
        munmap(idle_.back().first, idle_.back().second);
        bytes_ -= idle_.back().second;
        --count_;
        idle_.pop_back();
      }
      if (bytes_ + capacity <= limit_ || lent_ == 0) break;
      returned_.wait(lock);
    }
    // Counted before the mapping so that other takers see the room as used.
    bytes_ += capacity;
    ++count_;
    ++lent_;
  }
  void* pages = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) {
    int error = errno;
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_ -= capacity;
    --count_;
    --lent_;
    returned_.notify_all();
    return Error{system_message(error)};
  }
  bytes.data_ = static_cast<uint8_t*>(pages);
  bytes.capacity_ = capacity;
  return bytes;
}

void BufferPool::give_back(uint8_t* data, size_t capacity) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.emplace_back(data, capacity);
    --lent_;
  }
  returned_.notify_all();
}

size_t BufferPool::buffer_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

size_t BufferPool::capacity_bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

Result<FileBytes> read_regular_file(const std::string& path, BufferPool& pool) {
  // O_NONBLOCK: should a FIFO have taken the file's place, the open does not
  // wait for a writer; the fstat below then refuses it.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Error{system_message(errno)};
  FdCloser closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0) return Error{system_message(errno)};
  if (!S_ISREG(st.st_mode)) return Error{"not a regular file"};
  auto contents = pool.take(static_cast<size_t>(st.st_size));
  if (!contents) return contents.error();
  size_t used = 0;
  while (used < contents->size()) {
    ssize_t got = read(fd, contents->data() + used, contents->size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error{system_message(errno)};
    }
    if (got == 0) break;  // the file shrank since fstat
    used += static_cast<size_t>(got);
  }
  contents->truncate(used);
  return contents;
}

}  // namespace glyphbase
