/*
 * Turns a family name into the text it is sorted by, from C++ and from SQL. compute_sort_name
 * works on plain bytes for ASCII names and on decoded code points for the rest. Both go through
 * key_of, which first chooses the word where the key starts, then sends the characters from there
 * on through lower-casing and the fold table. The SQL entry lets only valid UTF-8 text into that
 * path.
 */
#include "glyphbase/db/sort_name.h"

#include <vector>

#include "glyphbase/util/unicode.h"
#include "glyphbase/util/utf8.h"

namespace glyphbase {
namespace {

// Replacement texts are slices of this one text.
constexpr std::string_view kFoldTexts = "aaecdegilnooerssstthuyz";

// Offset and length point into kFoldTexts, so texts can overlap: "a" is offset 0, "ae" is offset 1
// with length 2.
struct Fold {
  char32_t cp;
  uint8_t offset;
  uint8_t length;
};

// The text must occur in kFoldTexts. Otherwise find gives npos, which the cast cuts to 255 without
// an error, past the end of the 23 characters.
constexpr Fold fold(char32_t cp, std::string_view text) {
  return Fold{cp, static_cast<uint8_t>(kFoldTexts.find(text)), static_cast<uint8_t>(text.size())};
}

// Sorted by code point.
constexpr Fold kFoldTable[] = {
    fold(0x00DF, "ss"), fold(0x00E0, "a"),  fold(0x00E1, "a"),  fold(0x00E2, "a"),
    fold(0x00E3, "a"),  fold(0x00E4, "a"),  fold(0x00E5, "a"),  fold(0x00E6, "ae"),
    fold(0x00E7, "c"),  fold(0x00E8, "e"),  fold(0x00E9, "e"),  fold(0x00EA, "e"),
    fold(0x00EB, "e"),  fold(0x00EC, "i"),  fold(0x00ED, "i"),  fold(0x00EE, "i"),
    fold(0x00EF, "i"),  fold(0x00F0, "d"),  fold(0x00F1, "n"),  fold(0x00F2, "o"),
    fold(0x00F3, "o"),  fold(0x00F4, "o"),  fold(0x00F5, "o"),  fold(0x00F6, "o"),
    fold(0x00F8, "o"),  fold(0x00F9, "u"),  fold(0x00FA, "u"),  fold(0x00FB, "u"),
    fold(0x00FC, "u"),  fold(0x00FD, "y"),  fold(0x00FE, "th"), fold(0x00FF, "y"),
    fold(0x0101, "a"),  fold(0x0103, "a"),  fold(0x0105, "a"),  fold(0x0107, "c"),
    fold(0x0109, "c"),  fold(0x010B, "c"),  fold(0x010D, "c"),  fold(0x010F, "d"),
    fold(0x0111, "d"),  fold(0x0113, "e"),  fold(0x0115, "e"),  fold(0x0117, "e"),
    fold(0x0119, "e"),  fold(0x011B, "e"),  fold(0x011D, "g"),  fold(0x011F, "g"),
    fold(0x0121, "g"),  fold(0x0123, "g"),  fold(0x0129, "i"),  fold(0x012B, "i"),
    fold(0x012D, "i"),  fold(0x012F, "i"),  fold(0x0131, "i"),  fold(0x013A, "l"),
    fold(0x013C, "l"),  fold(0x013E, "l"),  fold(0x0142, "l"),  fold(0x0144, "n"),
    fold(0x0146, "n"),  fold(0x0148, "n"),  fold(0x014D, "o"),  fold(0x014F, "o"),
    fold(0x0151, "o"),  fold(0x0153, "oe"), fold(0x0155, "r"),  fold(0x0157, "r"),
    fold(0x0159, "r"),  fold(0x015B, "s"),  fold(0x015D, "s"),  fold(0x015F, "s"),
    fold(0x0161, "s"),  fold(0x0163, "t"),  fold(0x0165, "t"),  fold(0x0169, "u"),
    fold(0x016B, "u"),  fold(0x016D, "u"),  fold(0x016F, "u"),  fold(0x0171, "u"),
    fold(0x0173, "u"),  fold(0x0177, "y"),  fold(0x017A, "z"),  fold(0x017C, "z"),
    fold(0x017E, "z"),  fold(0x0219, "s"),  fold(0x021B, "t"),
};
// append_folded tests against the first and last code points of the table, so an entry outside
// 0xDF..0x21B needs that test widened as well as this count.
static_assert(std::size(kFoldTable) == 87);


bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Expects a lower-case code point, as the table lists no capitals. The search finds the first
// entry not below c: for U+00F7 that is U+00F8, the two differ, and the character is kept.
void append_folded(std::string& out, char32_t c) {
  if (c >= 0xDF && c <= 0x21B) {
    size_t lo = 0, hi = std::size(kFoldTable);
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (kFoldTable[mid].cp < c) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    if (lo < std::size(kFoldTable) && kFoldTable[lo].cp == c) {
      out.append(kFoldTexts.substr(kFoldTable[lo].offset, kFoldTable[lo].length));
      return;
    }
  }
  append_utf8(out, c);
}

// Full lower-case mapping in the root locale, then the fold table.
void append_key_char(std::string& out, char32_t c) {
  if (c < 0xC0) {
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    } else {
      append_utf8(out, c);  // U+0080..U+00BF stay as they are
    }
    return;
  }
  // One character can become several: U+0130 gives i and U+0307, and each is folded on its own.
  char32_t lower[3];
  size_t count = lower_case_mapping(c, lower);
  for (size_t i = 0; i < count; ++i) append_folded(out, lower[i]);
}

// The algorithm on a sequence of code points; Chars is std::string_view for
// pure-ASCII names (no decoding) or std::u32string.
template <class Chars>
std::string key_of(const Chars& name) {
  // Words: [begin, end) ranges between runs of white space.
  std::vector<std::pair<size_t, size_t>> words;
  for (size_t i = 0; i < name.size();) {
    while (i < name.size() && is_white_space(static_cast<char32_t>(name[i]))) ++i;
    size_t start = i;
    while (i < name.size() && !is_white_space(static_cast<char32_t>(name[i]))) ++i;
    if (i > start) words.emplace_back(start, i);
  }

  // The base, as pieces of the name joined by single spaces.
  std::vector<std::pair<size_t, size_t>> base;
  // Stops at the first word that can start the key: one that starts with a letter, or has no digit
  // after its first letter. "3D" gives "D", "1a2" is passed over, and "A2Z" is kept whole.
  for (size_t w = 0; w < words.size() && base.empty(); ++w) {
    auto [begin, end] = words[w];
    size_t first_letter = begin;
    while (first_letter < end && !is_alphabetic(static_cast<char32_t>(name[first_letter]))) ++first_letter;
    if (first_letter == end) continue;  // no letter
    if (first_letter != begin) {
      bool digit_after = false;
      for (size_t i = first_letter; i < end && !digit_after; ++i) digit_after = is_digit(static_cast<char32_t>(name[i]));
      if (digit_after) continue;
    }
    base.emplace_back(first_letter, end);
    for (size_t rest = w + 1; rest < words.size(); ++rest) base.push_back(words[rest]);
  }
  // No word qualified, so the whole name is one piece and the loop below drops what comes before
  // its first letter. "9a9 9" gives "a9 9", and "123" gives an empty key.
  if (base.empty()) base.emplace_back(0, name.size());

  std::string key;
  key.reserve(name.size() + 4);
  bool leading = true;
  for (size_t piece = 0; piece < base.size(); ++piece) {
    if (piece > 0 && !leading) append_key_char(key, U' ');
    for (size_t i = base[piece].first; i < base[piece].second; ++i) {
      char32_t c = static_cast<char32_t>(name[i]);
      if (leading) {
        if (!is_alphabetic(c)) continue;
        leading = false;
      }
      append_key_char(key, c);
    }
  }
  return key;
}

}  // namespace

