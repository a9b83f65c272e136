/*
 * Exercises the font byte cache through font_bytes_cache_get, with in-memory readers standing in
 * for the disk so that hits, misses and evictions show up as read counts. Entry and byte limits
 * are set through the constructor, and two tests also pass a sizer, which lets them observe
 * live_bytes from inside a read. The threaded tests join their workers before checking results.
 * The closing test instead runs read_font_file and font_file_size on real files in a temporary
 * directory, including a named pipe.
 */
#include "glyphbase/render/font_file_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <thread>

#include "glyphbase/util/path_text.h"
#include "tests/support/temp_dir.h"

namespace glyphbase {
namespace {

// A reader over made-up files that counts its reads per path.
struct CountingReader {
  // Tests edit these maps directly from their own thread between lookups; the mutex covers only
  // calls made through the reader.
  std::map<std::string, std::vector<uint8_t>> files;
  std::map<std::string, int> reads;
  std::mutex mutex;

  // The returned function captures this object by pointer, so the CountingReader is declared
  // before the cache in each test and outlives it.
  FontFileReader reader() {
    return [this](const std::string& path) -> Result<std::vector<uint8_t>> {
      std::lock_guard<std::mutex> lock(mutex);
      // Counted before the lookup, so a failed read shows in the count as well.
      ++reads[path];
      auto found = files.find(path);
      if (found == files.end()) return Error{"No such file or directory"};
      return found->second;
    };
  }
};

std::string name(int i) { return "/fonts/f" + std::to_string(i) + ".ttf"; }

TEST(FontFileCacheTest, LeastRecentlyUsedEntryLeavesFirst) {
  CountingReader files;
  // The byte wraps above 255 (file 300 holds 44), which is harmless because this test compares
  // read counts, not contents.
  for (int i = 0; i < 400; ++i) files.files[name(i)] = {static_cast<uint8_t>(i)};
  // One-byte files stay far below the byte budget, so the 384-entry limit is what forces eviction
  // here.
  FontFileCache cache(384, FontFileCache::kMaxByteBudget, files.reader());
  for (int i = 0; i < 384; ++i) ASSERT_TRUE(font_bytes_cache_get(cache, name(i)));
  EXPECT_EQ(cache.size(), 384u);
  ASSERT_TRUE(font_bytes_cache_get(cache, name(0)));  // a hit: now the most recent
  EXPECT_EQ(files.reads[name(0)], 1);
  ASSERT_TRUE(font_bytes_cache_get(cache, name(384)));  // the 385th evicts f1
  EXPECT_EQ(cache.size(), 384u);
  ASSERT_TRUE(font_bytes_cache_get(cache, name(0)));
  EXPECT_EQ(files.reads[name(0)], 1) << "the looked-up entry survived";
  // The second read proves f1 had left: one read filled the cache and one reloaded it, while f0
  // still stands at one.
  ASSERT_TRUE(font_bytes_cache_get(cache, name(1)));
  EXPECT_EQ(files.reads[name(1)], 2) << "the least recently used entry was evicted";
}

TEST(FontFileCacheTest, UnreadablePathIsNeverCached) {
  CountingReader files;
  FontFileCache cache(384, FontFileCache::kMaxByteBudget, files.reader());
  // A remembered failure would leave the count at 1; it has to follow the attempts 1, 2, 3.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    Result<FontBytes> got = font_bytes_cache_get(cache, "/missing.ttf");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.message(), "No such file or directory");
    EXPECT_EQ(files.reads["/missing.ttf"], attempt);
  }
  EXPECT_EQ(cache.size(), 0u);
  // The real reader gives the system's text.
  Result<std::vector<uint8_t>> real = read_font_file("/nonexistent/vellumtide.ttf");
  ASSERT_FALSE(real);
  EXPECT_EQ(real.message(), "No such file or directory");
}

TEST(FontFileCacheTest, HandedOutBuffersOutliveEvictionAndReplacement) {
  CountingReader files;
  files.files["/a"] = {1, 2, 3};
  files.files["/b"] = {4, 5};
  // With room for one entry, each lookup of the other path pushes out the current one.
  FontFileCache cache(1, FontFileCache::kMaxByteBudget, files.reader());
  FontBytes a = *font_bytes_cache_get(cache, "/a");
  FontBytes b = *font_bytes_cache_get(cache, "/b");  // evicts /a
  EXPECT_EQ(*a, (std::vector<uint8_t>{1, 2, 3}));
  // Changes only the source file. The buffer in b was filled earlier and must keep {4, 5}, while
  // the next miss on /b sees {9}.
  files.files["/b"] = {9};
  FontBytes a_again = *font_bytes_cache_get(cache, "/a");  // evicts /b
  FontBytes b_again = *font_bytes_cache_get(cache, "/b");  // reads the changed file
  EXPECT_EQ(*b, (std::vector<uint8_t>{4, 5}));
  EXPECT_EQ(*b_again, (std::vector<uint8_t>{9}));
  // The pointer comparison is meaningful because a still holds the first buffer, so its address
  // cannot have been reused for the reload.
  EXPECT_NE(a.get(), a_again.get());
}

TEST(FontFileCacheTest, ConcurrentMissesKeepTheLaterInsertion) {
  // The first read waits until the second caller has read and inserted.
  std::mutex mutex;
  std::condition_variable changed;
  int reads = 0;
  bool second_done = false;
  FontFileReader reader = [&](const std::string&) -> Result<std::vector<uint8_t>> {
    std::unique_lock<std::mutex> lock(mutex);
    // The number is taken under the lock, so it fixes which caller is first and becomes the byte
    // that caller receives.
    int me = ++reads;
    // Waiting releases the mutex, which lets the second caller enter the reader and finish.
    if (me == 1) changed.wait(lock, [&] { return second_done; });
    return std::vector<uint8_t>{static_cast<uint8_t>(me)};
  };
  FontFileCache cache(384, FontFileCache::kMaxByteBudget, reader);
  FontBytes first, second;
  std::thread slow([&] { first = *font_bytes_cache_get(cache, "/same"); });
  // The first reader holds the mutex from its increment until it waits, so seeing reads == 1 under
  // the lock means it is already parked. The second lookup therefore always gets number 2.
  while (true) {
    std::lock_guard<std::mutex> lock(mutex);
    if (reads == 1) break;
  }
  second = *font_bytes_cache_get(cache, "/same");
  {
    // The flag changes under the mutex so that the waiter cannot test it, miss the change and then
    // sleep through the notification.
    std::lock_guard<std::mutex> lock(mutex);
    second_done = true;
  }
  changed.notify_all();
  // Joining makes the slow thread's write to first visible and guarantees that its insertion came
  // after the second caller's.
  slow.join();
  EXPECT_EQ((*first)[0], 1) << "each caller gets the bytes it read";
  EXPECT_EQ((*second)[0], 2);
  FontBytes cached = *font_bytes_cache_get(cache, "/same");
  EXPECT_EQ(cached.get(), first.get()) << "the later insertion holds the entry";
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(cache.size(), 1u);
}

TEST(FontFileCacheTest, ByteBudgetEvictsAndSkipsFilesLargerThanIt) {
  CountingReader files;
  for (int i = 0; i < 4; ++i) files.files[name(i)] = std::vector<uint8_t>(300, 1);
  files.files["/huge"] = std::vector<uint8_t>(2000, 2);
  FontFileCache cache(384, 1000, files.reader());
  // Three files take 900 of the 1000 bytes; the fourth would make 1200, so one entry leaves and
  // the total returns to 900.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(font_bytes_cache_get(cache, name(i)));
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.bytes(), 900u);
  // The 2000-byte file is delivered in full but not kept, so the second attempt reads it again.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    Result<FontBytes> huge = font_bytes_cache_get(cache, "/huge");
    ASSERT_TRUE(huge);
    EXPECT_EQ((*huge)->size(), 2000u);
    EXPECT_EQ(files.reads["/huge"], attempt);
  }
  EXPECT_EQ(cache.size(), 3u) << "a file over the budget evicts nothing";
}

