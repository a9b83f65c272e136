/*
 * Sets and trims glibc's allocator, and counts jobs under a mutex so that the trim runs when the
 * count falls to zero.
 */
#include "app/state/allocator.h"

#include <malloc.h>

#include <algorithm>
#include <thread>

namespace vellumtide {

// Integer division rounds down: 6 processors give 18 / 4 = 4 arenas. Zero, which
// hardware_concurrency returns when it cannot tell, gives 2.
int allocator_arena_limit(unsigned processors) { return static_cast<int>(std::max(2u, processors * 3 / 4)); }

bool configure_allocator() {
  return mallopt(M_ARENA_MAX, allocator_arena_limit(std::thread::hardware_concurrency())) == 1;
}

void trim_free_memory() { malloc_trim(0); }

void IdleTrim::job_queued() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++in_flight_;
}

void IdleTrim::job_ended() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (in_flight_ == 0) return;  // not queued: nothing to count
    if (--in_flight_ > 0) return;
    ++trims_;
  }
  trim_();
}

uint64_t IdleTrim::jobs_in_flight() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return in_flight_;
}

uint64_t IdleTrim::trims() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return trims_;
}

}  // namespace vellumtide
