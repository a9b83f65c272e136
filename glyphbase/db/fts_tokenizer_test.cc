/*
 * Checks that an exception thrown by a term callback comes back as an error status, and that the
 * same tokenizer can still split text afterwards. Each thrown type is tried for document and query
 * splitting.
 */
#include "glyphbase/db/fts_tokenizer.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace glyphbase {
namespace {

// Splits as a document and collects copies, since the views are handed out only for the length of
// the callback.
std::vector<std::string> terms_of(const FtsTokenizer& tokenizer, std::string_view text) {
  std::vector<std::string> terms;
  Status split = tokenizer.split(text, false, [&](std::string_view term) { terms.emplace_back(term); });
  EXPECT_TRUE(split) << split.message();
  return terms;
}

// A term callback that throws ends the split with its text instead of
// unwinding through SQLite, and the tokenizer goes on working.
TEST(FtsTokenizerTest, AThrowingTermEndsTheSplitWithItsText) {
  // Declared before the tokenizer and so destroyed after it, as the tokenizer must not outlive its
  // connection.
  auto db = Connection::open(":memory:");
  ASSERT_TRUE(db) << db.message();
  auto tokenizer = FtsTokenizer::open(**db);
  ASSERT_TRUE(tokenizer) << tokenizer.message();
  const std::vector<std::string> all = {"noto", "sans", "cafe", "bold"};
  ASSERT_EQ(terms_of(*tokenizer, "Noto Sans Caf\u00e9 Bold"), all);

  struct Case {
    // Throwing an int reaches the branch for exceptions that carry no text.
    std::function<void()> thrower;
    const char* expected;
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("full"); }, "internal error: full"},
      {[] { throw std::bad_alloc(); }, "internal error: std::bad_alloc"},
      {[] { throw 7; }, "internal error: unknown exception"},
  };
  for (bool query : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.expected) + (query ? " (query)" : ""));
      std::vector<std::string> seen;
      Status split = tokenizer->split("Noto Sans Caf\u00e9 Bold", query, [&](std::string_view term) {
        seen.emplace_back(term);
        // Throws after the second term is recorded, so `seen` must end with "sans" and never reach
        // "cafe".
        if (seen.size() == 2) c.thrower();
      });
      EXPECT_EQ(split.message(), c.expected);
      EXPECT_EQ(seen, (std::vector<std::string>{"noto", "sans"}));  // no term after the throw
      EXPECT_EQ(terms_of(*tokenizer, "Noto Sans Caf\u00e9 Bold"), all);
    }
  }
}

}  // namespace
}  // namespace glyphbase
