#include "glyphbase/render/font_file_cache.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <optional>
#include <system_error>

#include "glyphbase/util/path_text.h"
#include "glyphbase/util/small_files.h"
#include "glyphbase/util/system.h"

namespace glyphbase {
namespace {

// No font comes near this; a file swapped for a huge one since the scan must
// not take the memory of the whole machine.
constexpr uint64_t kMaxFontFileBytes = uint64_t{1} << 30;

}  // namespace

Result<std::vector<uint8_t>> read_font_file(const std::string& path) {
  // The stored text of a path whose name is not UTF-8 names its bytes.
  std::optional<std::string> bytes_path = text_to_path(path);
  if (!bytes_path) return system_error(ENOENT);
  // Only a regular file: a FIFO put in a font's place must not block a worker.
  auto file = open_regular_file(*bytes_path);
  if (!file) return file.error();
  const int fd = file->fd();
  const uint64_t size = file->size();
  if (size > kMaxFontFileBytes) return system_error(EFBIG);
  std::vector<uint8_t> bytes;
  try {
    // One buffer of the size the file has now, filled in place: a font costs
    // its size once, not a grown copy and a shrunk one.
    bytes.resize(static_cast<size_t>(size));
    size_t filled = 0;
    while (filled < bytes.size()) {
      ssize_t n = read(fd, bytes.data() + filled, bytes.size() - filled);
      if (n < 0) {
        if (errno == EINTR) continue;
        return system_error(errno);
      }
      if (n == 0) break;
      filled += static_cast<size_t>(n);
    }
    if (filled < bytes.size()) {
      // The file shrank since it was measured.
      bytes.resize(filled);
      bytes.shrink_to_fit();
      return bytes;
    }
    // A file that grew since is read to its end (rare: the buffer grows).
    uint8_t more[4096];
    for (;;) {
      ssize_t n = read(fd, more, sizeof more);
      if (n < 0) {
        if (errno == EINTR) continue;
        return system_error(errno);
      }
      if (n == 0) break;
      if (bytes.size() + static_cast<size_t>(n) > kMaxFontFileBytes) return system_error(EFBIG);
      bytes.insert(bytes.end(), more, more + n);
    }
  } catch (const std::bad_alloc&) {
    return system_error(ENOMEM);
  }
  return bytes;
}

uint64_t font_cache_budget_for(uint64_t physical_memory) {
  return std::clamp(physical_memory / 192, FontFileCache::kMinByteBudget, FontFileCache::kMaxByteBudget);
}

uint64_t default_font_cache_budget() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return FontFileCache::kMinByteBudget;
  return font_cache_budget_for(static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size));
}

FontFileCache::FontFileCache(size_t capacity, uint64_t byte_budget, FontFileReader reader, FontFileSizer sizer)
    : capacity_(capacity), byte_budget_(byte_budget), reader_(std::move(reader)), sizer_(std::move(sizer)) {}

size_t FontFileCache::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return order_.size();
}

uint64_t FontFileCache::bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

uint64_t FontFileCache::live_bytes() const {
  std::lock_guard<std::mutex> lock(ledger_->mutex);
  return ledger_->live;
}

namespace {
constexpr std::chrono::milliseconds kRecheck{5};
}  // namespace

bool FontFileCache::reserve(uint64_t size) {
  const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
  bool waited = false;
  for (;;) {
    std::vector<FontBytes> dropped;  // released below, without the locks
    {
      std::lock_guard<std::mutex> lock(mutex_);
      uint64_t live = live_bytes();
      // Least recently used first; an entry that a render still holds frees
      // nothing when it leaves, so it stays.
      for (auto it = order_.end(); it != order_.begin() && live + size > byte_budget_;) {
        --it;
        if (it->bytes.use_count() != 1) continue;
        live -= std::min<uint64_t>(live, it->bytes->size());
        dropped.push_back(it->bytes);
        auto next = std::next(it);
        remove(it);
        it = next;
      }
    }
    dropped.clear();
    std::unique_lock<std::mutex> lock(ledger_->mutex);
    if (ledger_->live + size <= byte_budget_ || ledger_->live == 0 || std::chrono::steady_clock::now() >= deadline) {
      ledger_->live += size;
      return waited;
    }
    waited = true;
    // A buffer that leaves its last render wakes the wait; one whose last
    // render ends while the cache still holds it does not, so the cache is
    // looked at again every few milliseconds.
    ledger_->released.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + kRecheck));
  }
}

