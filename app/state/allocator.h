// The process's memory allocator (glibc malloc): its settings, and the trim
// when the preview jobs of the worker pool have gone idle.
//
// Every thread allocates from an arena of its own (glibc makes up to eight
// per processor), and a page that a preview freed (its image, its shaping
// tables, a font file read for it) stays in that arena for the next preview
// of that thread: sixteen workers each keep what they once held at their
// busiest, with up to 64 MiB of free top each, and a large font file freed
// between small allocations leaves a hole that the next large file does not
// fit. Two things give those pages back:
// - configure_allocator: the workers share three quarters as many arenas as
//   there are processors, so fewer tops and holes are kept (measured on 16
//   workers on a quiet machine: previews 5 % slower; half as many arenas
//   cost 11 %, a quarter 16-19 %, and fixing glibc's thresholds so that an
//   arena returns its top beyond 8 MiB cost 13-30 %: every large font file
//   then faults its pages in again);
// - IdleTrim: the pool goes idle between two screens of a scroll, and the job
//   that ends the last one in flight returns the free pages of every arena
//   (malloc_trim), tops included.
// The process then keeps what is live (the font-file cache, the list's
// caches) and what the previews in flight use, not the sum of every worker's
// peak.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace vellumtide {

// The most arenas for a machine of `processors` logical processors: three
// quarters of them, at least 2.
int allocator_arena_limit(unsigned processors);

// Sets the arena limit for this machine. Call at the start of main, before
// any thread starts; false when the allocator refused it (the program runs on
// with its defaults).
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
