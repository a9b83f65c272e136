// The terms of the faces' full-text columns, as the full-text index holds
// them, for matching a search text without it: a prefix longer than the
// index's own prefixes makes SQLite merge the entries of every term that
// begins with it (tens of milliseconds on a large library), while here it
// is a range of a sorted vocabulary.
//
// Faces are named by their position in the order cache. Copies of a face
// hold the same texts, and the faces of a family share most of theirs, so
// each distinct set of texts is kept (and each distinct text split) once.
// Built on one thread, then only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "glyphbase/db/fts_tokenizer.h"
#include "glyphbase/db/interner.h"
#include "glyphbase/util/result.h"

namespace glyphbase {

class TokenIndex {
 public:
  class Builder;

  // The positions, ascending, of the faces that hold for each of `prefixes`
  // a term beginning with it (bytes compared); every face when there are
  // none.
  std::vector<uint32_t> match_all(const std::vector<std::string>& prefixes) const;

  size_t term_count() const { return term_starts_.size() - 1; }
  size_t text_count() const { return text_term_starts_.size() - 1; }
  size_t row_count() const { return row_texts_.size() / kTexts; }
  size_t memory_bytes() const;

  static constexpr size_t kTexts = 6;  // full-text columns per face

 private:
  std::string_view term(size_t t) const {
    return std::string_view(terms_).substr(term_starts_[t], term_starts_[t + 1] - term_starts_[t]);
  }
  // Which texts hold a term beginning with `prefix`.
  std::vector<uint8_t> texts_with_prefix(std::string_view prefix) const;

  // Terms in byte order, one after the other: term t is
  // terms_[term_starts_[t] .. term_starts_[t + 1]).
  std::string terms_;
  std::vector<uint32_t> term_starts_{0};
  // Text n holds the terms text_terms_[text_term_starts_[n] .. [n + 1]).
  std::vector<uint32_t> text_term_starts_{0};
  std::vector<uint32_t> text_terms_;
  // Distinct sets of a face's texts: row r is row_texts_[kTexts * r ..).
  std::vector<uint32_t> row_texts_;
  std::vector<uint32_t> face_rows_;  // per position
};

// Collects the faces' texts in position order.
class TokenIndex::Builder {
 public:
  explicit Builder(FtsTokenizer tokenizer) : tokenizer_(std::move(tokenizer)) {}

  // Adds the face at the next position, with its kTexts texts. Errors are
  // the tokenizer's.
  Status add_face(const std::vector<std::string_view>& texts);

  TokenIndex finish();

 private:
  FtsTokenizer tokenizer_;
  Interner rows_;
  Interner texts_;
  Interner terms_;  // numbered in order of first sight until finish
  std::string key_;
  TokenIndex index_;
};

}  // namespace glyphbase
