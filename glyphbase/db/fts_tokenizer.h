// The full-text index's own tokenizer: SQLite's unicode61 with the options of
// faces_fts (diacritics removed), so that a text splits here into exactly the
// terms the index holds, or the terms a MATCH phrase asks for.
#pragma once

#include <cstddef>
#include <string_view>

#include "glyphbase/db/sqlite.h"
#include "glyphbase/util/result.h"

namespace glyphbase {

class FtsTokenizer {
 public:
  // The tokenizer of the full-text module of `db`; it must not outlive `db`.
  // Errors are SQLite's.
  static Result<FtsTokenizer> open(Connection& db);

  FtsTokenizer(FtsTokenizer&& other) noexcept;
  FtsTokenizer& operator=(FtsTokenizer&& other) noexcept;
  FtsTokenizer(const FtsTokenizer&) = delete;
  FtsTokenizer& operator=(const FtsTokenizer&) = delete;
  ~FtsTokenizer();

  // Calls `term(std::string_view)` for each term of `text`, in order: as a
  // document is indexed, or (`query`) as the quoted phrase of a prefix term
  // in a MATCH expression is read. Terms longer than the index keeps are cut
  // as it cuts them. Errors are the tokenizer's.
  template <class Term>
  Status split(std::string_view text, bool query, Term&& term) const {
    auto call = [](void* context, int, const char* bytes, int size, int, int) -> int {
      (*static_cast<Term*>(context))(std::string_view(bytes, static_cast<size_t>(size)));
      return SQLITE_OK;
    };
    return run(text, query, &term, call);
  }

 private:
  using Callback = int (*)(void*, int, const char*, int, int, int);
  FtsTokenizer() = default;
  Status run(std::string_view text, bool query, void* context, Callback callback) const;

  fts5_tokenizer api_{};
  Fts5Tokenizer* tokenizer_ = nullptr;
};

}  // namespace glyphbase
