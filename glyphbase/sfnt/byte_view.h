// ByteView: a read-only window on font bytes with big-endian reads that yield
// 0 past its end, and sub-views that come back empty when they would leave it.
// Offsets and lengths are 64-bit so that sums of 32-bit file values cannot
// wrap. A view does not own its bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace glyphbase {

class ByteView {
 public:
  ByteView() = default;
  explicit ByteView(std::span<const uint8_t> bytes) : data_(bytes.data()), size_(bytes.size()) {}

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const uint8_t> span() const { return {data_, size_}; }

  // True when [offset, offset + length) lies within the view.
  bool contains(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  // The bytes [offset, offset + length), or an empty view when they do not lie
  // within this one.
  ByteView sub(uint64_t offset, uint64_t length) const {
    if (!contains(offset, length)) return ByteView();
    return ByteView(data_ + offset, static_cast<size_t>(length));
  }
  // The bytes from `offset` to the end; empty when offset is past the end.
  ByteView from(uint64_t offset) const {
    if (offset > size_) return ByteView();
    return ByteView(data_ + offset, size_ - static_cast<size_t>(offset));
  }

  uint8_t u8(uint64_t offset) const { return contains(offset, 1) ? data_[offset] : 0; }
  uint16_t u16(uint64_t offset) const {
    if (!contains(offset, 2)) return 0;
    return static_cast<uint16_t>(data_[offset] << 8 | data_[offset + 1]);
  }
  int16_t i16(uint64_t offset) const { return static_cast<int16_t>(u16(offset)); }
  uint32_t u32(uint64_t offset) const {
    if (!contains(offset, 4)) return 0;
    const uint8_t* p = data_ + offset;
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  }
  int32_t i32(uint64_t offset) const { return static_cast<int32_t>(u32(offset)); }

  // Binary search over `count` records of `record_size` bytes from `offset`,
  // sorted by the key that `compare` looks for. compare(const ByteView&
  // record) returns a negative number when the record sorts before the key,
  // 0 when it holds the key, and a positive number when it sorts after it.
  // Returns the index of the first record that does not sort before the key
  // when that record holds it; none otherwise (and for a record_size of 0).
  // Only the records that lie within the view are searched: a count that
  // reaches past its end is cut, so a count taken from the file cannot lead
  // a probe outside. Records that are not sorted give some record or none,
  // never a read outside the view.
  template <class Compare>
  std::optional<uint64_t> bsearch(uint64_t offset, uint64_t record_size, uint64_t count,
                                  Compare&& compare) const {
    if (record_size == 0 || offset > size_) return std::nullopt;
    count = std::min<uint64_t>(count, (size_ - offset) / record_size);
    uint64_t lo = 0, hi = count;
    while (lo < hi) {
      uint64_t mid = lo + (hi - lo) / 2;
      if (compare(record(offset, record_size, mid)) < 0) lo = mid + 1; else hi = mid;
    }
    if (lo == count || compare(record(offset, record_size, lo)) != 0) return std::nullopt;
    return lo;
  }

 private:
  // Record `i` of a bsearch, known to lie within the view.
  ByteView record(uint64_t offset, uint64_t record_size, uint64_t i) const {
    return ByteView(data_ + offset + record_size * i, static_cast<size_t>(record_size));
  }

  ByteView(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// The bsearch comparison for records sorted by a leading 16-bit key (most
// often a glyph ID).
inline auto compare_leading_u16(uint16_t key) {
  return [key](const ByteView& record) {
    uint16_t k = record.u16(0);
    return k < key ? -1 : k > key ? 1 : 0;
  };
}

// The 32-bit tag of a four-character table or axis name ("OS/2", "wght").
constexpr uint32_t make_tag(std::string_view text) {
  uint32_t tag = 0;
  for (size_t i = 0; i < 4; ++i) {
    tag = tag << 8 | (i < text.size() ? static_cast<uint8_t>(text[i]) : uint8_t{' '});
  }
  return tag;
}

}  // namespace glyphbase
