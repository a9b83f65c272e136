#include "glyphbase/library/file_buffers.h"

#include <gtest/gtest.h>

#include <algorithm>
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

  // No room for 2 MiB more while the first is out: the taker drops the idle
  // buffer, which is too small, and waits. The pool holding 3 MiB shows it
  // has come that far; a taker that did not wait would hold 5 MiB instead.
  std::atomic<bool> got{false};
  std::thread taker([&] {
    auto second = pool.take(2 * kMiB);
    EXPECT_TRUE(second);
    got = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (pool.capacity_bytes() == 4 * kMiB && !got.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(pool.capacity_bytes(), 3 * kMiB);
  EXPECT_FALSE(got.load());
  first = FileBytes();
  taker.join();
  EXPECT_TRUE(got.load());
  EXPECT_LE(pool.capacity_bytes(), 4 * kMiB);

  // A buffer larger than the limit is refused, even with nothing else out;
  // one of the limit's size is lent.
  first = FileBytes();
  auto huge = pool.take(4 * kMiB + 1);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.message(), "File too large");
  auto whole = pool.take(4 * kMiB);
  ASSERT_TRUE(whole);
  EXPECT_EQ(pool.capacity_bytes(), 4 * kMiB);
}

TEST(BufferPoolTest, LargeBuffersKeepToTheirShare) {
  const size_t large = BufferPool::kLargeBuffer + kMiB;  // 9 MiB
  BufferPool pool(24 * kMiB, 2 * large);
  auto first = pool.take(large);
  auto second = pool.take(large);
  ASSERT_TRUE(first && second);

  // The large share is full: small files are still lent at once, a third
  // large one waits until a large buffer comes back.
  auto small = pool.take(4 * kMiB);
  ASSERT_TRUE(small);
  std::atomic<bool> got{false};
  std::thread taker([&] {
    auto third = pool.take(large);
    EXPECT_TRUE(third);
    got = true;
  });
  // Give the taker every chance to pass the share; it must not.
  for (int i = 0; i < 1000 && !got.load(); ++i) std::this_thread::yield();
  EXPECT_FALSE(got.load());
  EXPECT_EQ(pool.capacity_bytes(), 2 * large + 4 * kMiB);
  second = FileBytes();
  taker.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(pool.capacity_bytes(), 2 * large + 4 * kMiB);

  // A file larger than the share alone is read through a buffer of the
  // share's size when it fits, else refused.
  first = FileBytes();
  BufferPool narrow(64 * kMiB, large);
  auto whole = narrow.take(large);
  ASSERT_TRUE(whole);
  whole = FileBytes();
  auto huge = narrow.take(large + 1);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.message(), "File too large");
}

TEST(BufferPoolTest, GrowsAnIdleBufferWhenThereIsNoRoomForANewOne) {
  BufferPool pool(4 * kMiB);
  {
    auto filled = pool.take(2 * kMiB);
    auto other = pool.take(kMiB);
    ASSERT_TRUE(filled && other);
    std::fill(filled->data(), filled->data() + filled->size(), uint8_t{0xAB});
  }
  EXPECT_EQ(pool.buffer_count(), 2u);
  // 3 MiB: no idle buffer fits and a new one would pass the limit; the
  // largest idle buffer grows to 3 MiB with its bytes kept, the other stays.
  auto grown = pool.take(3 * kMiB);
  ASSERT_TRUE(grown);
  EXPECT_EQ(grown->data()[2 * kMiB - 1], 0xAB);
  EXPECT_EQ(pool.buffer_count(), 2u);
  EXPECT_EQ(pool.capacity_bytes(), 4 * kMiB);
}

}  // namespace
}  // namespace glyphbase
