// Reading a font file costs its size once. The global allocation functions
// are replaced in this test program alone (tests/CMakeLists.txt), so that the
// most heap that read_font_file holds at one moment can be counted.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "glyphbase/render/font_file_cache.h"
#include "tests/support/temp_dir.h"

namespace {

// Counted on the test's own thread only while `counting` is set.
thread_local bool counting = false;
thread_local int64_t live = 0;
thread_local int64_t peak = 0;

void* counted_new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (!p) throw std::bad_alloc();
  if (counting) {
    live += static_cast<int64_t>(malloc_usable_size(p));
    peak = std::max(peak, live);
  }
  return p;
}

void counted_delete(void* p) noexcept {
  if (p && counting) live -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted_new(n); }
void* operator new[](std::size_t n) { return counted_new(n); }
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_delete(p); }

namespace glyphbase {
namespace {

TEST(ReadFontFileMemoryTest, AFileCostsItsSizeOnce) {
  TempDir dir;
  struct Case {
    const char* name;
    uint64_t size;
  };
  const Case cases[] = {{"empty", 0}, {"small", 1000}, {"64 MiB", uint64_t{64} << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path() + "/" + c.name + ".ttf";
    {
      // Sparse but for a marker at each end.
      std::ofstream out(path, std::ios::binary);
      if (c.size > 0) {
        out << 'A';
        out.seekp(static_cast<std::streamoff>(c.size - 1));
        out << 'Z';
      }
    }
    live = peak = 0;
    counting = true;
    Result<std::vector<uint8_t>> read = read_font_file(path);
    counting = false;
    ASSERT_TRUE(read) << read.message();
    ASSERT_EQ(read->size(), c.size);
    if (c.size > 0) {
      EXPECT_EQ(read->front(), 'A');
      EXPECT_EQ(read->back(), 'Z');
    }
    // The buffer itself, and a little for the path texts.
    EXPECT_LE(peak, static_cast<int64_t>(c.size) + 64 * 1024) << "peak " << peak;
  }
}

}  // namespace
}  // namespace glyphbase
