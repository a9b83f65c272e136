// The process's memory allocator (glibc malloc): its settings, and the trim
// when the preview jobs of the worker pool have gone idle.
//
// Every worker allocates from an arena of its own, and a page that a preview
// freed (its image, its shaping tables, a font file read for it) stays in
// that arena for the next preview of that worker: sixteen workers each keep
// what they once held at their busiest, and a large font file freed between
// small allocations leaves a hole that the next large file does not fit.
// Two things give those pages back:
// - configure_allocator: an arena returns the free top of its heap beyond a
//   few megabytes whenever a large block is freed (glibc lets that threshold
//   slide up to 64 MiB per arena, and malloc_trim never returns an arena's
//   top);
// - IdleTrim: the pool goes idle between two screens of a scroll, and the job
//   that ends the last one in flight returns the free pages inside every
//   arena (malloc_trim).
// The process then keeps what is live (the font-file cache, the list's
// caches) and what the previews in flight use, not the sum of every worker's
// peak.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace vellumtide {

// Blocks of this size or more are mapped on their own and unmapped when
// freed; smaller ones come from the arenas. It is the most glibc's sliding
// threshold reaches: below it, every read of a large font file would map
// fresh pages and fault them in, and unmap them with a TLB shootdown across
// the workers.
inline constexpr size_t kAllocatorMappedBlockBytes = size_t{32} << 20;

// An arena gives back the free top of its heap beyond this when a large block
// is freed.
inline constexpr size_t kAllocatorKeptTopBytes = size_t{8} << 20;

// Sets both thresholds (fixed, no longer sliding). Call at the start of
// main, before any thread starts; false when the allocator refused a setting
// (the program runs on with its defaults).
bool configure_allocator();

// Returns the free pages of every allocation arena of the process to the
// system (malloc_trim). Thread-safe; takes each arena's lock in turn.
void trim_free_memory();

// Counts the jobs in flight and trims when the last one ends. Thread-safe.
class IdleTrim {
 public:
  using Trim = std::function<void()>;
  explicit IdleTrim(Trim trim = trim_free_memory) : trim_(std::move(trim)) {}
  IdleTrim(const IdleTrim&) = delete;
  IdleTrim& operator=(const IdleTrim&) = delete;

  // A job was queued (call before it is handed to the pool).
  void job_queued();
  // A job that was queued has ended (an end without a queued job is
  // ignored). When no other job is in flight, runs the trim on the calling
  // thread, without the lock; a job queued meanwhile does not wait for it.
  void job_ended();

  // Jobs queued and not yet ended, and trims run so far (for tests).
  uint64_t jobs_in_flight() const;
  uint64_t trims() const;

 private:
  const Trim trim_;
  mutable std::mutex mutex_;
  uint64_t in_flight_ = 0;  // guarded by mutex_
  uint64_t trims_ = 0;      // guarded by mutex_
};

}  // namespace vellumtide
