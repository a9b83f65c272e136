#include "app/state/allocator.h"

#include <malloc.h>

namespace vellumtide {

bool configure_allocator() {
  // Setting either fixes both; each is set explicitly.
  bool mapped = mallopt(M_MMAP_THRESHOLD, static_cast<int>(kAllocatorMappedBlockBytes)) == 1;
  bool top = mallopt(M_TRIM_THRESHOLD, static_cast<int>(kAllocatorKeptTopBytes)) == 1;
  return mapped && top;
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