// Renders on several threads hold the buffers they asked for: every read
// starts only when its file fits beside the buffers alive, and the copies of
// one file under many paths (a screen of rows of one large font) never hold
// more than the budget.
TEST(FontFileCacheTest, BuffersAliveStayWithinTheBudget) {
  static constexpr uint64_t kBudget = 1000;
  static constexpr uint64_t kFile = 300;
  std::atomic<uint64_t> most_at_a_read{0};
  std::atomic<int> reads{0};
  // The reader has to exist before the cache it inspects, so it goes through this pointer, which
  // must be set before the first lookup.
  FontFileCache* self = nullptr;
  FontFileReader reader = [&](const std::string&) -> Result<std::vector<uint8_t>> {
    ++reads;
    uint64_t live = self->live_bytes();  // this read's reservation included
    uint64_t seen = most_at_a_read.load();
    // Raises the shared maximum without a lock. A failed exchange reloads seen, so the loop ends
    // once this value is stored or another thread has recorded one at least as large.
    while (live > seen && !most_at_a_read.compare_exchange_weak(seen, live)) {
    }
    return std::vector<uint8_t>(kFile, 7);
  };
  // The sizer reports exactly what the reader returns, so reservations match real sizes and at
  // most three 300-byte files fit in the budget.
  FontFileCache cache(384, kBudget, reader, [](const std::string&) { return std::optional<uint64_t>(kFile); });
  self = &cache;
  std::vector<std::thread> renders;
  for (int t = 0; t < 8; ++t) {
    renders.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        // The 320 lookups cycle through 23 paths, 6900 bytes in all against a budget of 1000, so
        // threads keep evicting and competing for room. Thread 1, for example, starts at copy 17
        // (40 % 23).
        Result<FontBytes> held = font_bytes_cache_get(cache, "/copy" + std::to_string((t * 40 + i) % 23));
        // A failed ASSERT returns from this lambda only, ending one thread's loop while the others
        // go on.
        ASSERT_TRUE(held);
        EXPECT_EQ((*held)->size(), kFile);
        std::this_thread::yield();  // the render
      }
    });
  }
  for (std::thread& t : renders) t.join();
  EXPECT_LE(most_at_a_read.load(), kBudget);
  EXPECT_GT(reads.load(), 0);
  EXPECT_LE(cache.bytes(), kBudget);
  EXPECT_EQ(cache.live_bytes(), cache.bytes()) << "only the cached buffers remain";
}

