// Distinct byte strings, numbered in order of first sight: the order cache
// and the token index give names and terms small numbers with it.
#pragma once

#include <xxhash.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace glyphbase {

// Distinct byte strings numbered in order of first sight; lookups by view,
// keys kept in one buffer.
class Interner {
 public:
  Interner() : slots_(1024, 0) {}

  // The number of `key`, and whether it is new.
  std::pair<uint32_t, bool> intern(std::string_view key) {
    if ((starts_.size() + 1) * 2 > slots_.size()) grow();
    uint64_t h = XXH3_64bits(key.data(), key.size());
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      uint32_t slot = slots_[i];
      if (slot == 0) {
        slots_[i] = static_cast<uint32_t>(starts_.size()) + 1;
        starts_.push_back(bytes_.size());
        hashes_.push_back(h);
        bytes_.append(key);
        return {static_cast<uint32_t>(starts_.size() - 1), true};
      }
      if (hashes_[slot - 1] == h && view(slot - 1) == key) return {slot - 1, false};
    }
  }
  std::string_view view(uint32_t n) const {
    size_t end = n + 1 < starts_.size() ? starts_[n + 1] : bytes_.size();
    return std::string_view(bytes_).substr(starts_[n], end - starts_[n]);
  }
  size_t size() const { return starts_.size(); }

 private:
  void grow() {
    std::vector<uint32_t> bigger(slots_.size() * 2, 0);
    size_t mask = bigger.size() - 1;
    for (uint32_t n = 0; n < starts_.size(); ++n) {
      size_t i = hashes_[n] & mask;
      while (bigger[i] != 0) i = (i + 1) & mask;
      bigger[i] = n + 1;
    }
    slots_ = std::move(bigger);
  }

  std::vector<uint32_t> slots_;  // 0 empty, else number + 1
  std::vector<size_t> starts_;
  std::vector<uint64_t> hashes_;
  std::string bytes_;
};

}  // namespace glyphbase
