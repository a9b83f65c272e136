// The most recently used font files, kept whole in memory as shared read-only
// buffers, so that the many previews of one face read its file once.
//
// Keys are path texts exactly as the library stores them (no normalisation).
// The cache holds at most `capacity` entries (384) and at most `byte_budget`
// bytes (by default a share of the machine's memory, see
// font_cache_budget_for; several hundred CJK files would otherwise hold
// gigabytes): an insertion first evicts least recently used entries until
// both hold. A file larger than the whole budget is read for its request and
// not cached.
//
// The budget also bounds every buffer the cache handed out and that is still
// alive (cached, evicted but still held by a render, or being read): a miss
// first reserves the file's size, evicting entries that nobody else holds,
// and waits while the buffers that renders hold leave no room for it. So a
// screen of rows whose files are each tens of megabytes (or copies of one
// such file under different paths) holds at most the budget, not one file per
// row; a file larger than the whole budget is read only when nothing else is
// alive.
// Nothing refreshes an entry when its file changes on disk; it leaves only by
// eviction.
#pragma once

#include <cstddef>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "glyphbase/util/result.h"

namespace glyphbase {

// A whole font file, shared by the cache and every caller that holds it; it
// lives as long as any holder, so an evicted entry stays valid for a render
// that still uses it.
using FontBytes = std::shared_ptr<const std::vector<uint8_t>>;

// Reads a whole file; the error is the operating system's message.
using FontFileReader = std::function<Result<std::vector<uint8_t>>(const std::string& path)>;

// The size of a file before it is read, for the reservation; none when it is
// not known (the read's own size is then counted once it is read).
using FontFileSizer = std::function<std::optional<uint64_t>(const std::string& path)>;

// The size of the regular file at `path` (a stored path text), or none.
std::optional<uint64_t> font_file_size(const std::string& path);

// Reads the regular file at `path` whole, up to its end as it is when read,
// into one buffer of the size the file has when opened (no copy; the buffer
// grows only for a file that grew meanwhile); the error carries the system's
// message ("No such file or directory"; a file above 1 GiB: "File too large").
Result<std::vector<uint8_t>> read_font_file(const std::string& path);

// The byte budget of the cache on a machine with `physical_memory` bytes of
// memory: a 192nd of it, at least 32 MiB and at most 256 MiB (a machine of
// 48 GiB or more). The files sit in the allocator's heaps beside every
// preview's own allocations; the budget keeps them within a small share of
// the machine.
uint64_t font_cache_budget_for(uint64_t physical_memory);

// The budget for this machine (its physical memory as the system reports
// it; the smallest budget when the system does not say).
uint64_t default_font_cache_budget();

// Thread-safe: the mutex is held only for the look-up and the insertion,
// never while a file is read.
class FontFileCache {
 public:
  static constexpr size_t kCapacity = 384;
  static constexpr uint64_t kMinByteBudget = uint64_t{32} << 20;
  static constexpr uint64_t kMaxByteBudget = uint64_t{256} << 20;
  static constexpr std::chrono::milliseconds kLongestWait{2000};

  // `sizer` is asked for the size to reserve before each read.
  explicit FontFileCache(size_t capacity = kCapacity, uint64_t byte_budget = default_font_cache_budget(),
                         FontFileReader reader = read_font_file, FontFileSizer sizer = font_file_size);
  FontFileCache(const FontFileCache&) = delete;
  FontFileCache& operator=(const FontFileCache&) = delete;

  // Entries and bytes held now, the bytes of every buffer alive or reserved
  // (cached, held, being read), and the byte budget (for tests and
  // benchmarks).
  size_t size() const;
  uint64_t bytes() const;
  uint64_t live_bytes() const;
  uint64_t byte_budget() const { return byte_budget_; }

 private:
  friend Result<FontBytes> font_bytes_cache_get(FontFileCache& cache, const std::string& path);
  struct Entry {
    std::string path;
    FontBytes bytes;
  };
  // Most recently used first.
  using Order = std::list<Entry>;
  // The bytes of the buffers alive; shared with each buffer's deleter, which
  // may run after the cache is gone.
  struct Ledger {
    std::mutex mutex;
    std::condition_variable released;
    uint64_t live = 0;  // guarded by mutex
  };

  std::optional<FontBytes> look_up(const std::string& path);
  // Waits until `size` more bytes fit beside the buffers alive (evicting
  // entries nobody else holds), or nothing else is alive, then counts them;
  // true when it had to wait. After kLongestWait it counts them anyway, so
  // that a caller that holds a buffer itself cannot wait for itself.
  bool reserve(uint64_t size);
  void unreserve(uint64_t size);
  // Hands `bytes` (reserved as `reserved`) out as a counted buffer; on
  // bad_alloc the ledger is as it was before the reservation.
  FontBytes adopt(std::vector<uint8_t> bytes, uint64_t reserved);
  void insert(const std::string& path, const FontBytes& bytes);
  void remove(Order::iterator it);  // mutex_ held

  const size_t capacity_;
  const uint64_t byte_budget_;
  const FontFileReader reader_;
  const FontFileSizer sizer_;
  const std::shared_ptr<Ledger> ledger_ = std::make_shared<Ledger>();
  // Taken before ledger_->mutex when both are held.
  mutable std::mutex mutex_;
  Order order_;                                             // guarded by mutex_
  std::unordered_map<std::string, Order::iterator> index_;  // guarded by mutex_
  uint64_t bytes_ = 0;                                      // guarded by mutex_
};

// The bytes of the file at `path`: the cached buffer (a hit makes the entry
// the most recently used), or the file read now with the lock released and
// then inserted as the most recently used entry. A miss first reserves the
// file's size (see above), which may wait for renders to release buffers; a
// miss that waited looks the path up again. Two concurrent misses on one path
// that both find room both read it; the later insertion wins the entry, and
// each caller gets the buffer it read itself. A read error is returned
// unchanged and leaves the cache as it was. Thread-safe.
Result<FontBytes> font_bytes_cache_get(FontFileCache& cache, const std::string& path);

}  // namespace glyphbase
