#include "glyphbase/library/file_buffers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace glyphbase {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

TEST(BufferPoolTest, ReusesTheSmallestFittingBuffer) {
  BufferPool pool;
  uint8_t* small;
  uint8_t* large;
  {
    auto a = pool.take(100);
    auto b = pool.take(3 * kMiB);
    ASSERT_TRUE(a && b);
    small = a->data();
    large = b->data();
  }
  auto c = pool.take(kMiB - 1);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->data(), small);
  EXPECT_EQ(c->size(), kMiB - 1);
  auto d = pool.take(2 * kMiB);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->data(), large);
  EXPECT_EQ(pool.buffer_count(), 2u);
}

TEST(BufferPoolTest, KeepsUnderItsLimit) {
  BufferPool pool(4 * kMiB);
  {
    auto idle = pool.take(kMiB);  // dropped later to make room
    ASSERT_TRUE(idle);
  }
  auto first = pool.take(3 * kMiB);
  ASSERT_TRUE(first);
  EXPECT_EQ(pool.capacity_bytes(), 4 * kMiB);

  // No room for 2 MiB more while the first is out: the taker waits.
  std::atomic<bool> got{false};
  std::thread taker([&] {
    auto second = pool.take(2 * kMiB);
    EXPECT_TRUE(second);
    got = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got.load());
  first = FileBytes();
  taker.join();
  EXPECT_TRUE(got.load());
  EXPECT_LE(pool.capacity_bytes(), 4 * kMiB);

  // A file larger than the limit is still read when nothing else is out.
  auto huge = pool.take(6 * kMiB);
  ASSERT_TRUE(huge);
  EXPECT_EQ(pool.capacity_bytes(), 6 * kMiB);
}

}  // namespace
}  // namespace glyphbase
