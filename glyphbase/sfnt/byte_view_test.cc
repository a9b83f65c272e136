#include "glyphbase/sfnt/byte_view.h"

#include <gtest/gtest.h>

#include "tests/support/sfnt_builder.h"

namespace glyphbase {
namespace {

// Records of 4 bytes: a 16-bit key, then the record's index.
Bytes keyed_records(const std::vector<uint16_t>& keys) {
  BeWriter w;
  w.u16(0xAAAA);  // two bytes before the records
  for (size_t i = 0; i < keys.size(); ++i) w.u16(keys[i]).u16(static_cast<uint16_t>(i));
  return w.take();
}

TEST(ByteView, BsearchFindsTheFirstRecordHoldingTheKey) {
  struct Case {
    const char* name;
    std::vector<uint16_t> keys;
    uint64_t count;  // as the caller claims it
    uint16_t key;
    std::optional<uint64_t> found;
  };
  const Case cases[] = {
      {"first", {3, 9, 40, 41}, 4, 3, 0},
      {"middle", {3, 9, 40, 41}, 4, 40, 2},
      {"last", {3, 9, 40, 41}, 4, 41, 3},
      {"below all", {3, 9, 40, 41}, 4, 2, std::nullopt},
      {"between", {3, 9, 40, 41}, 4, 10, std::nullopt},
      {"above all", {3, 9, 40, 41}, 4, 0xFFFF, std::nullopt},
      {"no records", {}, 0, 3, std::nullopt},
      {"repeated key gives the first", {3, 9, 9, 9, 41}, 5, 9, 1},
      {"count past the view is cut", {3, 9, 40}, 0xFFFFFFFFFFFF, 40, 2},
      {"a record past the count is not seen", {3, 9, 40}, 2, 40, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = keyed_records(c.keys);
    ByteView view(bytes);
    std::optional<uint64_t> found = view.bsearch(2, 4, c.count, compare_leading_u16(c.key));
    EXPECT_EQ(found, c.found);
    if (found) EXPECT_EQ(view.u16(2 + 4 * *found + 2), *found);
  }
}

TEST(ByteView, BsearchStaysWithinTheView) {
  Bytes bytes = keyed_records({3, 9, 40});
  ByteView view(bytes);
  uint64_t probes = 0;
  auto count_probes = [&](const ByteView& record) {
    ++probes;
    EXPECT_EQ(record.size(), 4u);
    EXPECT_GE(record.data(), view.data() + 2);
    EXPECT_LE(record.data() + record.size(), view.data() + view.size());
    return record.u16(0) < 0xFFFF ? -1 : 0;
  };
  EXPECT_EQ(view.bsearch(2, 4, UINT64_MAX, count_probes), std::nullopt);
  EXPECT_GT(probes, 0u);
  // An offset past the view, or records of no size, search nothing.
  EXPECT_EQ(view.bsearch(bytes.size() + 1, 4, 3, compare_leading_u16(3)), std::nullopt);
  EXPECT_EQ(view.bsearch(2, 0, 3, compare_leading_u16(3)), std::nullopt);
  EXPECT_EQ(ByteView().bsearch(0, 4, 3, compare_leading_u16(0)), std::nullopt);
}

// A range key (first, last): the record holding the key is the first whose
// last is not below it, when its first is not above it.
TEST(ByteView, BsearchOverRanges) {
  BeWriter w;
  for (auto [first, last] : {std::pair{10, 19}, {20, 20}, {30, 39}}) w.u16(first).u16(last);
  Bytes bytes = w.take();
  ByteView view(bytes);
  auto holding = [](uint16_t key) {
    return [key](const ByteView& range) { return range.u16(2) < key ? -1 : range.u16(0) > key ? 1 : 0; };
  };
  EXPECT_EQ(view.bsearch(0, 4, 3, holding(10)), 0u);
  EXPECT_EQ(view.bsearch(0, 4, 3, holding(19)), 0u);
  EXPECT_EQ(view.bsearch(0, 4, 3, holding(20)), 1u);
  EXPECT_EQ(view.bsearch(0, 4, 3, holding(25)), std::nullopt);
  EXPECT_EQ(view.bsearch(0, 4, 3, holding(39)), 2u);
  EXPECT_EQ(view.bsearch(0, 4, 3, holding(40)), std::nullopt);
}

}  // namespace
}  // namespace glyphbase
