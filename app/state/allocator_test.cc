#include "app/state/allocator.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace vellumtide {
namespace {

TEST(IdleTrimTest, OnlyTheLastJobToEndTrims) {
  // Each case: the jobs queued (+) and ended (-) in order; the trims after
  // each step.
  struct Case {
    const char* steps;
    std::vector<uint64_t> trims;
  };
  const Case cases[] = {
      {"+-", {0, 1}},
      {"++--", {0, 0, 0, 1}},
      {"+-+-", {0, 1, 1, 2}},
      {"++-+--", {0, 0, 0, 0, 0, 1}},
      {"-", {0}},  // an end without a queued job is ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steps);
    uint64_t ran = 0;
    IdleTrim trim([&] { ++ran; });
    for (size_t i = 0; c.steps[i] != '\0'; ++i) {
      if (c.steps[i] == '+') {
        trim.job_queued();
      } else {
        trim.job_ended();
      }
      EXPECT_EQ(trim.trims(), c.trims[i]) << "after step " << i;
      EXPECT_EQ(ran, c.trims[i]);
    }
    EXPECT_EQ(trim.jobs_in_flight(), 0u);
  }
}

TEST(IdleTrimTest, TheTrimRunsWithoutTheLockAndAJobQueuedMeanwhileCounts) {
  IdleTrim* self = nullptr;
  uint64_t seen_in_flight = 99;
  IdleTrim trim([&] {
    // Would deadlock if the trim ran under the lock.
    self->job_queued();
    seen_in_flight = self->jobs_in_flight();
  });
  self = &trim;
  trim.job_queued();
  trim.job_ended();
  EXPECT_EQ(seen_in_flight, 1u);
  EXPECT_EQ(trim.jobs_in_flight(), 1u) << "the job queued during the trim is still in flight";
  trim.job_ended();
  EXPECT_EQ(trim.trims(), 2u);
}

TEST(IdleTrimTest, ManyThreadsEndIdle) {
  std::atomic<uint64_t> ran{0};
  IdleTrim trim([&] { ++ran; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        trim.job_queued();
        trim.job_ended();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(trim.jobs_in_flight(), 0u);
  EXPECT_GE(trim.trims(), 1u);
  EXPECT_EQ(trim.trims(), ran.load());
}

// Resident memory of this process in bytes.
uint64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

TEST(TrimFreeMemoryTest, FreePagesBetweenLiveBlocksGoBack) {
  // On a thread of its own (an arena of its own), blocks below the mapping
  // threshold, every other one freed: the free ones cannot merge, so only a
  // trim returns their pages.
  constexpr size_t kBlock = 64 * 1024;
  constexpr size_t kBlocks = 1024;  // 64 MiB in all, 32 MiB freed
  std::vector<void*> kept;
  std::thread([&] {
    std::vector<void*> blocks;
    for (size_t i = 0; i < kBlocks; ++i) {
      void* p = std::malloc(kBlock);
      ASSERT_NE(p, nullptr);
      std::memset(p, 1, kBlock);
      blocks.push_back(p);
    }
    for (size_t i = 0; i < kBlocks; ++i) {
      if (i % 2 == 0) {
        std::free(blocks[i]);
      } else {
        kept.push_back(blocks[i]);
      }
    }
  }).join();
  const uint64_t before = resident_bytes();
  trim_free_memory();
  const uint64_t after = resident_bytes();
  EXPECT_GE(before, after + (kBlock * kBlocks / 2) / 2) << "before " << before << " after " << after;
  for (void* p : kept) std::free(p);
}

TEST(ConfigureAllocatorTest, ArenaLimitIsThreeQuartersOfTheProcessors) {
  const std::pair<unsigned, int> cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 3}, {6, 4}, {16, 12}, {64, 48}};
  for (auto [processors, arenas] : cases) {
    EXPECT_EQ(allocator_arena_limit(processors), arenas) << processors << " processors";
  }
}

// The number of arenas glibc reports (one <heap> element each).
int arena_count() {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (!out) return -1;
  malloc_info(0, out);
  std::fclose(out);
  int count = 0;
  for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++count;
  std::free(text);
  return count;
}

TEST(ConfigureAllocatorTest, ThreadsShareTheLimitedArenas) {
  // Arenas made before the limit (by other tests in this process) stay.
  const int limit = std::max(allocator_arena_limit(std::thread::hardware_concurrency()), arena_count());
  ASSERT_TRUE(configure_allocator());
  // Twice as many threads as arenas allowed, each holding a block until all
  // have one, so that none can hand its arena on.
  const int threads = 2 * limit + 2;
  std::mutex mutex;
  std::condition_variable changed;
  int holding = 0;
  bool release = false;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      void* block = std::malloc(1000);
      std::unique_lock<std::mutex> lock(mutex);
      ++holding;
      changed.notify_all();
      changed.wait(lock, [&] { return release; });
      lock.unlock();
      std::free(block);
    });
  }
  int arenas = 0;
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return holding == threads; });
    arenas = arena_count();
    release = true;
  }
  changed.notify_all();
  for (std::thread& t : pool) t.join();
  EXPECT_GE(arenas, 1);
  EXPECT_LE(arenas, limit) << threads << " threads";
}

}  // namespace
}  // namespace vellumtide