TEST(FontFileCacheTest, AFileLargerThanTheBudgetIsReadWhenNothingElseIsAlive) {
  std::atomic<uint64_t> live_at_huge_read{0};
  FontFileCache* self = nullptr;
  FontFileReader reader = [&](const std::string& path) -> Result<std::vector<uint8_t>> {
    if (path == "/huge") {
      live_at_huge_read = self->live_bytes();
      return std::vector<uint8_t>(2000, 2);
    }
    return std::vector<uint8_t>(300, 1);
  };
  FontFileSizer sizer = [](const std::string& path) { return std::optional<uint64_t>(path == "/huge" ? 2000 : 300); };
  FontFileCache cache(384, 1000, reader, sizer);
  self = &cache;
  // Keeps /a alive outside the cache, so evicting its entry alone would not free its 300 bytes.
  FontBytes held = *font_bytes_cache_get(cache, "/a");  // held by a render
  // The result is a temporary dropped inside the thread, which is why nothing is alive after the
  // join.
  std::thread huge([&] { ASSERT_TRUE(font_bytes_cache_get(cache, "/huge")); });
  // Must come before the join, because the huge read cannot start while this buffer is held.
  // Either thread may get here first; both orders end with 2000 live bytes at the read, not 2300.
  held.reset();  // the render ends; /a stays cached, held by nobody else
  huge.join();
  EXPECT_EQ(live_at_huge_read.load(), 2000u) << "/a was evicted and nothing else was alive";
  EXPECT_EQ(cache.live_bytes(), 0u);
  EXPECT_EQ(cache.size(), 0u);
}

