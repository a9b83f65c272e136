/*
 * Borrows the unicode61 tokenizer from SQLite's own full-text module and runs it directly on a
 * text. Opening fetches the module's interface through a SQL call, then creates a tokenizer that
 * the object owns and deletes when destroyed. Terms travel from SQLite through a callback that
 * shortens overlong ones before passing them to the caller's callback.
 */
#include "glyphbase/db/fts_tokenizer.h"

#include <climits>
#include <string>
#include <utility>

namespace glyphbase {
namespace {

// The tokenizer and options of faces_fts.
constexpr const char* kTokenizer = "unicode61";
// Name and value alternate, and the count of 2 given to xCreate is the number of strings, not of
// pairs.
const char* const kOptions[] = {"remove_diacritics", "2"};

// The longest term the index stores and a query asks for; longer ones are cut.
constexpr int kLongestTerm = 32768;

}  // namespace

Result<FtsTokenizer> FtsTokenizer::open(Connection& db) {
  fts5_api* api = nullptr;
  auto stmt = db.prepare_cached("SELECT fts5(?1)");
  if (!stmt) return stmt.error();
  // fts5(?1) writes the interface's address into `api` through this pointer. The type tag must be
  // spelled exactly so, or SQLite hands the function a null and `api` stays null.
  if (sqlite3_bind_pointer(stmt->handle(), 1, &api, "fts5_api_ptr", nullptr) != SQLITE_OK) {
    return Error{db.last_error()};
  }
  if (Status s = stmt->run(); !s) return s.error();
  if (api == nullptr || api->iVersion < 2) return Error{"no full-text module"};
  void* user_data = nullptr;
  FtsTokenizer out;
  if (api->xFindTokenizer(api, kTokenizer, &user_data, &out.api_) != SQLITE_OK) {
    return Error{"no unicode61 tokenizer"};
  }
  if (out.api_.xCreate(user_data, const_cast<const char**>(kOptions), 2, &out.tokenizer_) !=
      SQLITE_OK) {
    // Keeps the destructor of `out` from deleting a tokenizer that was not created.
    out.tokenizer_ = nullptr;
    return Error{"the unicode61 tokenizer refused its options"};
  }
  return out;
}

// The source is left with a null tokenizer, so only one of the two objects deletes it.
FtsTokenizer::FtsTokenizer(FtsTokenizer&& other) noexcept
    : api_(other.api_), tokenizer_(std::exchange(other.tokenizer_, nullptr)) {}

FtsTokenizer& FtsTokenizer::operator=(FtsTokenizer&& other) noexcept {
  if (this != &other) {
    if (tokenizer_) api_.xDelete(tokenizer_);
    api_ = other.api_;
    tokenizer_ = std::exchange(other.tokenizer_, nullptr);
  }
  return *this;
}

FtsTokenizer::~FtsTokenizer() {
  if (tokenizer_) api_.xDelete(tokenizer_);
}

Status FtsTokenizer::run(std::string_view text, bool query, void* context,
                         Callback callback) const {
  // The tokenizer takes the length as an int, so a longer text would be passed with a wrong size.
  if (text.size() > static_cast<size_t>(INT_MAX)) return Error{"string or blob too big"};
  struct Cut {
    void* context;
    Callback callback;
  } cut{context, callback};
  auto cut_term = [](void* c, int flags, const char* bytes, int size, int start,
                     int end) noexcept -> int {
    auto* self = static_cast<Cut*>(c);
    return self->callback(self->context, flags, bytes, size > kLongestTerm ? kLongestTerm : size,
                          start, end);
  };
  // The prefix flag goes only with a query; document text is split as for indexing.
  const int flags = query ? FTS5_TOKENIZE_QUERY | FTS5_TOKENIZE_PREFIX : FTS5_TOKENIZE_DOCUMENT;
  // SQLite reads the text as C text in places; an empty one gets a valid pointer.
  const char* bytes = text.empty() ? "" : text.data();
  int rc = api_.xTokenize(tokenizer_, &cut, flags, bytes, static_cast<int>(text.size()), cut_term);
  if (rc != SQLITE_OK) return Error{sqlite3_errstr(rc)};
  return Status::ok();
}

// Rethrowing is the way to learn the type held by an exception_ptr; what is not a std::exception
// has no text to report.
Status FtsTokenizer::thrown_error(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    return Error{std::string("internal error: ") + e.what()};
  } catch (...) {
    return Error{"internal error: unknown exception"};
  }
}

}  // namespace glyphbase
