// The full-text index's own tokenizer: SQLite's unicode61 with the options of
// faces_fts (diacritics removed), so that a text splits here into exactly the
// terms the index holds, or the terms a MATCH phrase asks for.
#pragma once

#include <cstddef>
#include <exception>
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
  // as it cuts them. Errors are the tokenizer's. `term` may throw: SQLite
  // calls it through C, so the exception is caught there and the split ends
  // with "internal error: " and its text; no later term is read.
  template <class Term>
  Status split(std::string_view text, bool query, Term&& term) const {
    struct Context {
      Term* term;
      std::exception_ptr thrown;
    } context{&term, nullptr};
    auto call = [](void* c, int, const char* bytes, int size, int, int) noexcept -> int {
      auto* self = static_cast<Context*>(c);
      try {
        (*self->term)(std::string_view(bytes, static_cast<size_t>(size)));
        return SQLITE_OK;
      } catch (...) {
        self->thrown = std::current_exception();
        return SQLITE_ERROR;
      }
    };
    Status status = run(text, query, &context, call);
    if (context.thrown) return thrown_error(context.thrown);
    return status;
  }

 private:
  // Called by SQLite: may not throw.
  using Callback = int (*)(void*, int, const char*, int, int, int) noexcept;
  FtsTokenizer() = default;
  Status run(std::string_view text, bool query, void* context, Callback callback) const;
  // "internal error: " and the text of what a term callback threw.
  static Status thrown_error(const std::exception_ptr& thrown);

  fts5_tokenizer api_{};
  Fts5Tokenizer* tokenizer_ = nullptr;
};

}  // namespace glyphbase
