/*
 * Builds an in-memory index of the faces' full-text terms and answers prefix searches from it. The
 * builder numbers equal rows, texts and terms once, and finish() then renumbers the terms in byte
 * order, which turns a prefix into one range of term numbers. A search marks the texts with a term
 * in that range, then the rows holding such a text, and last lists the face positions of the rows
 * left.
 */
#include "glyphbase/db/token_index.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace glyphbase {

Status TokenIndex::Builder::add_face(const std::vector<std::string_view>& texts) {
  if (texts.size() != kTexts) return Error{"a face needs one text per full-text column"};
  // The row's key: each text behind its length.
  key_.clear();
  // The lengths keep different splits apart: without them ("ab", "c") and ("a", "bc") would give
  // the same key.
  for (std::string_view text : texts) {
    uint64_t size = text.size();
    key_.append(reinterpret_cast<const char*>(&size), sizeof size).append(text);
  }
  auto [row, new_row] = rows_.intern(key_);
  index_.face_rows_.push_back(row);
  if (!new_row) return Status::ok();
  for (std::string_view text : texts) {
    auto [n, new_text] = texts_.intern(text);
    index_.row_texts_.push_back(n);
    if (!new_text) continue;
    Status split = tokenizer_.split(text, false, [&](std::string_view term) {
      index_.text_terms_.push_back(terms_.intern(term).first);
    });
    if (!split) return split;
    // The end of this text is the start of the next, so a text without terms gets an empty range.
    index_.text_term_starts_.push_back(static_cast<uint32_t>(index_.text_terms_.size()));
  }
  return Status::ok();
}

// Call it once, after the last face, as it moves the index out. With noto, sans, bold numbered 0,
// 1, 2 by first sight, order is {2, 0, 1} and rank {1, 2, 0}.
TokenIndex TokenIndex::Builder::finish() {
  std::vector<uint32_t> order(terms_.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return terms_.view(a) < terms_.view(b); });
  std::vector<uint32_t> rank(order.size());
  for (uint32_t r = 0; r < order.size(); ++r) {
    rank[order[r]] = r;
    index_.terms_.append(terms_.view(order[r]));
    index_.term_starts_.push_back(static_cast<uint32_t>(index_.terms_.size()));
  }
  for (uint32_t& t : index_.text_terms_) t = rank[t];
  return std::move(index_);
}

std::vector<uint8_t> TokenIndex::texts_with_prefix(std::string_view prefix) const {
  // The terms beginning with `prefix` are the range [lo, hi) of the vocabulary.
  size_t lo = 0, hi = term_count();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (term(mid) < prefix) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // In byte order the matching terms follow each other from lo: in bold, noto, notosans, sans the
  // prefix "noto" gives [1, 3).
  hi = lo;
  while (hi < term_count() && term(hi).substr(0, prefix.size()) == prefix) ++hi;
  std::vector<uint8_t> holds(text_count(), 0);
  if (lo == hi) return holds;
  for (size_t n = 0; n < holds.size(); ++n) {
    for (uint32_t i = text_term_starts_[n]; i < text_term_starts_[n + 1]; ++i) {
      if (text_terms_[i] >= lo && text_terms_[i] < hi) {
        holds[n] = 1;
        break;
      }
    }
  }
  return holds;
}

std::vector<uint32_t> TokenIndex::match_all(const std::vector<std::string>& prefixes) const {
  std::vector<uint8_t> row_matches(row_count(), 1);
  for (const std::string& prefix : prefixes) {
    std::vector<uint8_t> holds = texts_with_prefix(prefix);
    for (size_t r = 0; r < row_matches.size(); ++r) {
      if (!row_matches[r]) continue;
      const uint32_t* texts = &row_texts_[kTexts * r];
      bool any = false;
      // Each prefix may be met by a different text of the row.
      for (size_t c = 0; c < kTexts && !any; ++c) any = holds[texts[c]] != 0;
      row_matches[r] = any ? 1 : 0;
    }
  }
  std::vector<uint32_t> out;
  for (size_t p = 0; p < face_rows_.size(); ++p) {
    if (row_matches[face_rows_[p]]) out.push_back(static_cast<uint32_t>(p));
  }
  return out;
}

size_t TokenIndex::memory_bytes() const {
  return terms_.capacity() +
         sizeof(uint32_t) * (term_starts_.capacity() + text_term_starts_.capacity() +
                             text_terms_.capacity() + row_texts_.capacity() +
                             face_rows_.capacity());
}

}  // namespace glyphbase