TEST(FontFileCacheTest, TheBudgetFollowsTheMachinesMemory) {
  constexpr uint64_t MiB = uint64_t{1} << 20;
  constexpr uint64_t GiB = uint64_t{1} << 30;
  struct Case {
    uint64_t memory;
    uint64_t budget;
  };
  // The expected budget is memory / 192, held between 32 and 256 MiB: 12 GiB gives 64 MiB, and 96
  // GiB would give 512 but stops at 256. Zero memory gets the minimum, and the largest 64-bit
  // value checks that nothing overflows.
  const Case cases[] = {
      {0, 32 * MiB},           {1 * GiB, 32 * MiB},       {6 * GiB, 32 * MiB},   {12 * GiB, 64 * MiB},
      {24 * GiB, 128 * MiB},   {36 * GiB, 192 * MiB},     {48 * GiB, 256 * MiB}, {96 * GiB, 256 * MiB},
      {1024 * GiB, 256 * MiB}, {~uint64_t{0}, 256 * MiB},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(font_cache_budget_for(c.memory), c.budget) << "memory " << c.memory;
  }
  // The test machine's memory is unknown, so only the range can be checked.
  const uint64_t here = default_font_cache_budget();
  EXPECT_GE(here, FontFileCache::kMinByteBudget);
  EXPECT_LE(here, FontFileCache::kMaxByteBudget);
  EXPECT_EQ(FontFileCache().byte_budget(), here);
}

}  // namespace
}  // namespace glyphbase

namespace glyphbase {
namespace {

// The reader behind the product's cache: stored path texts, not raw bytes,
// and never a wait on something that is not a regular file.
TEST(ReadFontFileTest, StoredTextsOpenTheirOwnFileAndPipesAreRefused) {
  TempDir dir;
  // A lone E9 or E8 byte is not valid UTF-8. The two names differ only in that byte and the files
  // differ in content, so a conversion that lost the byte would open the wrong file or none.
  const std::string latin1 = dir.path() + "/caf\xE9.ttf";
  const std::string other = dir.path() + "/caf\xE8.ttf";
  { std::ofstream(latin1, std::ios::binary) << "first"; }
  { std::ofstream(other, std::ios::binary) << "second file"; }
  auto read = read_font_file(path_to_text(latin1));
  ASSERT_TRUE(read) << read.message();
  EXPECT_EQ(std::string(read->begin(), read->end()), "first");

  const std::string fifo = dir.path() + "/pipe.ttf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto piped = read_font_file(fifo);  // would block forever if opened for reading
  ASSERT_FALSE(piped);
  EXPECT_EQ(piped.message(), "not a regular file");

  EXPECT_FALSE(read_font_file(dir.path() + "/missing.ttf"));

  // The size reserved before a read: regular files only.
  EXPECT_EQ(font_file_size(path_to_text(latin1)), std::optional<uint64_t>(5));
  // A pipe has no size to reserve, so it yields no value, the same as a missing file.
  EXPECT_EQ(font_file_size(fifo), std::nullopt);
  EXPECT_EQ(font_file_size(dir.path() + "/missing.ttf"), std::nullopt);
  // A text no stored path can have (a bare NUL) opens nothing.
  EXPECT_FALSE(read_font_file(std::string(dir.path() + "/caf") + '\0' + "E9.ttf"));
}

}  // namespace
}  // namespace glyphbase