// The byte path is only for ASCII: key_of casts each char to char32_t, and a byte from 0x80 up
// would be a wrong code point there.
std::string compute_sort_name(std::string_view name) {
  bool ascii = true;
  for (unsigned char c : name) ascii &= c < 0x80;
  if (ascii) return key_of(name);
  std::u32string decoded;
  decoded.reserve(name.size());
  for (size_t pos = 0; pos < name.size();) decoded.push_back(next_code_point(name, pos));
  return key_of(decoded);
}

void call_sort_name(sqlite3_context* context, int argc, sqlite3_value** argv) noexcept {
  // SQLite's C code is below this frame: nothing may be thrown through it.
  try {
    // The type is tested first because sqlite3_value_text would turn 42 into the text "42".
    if (argc == 1 && sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
      // The text is fetched before its byte count, because fetching can convert the value and the
      // count must be that of the result.
      const char* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
      std::string_view view(text ? text : "", static_cast<size_t>(sqlite3_value_bytes(argv[0])));
      if (is_valid_utf8(view)) {
        std::string key = compute_sort_name(view);
        sqlite3_result_text64(context, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        return;
      }
    }
    sqlite3_result_text(context, "", 0, SQLITE_STATIC);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(context);
  } catch (...) {
    sqlite3_result_error(context, "sort_name failed", -1);
  }
}

// SQLite keeps functions per connection, so each connection whose SQL calls sort_name needs this.
// The deterministic flag is what lets SQLite accept the function in an index expression.
Status register_sort_name(Connection& db) {
  int rc = sqlite3_create_function_v2(db.handle(), "sort_name", 1,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                      call_sort_name, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Error{db.last_error()};
  return Status::ok();
}

}  // namespace glyphbase
