#include "glyphbase/library/file_buffers.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#define XXH_STATIC_LINKING_ONLY  // XXH3_state_t on the stack
#include <xxhash.h>

#include <algorithm>
#include <memory>
#include <system_error>

#include "glyphbase/util/system.h"

namespace glyphbase {
namespace {

// Buffer sizes are rounded up to this, so that files of similar size share.
constexpr size_t kGranule = size_t{1} << 20;

// Bytes read and hashed at a time: small enough to stay in a core's cache
// between the copy from the page cache and the hash.
constexpr size_t kHashPiece = size_t{128} << 10;


// Reads up to `size` bytes at `offset`; fewer only at the end of the file.
Result<size_t> read_at(int fd, uint8_t* data, size_t size, uint64_t offset) {
  size_t used = 0;
  while (used < size) {
    ssize_t got = pread(fd, data + used, size - used, static_cast<off_t>(offset + used));
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error{system_error_text(errno)};
    }
    if (got == 0) break;  // the file shrank since it was opened
    used += static_cast<size_t>(got);
  }
  return used;
}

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
  if (capacity < size) return Error{system_error_text(ENOMEM)};  // wrapped around
  // Memory must not follow the largest file of a folder.
  const size_t most = capacity > kLargeBuffer ? large_limit_ : limit_;
  if (capacity > most && size <= most) return take_capacity(size, most);
  if (capacity > most) return Error{system_error_text(EFBIG)};
  return take_capacity(size, capacity);
}

namespace {
size_t large_part(size_t capacity) { return capacity > BufferPool::kLargeBuffer ? capacity : 0; }
}  // namespace

bool BufferPool::has_room(size_t capacity, size_t freed) const {
  if (bytes_ - freed + capacity > limit_) return false;
  const size_t large = large_part(capacity);
  return large == 0 || large_bytes_ - large_part(freed) + large <= large_limit_;
}

Result<FileBytes> BufferPool::take_capacity(size_t size, size_t capacity) {
  FileBytes bytes;
  bytes.pool_ = this;
  bytes.size_ = size;
  // An idle buffer too small for this file, grown to `capacity` in place:
  // the pages it already has are kept, not made and zeroed again.
  std::pair<uint8_t*, size_t> grown{nullptr, 0};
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
      if (has_room(capacity, 0)) break;
      // Every idle buffer is too small and there is no room for a new one:
      // grow the largest if that fits the limits, else drop the smallest
      // (a large buffer costs many page faults to make again) and look again.
      if (idle_.empty()) {
        returned_.wait(lock);
        continue;
      }
      auto largest = std::max_element(idle_.begin(), idle_.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
      if (has_room(capacity, largest->second)) {
        grown = *largest;
        idle_.erase(largest);
        break;
      }
      // Only large buffers make room when only the large limit is short.
      const bool any = bytes_ + capacity > limit_;
      auto smallest = idle_.end();
      for (auto it = idle_.begin(); it != idle_.end(); ++it) {
        if ((any || large_part(it->second) > 0) &&
            (smallest == idle_.end() || it->second < smallest->second)) {
          smallest = it;
        }
      }
      if (smallest == idle_.end()) {
        returned_.wait(lock);
        continue;
      }
      munmap(smallest->first, smallest->second);
      bytes_ -= smallest->second;
      large_bytes_ -= large_part(smallest->second);
      --count_;
      idle_.erase(smallest);
    }
    // Counted before the mapping so that other takers see the room as used.
    bytes_ += capacity - grown.second;
    large_bytes_ += large_part(capacity) - large_part(grown.second);
    if (!grown.first) ++count_;
    ++lent_;
  }
  void* pages = grown.first
                    ? mremap(grown.first, grown.second, capacity, MREMAP_MAYMOVE)
                    : mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) {
    int error = errno;
    if (grown.first) munmap(grown.first, grown.second);
    std::lock_guard<std::mutex> lock(mutex_);
    bytes_ -= capacity;
    large_bytes_ -= large_part(capacity);
    --count_;
    --lent_;
    returned_.notify_all();
    return Error{system_error_text(error)};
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

Result<FileBytes> read_open_file(const FileHandle& file, BufferPool& pool) {
  if (file.size() > SIZE_MAX) return Error{system_error_text(EFBIG)};
  auto contents = pool.take(static_cast<size_t>(file.size()));
  if (!contents) return contents.error();
  auto used = read_at(file.fd(), contents->data(), contents->size(), 0);
  if (!used) return used.error();
  contents->truncate(*used);
  return contents;
}

Result<HashedBytes> read_and_hash_open_file(const FileHandle& file, BufferPool& pool) {
  if (file.size() > SIZE_MAX) return Error{system_error_text(EFBIG)};
  auto contents = pool.take(static_cast<size_t>(file.size()));
  if (!contents) return contents.error();
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  size_t used = 0;
  while (used < contents->size()) {
    const size_t want = std::min(kHashPiece, contents->size() - used);
    auto got = read_at(file.fd(), contents->data() + used, want, used);
    if (!got) return got.error();
    XXH3_64bits_update(&state, contents->data() + used, *got);
    used += *got;
    if (*got < want) break;  // the file shrank since it was opened
  }
  contents->truncate(used);
  HashedBytes hashed;
  hashed.hash = static_cast<uint64_t>(XXH3_64bits_digest(&state));
  hashed.bytes = std::move(*contents);
  return hashed;
}

Result<FileBytes> read_regular_file(const std::string& path, BufferPool& pool) {
  auto file = open_regular_file(path);
  if (!file) return file.error();
  return read_open_file(*file, pool);
}

Result<std::string> read_file_head(const FileHandle& file, size_t count) {
  std::string head(static_cast<size_t>(std::min<uint64_t>(file.size(), count)), '\0');
  auto used = read_at(file.fd(), reinterpret_cast<uint8_t*>(head.data()), head.size(), 0);
  if (!used) return used.error();
  head.resize(*used);
  return head;
}

Result<uint64_t> hash_open_file(const FileHandle& file, BufferPool& pool) {
  auto buffer = pool.take(static_cast<size_t>(std::min<uint64_t>(file.size(), kGranule)));
  if (!buffer) return buffer.error();
  std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> state(XXH3_createState(),
                                                                 &XXH3_freeState);
  if (!state) return Error{system_error_text(ENOMEM)};
  XXH3_64bits_reset(state.get());
  for (uint64_t offset = 0;;) {
    auto got = read_at(file.fd(), buffer->data(), buffer->size(), offset);
    if (!got) return got.error();
    if (*got == 0) break;
    XXH3_64bits_update(state.get(), buffer->data(), *got);
    offset += *got;
    if (*got < buffer->size()) break;
  }
  return static_cast<uint64_t>(XXH3_64bits_digest(state.get()));
}

}  // namespace glyphbase
