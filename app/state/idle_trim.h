// Gives the allocator's free memory back to the system when the preview jobs
// of the worker pool have gone idle.
//
// Every worker allocates from an arena of its own, and a page that a preview
// freed (its image, its shaping tables, a font file read for it) stays in
// that arena for the next preview of that worker; sixteen workers each keep
// what they once held at their busiest, and a large font file freed between
// small allocations leaves a hole that the next large file does not fit. The
// pool goes idle between two screens of a scroll: trimming then returns every
// arena's free pages at once, and the process keeps what is live (the
// font-file cache, the list's caches) rather than the sum of every worker's
// peak. A trim costs a few milliseconds on the worker that ends the last job,
// and the next previews fault their pages in again.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace vellumtide {

// Returns the free pages of every allocation arena of the process to the
// system (glibc's malloc_trim). Thread-safe; takes each arena's lock in turn.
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