void FontFileCache::unreserve(uint64_t size) {
  {
    std::lock_guard<std::mutex> lock(ledger_->mutex);
    ledger_->live -= std::min(ledger_->live, size);
  }
  ledger_->released.notify_all();
}

FontBytes FontFileCache::adopt(std::vector<uint8_t> bytes, uint64_t reserved) {
  const uint64_t size = bytes.size();
  std::unique_ptr<std::vector<uint8_t>> owned;
  try {
    owned = std::make_unique<std::vector<uint8_t>>(std::move(bytes));
  } catch (const std::bad_alloc&) {
    unreserve(reserved);
    throw;
  }
  {
    std::lock_guard<std::mutex> lock(ledger_->mutex);
    ledger_->live = ledger_->live - std::min(ledger_->live, reserved) + size;
  }
  // The deleter gives the bytes back to the ledger (also when the control
  // block cannot be made: the constructor then calls it and rethrows).
  return FontBytes(owned.release(), [ledger = ledger_, size](const std::vector<uint8_t>* buffer) {
    delete buffer;
    {
      std::lock_guard<std::mutex> lock(ledger->mutex);
      ledger->live -= std::min(ledger->live, size);
    }
    ledger->released.notify_all();
  });
}

std::optional<FontBytes> FontFileCache::look_up(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = index_.find(path);
  if (found == index_.end()) return std::nullopt;
  order_.splice(order_.begin(), order_, found->second);
  return found->second->bytes;
}

void FontFileCache::remove(Order::iterator it) {
  bytes_ -= it->bytes->size();
  index_.erase(it->path);
  order_.erase(it);
}

void FontFileCache::insert(const std::string& path, const FontBytes& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A later insertion replaces an earlier one of the same path.
  if (auto found = index_.find(path); found != index_.end()) remove(found->second);
  uint64_t size = bytes->size();
  if (size > byte_budget_ || capacity_ == 0) return;
  while (!order_.empty() && (order_.size() >= capacity_ || bytes_ + size > byte_budget_)) {
    remove(std::prev(order_.end()));
  }
  order_.push_front(Entry{path, bytes});
  index_[path] = order_.begin();
  bytes_ += size;
}

Result<FontBytes> font_bytes_cache_get(FontFileCache& cache, const std::string& path) {
  if (std::optional<FontBytes> hit = cache.look_up(path)) return *hit;
  const uint64_t reserved = cache.sizer_ ? cache.sizer_(path).value_or(0) : 0;
  if (cache.reserve(reserved)) {
    // Another caller may have read it meanwhile.
    if (std::optional<FontBytes> hit = cache.look_up(path)) {
      cache.unreserve(reserved);
      return *hit;
    }
  }
  Result<std::vector<uint8_t>> read = cache.reader_(path);
  if (!read) {
    cache.unreserve(reserved);
    return read.error();
  }
  FontBytes bytes;
  try {
    bytes = cache.adopt(std::move(*read), reserved);
  } catch (const std::bad_alloc&) {
    return system_error(ENOMEM);
  }
  cache.insert(path, bytes);
  return bytes;
}

std::optional<uint64_t> font_file_size(const std::string& path) {
  std::optional<std::string> bytes_path = text_to_path(path);
  if (!bytes_path) return std::nullopt;
  struct stat info {};
  if (stat(bytes_path->c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

}  // namespace glyphbase
