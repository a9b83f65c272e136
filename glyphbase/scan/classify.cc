/*
 * Sorts a font face into one category by trying rules in a fixed order and returning at the first
 * that decides. The family and style are turned into a lower-case text, words split at case
 * changes and tokens split at separators, and each keyword list is matched against one of these
 * forms. Table bytes are read after the stronger name rules. Glyph outlines either correct a hint
 * from the tables or decide near the end, through a VerdictCell that keeps the first answer. Many
 * faces satisfy several rules, so moving a rule changes results.
 */
#include "glyphbase/scan/classify.h"

#include "glyphbase/util/unicode.h"
#include "glyphbase/util/utf8.h"

namespace glyphbase {
namespace {

// Searched for anywhere in the lower-cased text, so they also match inside longer words:
// "Barcode39" contains "barcode".
constexpr std::string_view kSymbolWords[] = {"emoji",   "symbol",   "dingbat", "wingding",
                                             "webding", "ornament", "barcode"};
constexpr std::string_view kIconFontWords[] = {"mdl2", "assets"};
// Compared with whole tokens, which are not split at case changes, so "Acme Mono" matches and
// "Monoline" does not.
constexpr std::string_view kMonospaceTokens[] = {"ocr",      "mono",      "ocra",      "ocrb",
                                                 "freemono", "monospace", "monospaced"};
constexpr std::string_view kTypewriterWords[] = {"courier", "typewriter"};
constexpr std::string_view kBlackletterWords[] = {"fraktur",     "unifraktur", "maguntia",
                                                  "blackletter", "textura",    "schwabacher",
                                                  "gotisch",     "grenze"};
constexpr std::string_view kSansWords[] = {"sans", "grotesk", "grotesque", "gothic"};
constexpr std::string_view kSlabWords[] = {"slab"};
constexpr std::string_view kScriptWords[] = {"script", "handwriting", "handwritten", "brush",
                                             "hand"};
// Joined spellings that stay one word. "saneserif" equals no sans word and has no sans stem at
// either end, so without this list it would fall through to the table bytes and outlines.
constexpr std::string_view kSansCompounds[] = {"sanserif", "saneserif", "sansserif"};
constexpr std::string_view kSansStems[] = {"sans", "grotesk", "gothic"};
constexpr std::string_view kSlabStems[] = {"slab"};
constexpr std::string_view kScriptStems[] = {"script"};
constexpr std::string_view kSerifWords[] = {"serif"};
constexpr std::string_view kIconWords[] = {"icon", "icons"};
constexpr std::string_view kDisplayWords[] = {"display", "titling", "poster"};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Appends the full lower-case mapping of one character (root locale; one to
// three characters).
void append_lower(std::string& out, char32_t c) {
  char32_t lower[3];
  size_t count = lower_case_mapping(c, lower);
  for (size_t i = 0; i < count; ++i) append_utf8(out, lower[i]);
}

// `word` less its trailing ASCII digits.
std::string_view without_digits(std::string_view word) {
  // A word made of digits alone yields an empty view, which equals none of the keywords above.
  size_t end = word.size();
  while (end > 0 && is_ascii_digit(word[end - 1])) --end;
  return word.substr(0, end);
}

bool contains_any(std::string_view text, Keywords keywords) {
  for (std::string_view k : keywords) {
    if (text.find(k) != std::string_view::npos) return true;
  }
  return false;
}

bool any_token_equals(const std::vector<std::string_view>& tokens, Keywords keywords) {
  for (std::string_view t : tokens) {
    if (t.empty()) continue;
    for (std::string_view k : keywords) {
      if (t == k) return true;
    }
  }
  return false;
}

}  // namespace

OutlineVerdict VerdictCell::get() {
  // 255 marks an empty cell, so no verdict may have that value: it would be computed again at each
  // call.
  if (value_ == 255) value_ = compute_();
  return static_cast<OutlineVerdict>(value_);
}

std::string name_text(std::string_view family, std::string_view style) {
  std::string joined;
  joined.reserve(family.size() + 1 + style.size());
  joined.append(family).append(" ").append(style);
  std::string text;
  text.reserve(joined.size());
  // next_code_point moves pos past the character it reads, so the loop has no step of its own.
  for (size_t pos = 0; pos < joined.size();) append_lower(text, next_code_point(joined, pos));
  return text;
}

std::vector<std::string> name_words(std::string_view family, std::string_view style) {
  std::string joined;
  joined.reserve(family.size() + 1 + style.size());
  joined.append(family).append(" ").append(style);
  std::vector<std::string> words;
  std::string word;
  // Taken from the original letters, since lower-casing would erase the boundary. "BrightSans"
  // splits before the S, while "XYZPlexSans" keeps "xyzplex" together because a capital after a
  // capital starts no word.
  bool after_lower_or_digit = false;
  auto end_word = [&] {
    if (!word.empty()) words.push_back(std::move(word));
    // The move above leaves word in an unspecified state; clearing it makes it usable for the next
    // word.
    word.clear();
  };
  for (size_t pos = 0; pos < joined.size();) {
    char32_t c = next_code_point(joined, pos);
    if (!is_alphanumeric(c)) {
      end_word();
      after_lower_or_digit = false;
      continue;
    }
    if (after_lower_or_digit && is_uppercase(c)) end_word();
    // char32_t is unsigned, so a character below '0' wraps to a large number and one comparison
    // checks both ends of the ASCII digit range.
    after_lower_or_digit = is_lowercase(c) || c - '0' < 10;
    append_lower(word, c);
  }
  end_word();
  return words;
}

// The tokens are views into text, so text must outlive them.
std::vector<std::string_view> name_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t start = 0;
  for (size_t pos = 0; pos < text.size();) {
    // The token ends where the separator starts, and the next begins at pos, already past the
    // separator however many bytes it takes.
    size_t here = pos;
    if (!is_alphanumeric(next_code_point(text, pos))) {
      tokens.push_back(text.substr(start, here - start));
      start = pos;
    }
  }
  tokens.push_back(text.substr(start));
  return tokens;
}

bool any_word_equals(const std::vector<std::string>& words, Keywords keywords) {
  for (const std::string& word : words) {
    std::string_view trimmed = without_digits(word);
    for (std::string_view k : keywords) {
      // A trimmed word never ends in a digit, so a keyword such as "mdl2" could not match it and
      // needs the untrimmed word.
      bool digit_keyword = !k.empty() && is_ascii_digit(k.back());
      if ((digit_keyword ? std::string_view(word) : trimmed) == k) return true;
    }
  }
  return false;
}

bool any_word_starts_or_ends_with(const std::vector<std::string>& words, Keywords keywords) {
  for (const std::string& word : words) {
    std::string_view trimmed = without_digits(word);
    for (std::string_view k : keywords) {
      // The length test keeps trailing digits from completing a keyword: "mdl2" trims to 3 bytes
      // and fails against the 4-byte "mdl2". The suffix is sought in the trimmed word, so
      // "plexsans3" ends with "sans".
      if (trimmed.size() >= k.size() && (word.starts_with(k) || trimmed.ends_with(k))) return true;
    }
  }
  return false;
}

bool has_hand_word(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    // Digits are not trimmed here, so "freehand" passes and "freehand2" does not.
    if (word.size() > 4 && word.ends_with("hand") && !word.ends_with("khand") &&
        !word.ends_with("chand")) {
      return true;
    }
  }
  return false;
}

bool starts_with_letter(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    char32_t c = next_code_point(text, pos);
    if (is_white_space(c)) continue;
    return is_alphabetic(c);
  }
  return false;
}

uint8_t resolve_outline_hint(VerdictCell& verdict, uint8_t hint) {
  switch (verdict.get()) {
    case kPlainStems:
      return kSansSerif;
    case kSerifedStems:
      // Serifed stems contradict a sans serif hint but cannot tell serif from slab, so those hints
      // stand.
      return hint == kSansSerif ? uint8_t{kSerif} : hint;
    case kIrregularStems:
      return kUnclassified;
    case kAngularOutlines:
      return kDisplay;
    case kInconclusive:
    case kNotMeasured:
      break;
  }
  return hint;
}

uint8_t classify_face(const ClassifyInput& input, VerdictCell& verdict) {
  const ClassifyExtras& extras = input.extras;
  if (extras.has_cbdt_or_sbix) return kSymbol;

  const std::string text = name_text(input.family, input.style);
  const std::vector<std::string> words = name_words(input.family, input.style);
  if (contains_any(text, kSymbolWords)) return kSymbol;
  if (any_word_equals(words, kIconFontWords)) return kSymbol;
  if (any_token_equals(name_tokens(text), kMonospaceTokens)) return kMonospace;
  if (contains_any(text, kTypewriterWords)) return kMonospace;

  if (input.mono) {
    if (input.scripts == 0) return kSymbol;
    // Decorative or symbol PANOSE and ornamental or symbolic IBM classes
    // often declare fixed pitch without being text monospace faces.
    if (extras.panose_family != 4 && extras.panose_family != 5 && extras.ibm_class != 9 &&
        extras.ibm_class != 12) {
      return kMonospace;
    }
  }

  if (any_word_equals(words, kBlackletterWords)) return kDisplay;
  if (any_word_equals(words, kSansWords)) return kSansSerif;
  if (any_word_equals(words, kSlabWords)) return kSlab;
  if (any_word_equals(words, kScriptWords)) return kScript;
  if (contains_any(text, kSansCompounds)) return kSansSerif;
  // Stems are tried after whole words of every kind, so "Slab Sansita" is slab by its word before
  // "sans" can match as a prefix.
  if (any_word_starts_or_ends_with(words, kSansStems)) return kSansSerif;
  if (any_word_starts_or_ends_with(words, kSlabStems)) return kSlab;
  if (any_word_starts_or_ends_with(words, kScriptStems)) return kScript;

  // These two PANOSE families outrank the IBM class, while families 2 and 5 are read only after it
  // leaves the face undecided.
  if (extras.panose_family == 3) return kScript;
  if (extras.panose_family == 4) return kDisplay;

  switch (extras.ibm_class) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 7:
      return resolve_outline_hint(verdict, kSerif);
    case 5:
      return resolve_outline_hint(verdict, kSlab);
    case 8:
      return resolve_outline_hint(verdict, kSansSerif);
    case 9:
      return kDisplay;
    case 10:
      return kScript;
    case 12:
      return kSymbol;
    default:
      break;
  }

  if (extras.panose_family == 2) {
    // Styles 0, 1 and those above 15 fit neither range and go on to the late name rules.
    if (extras.panose_serif >= 11 && extras.panose_serif <= 15) {
      return resolve_outline_hint(verdict, kSansSerif);
    }
    if (extras.panose_serif >= 2 && extras.panose_serif <= 10) {
      return resolve_outline_hint(verdict, kSerif);
    }
  } else if (extras.panose_family == 5) {
    return kSymbol;
  }

  // Placed after the table rules, so a sans serif IBM class with plain stems overrides the word
  // "serif".
  if (any_word_equals(words, kSerifWords)) return kSerif;
  if (any_word_equals(words, kIconWords)) return kSymbol;
  if (has_hand_word(words)) return kScript;
  // Settles faces without scripts before their outlines would have to be opened.
  if (input.scripts == 0) return kSymbol;

  switch (verdict.get()) {
    case kPlainStems:
      return starts_with_letter(input.family) ? kSansSerif : kUnclassified;
    case kSerifedStems:
      return starts_with_letter(input.family) ? kSerif : kUnclassified;
    case kAngularOutlines:
      return kDisplay;
    case kIrregularStems:
    case kInconclusive:
    case kNotMeasured:
      break;
  }
  // Reached when the outlines decide nothing, so "Acme Display" with plain stems is sans serif,
  // not display.
  return any_word_equals(words, kDisplayWords) ? kDisplay : kUnclassified;
}

uint8_t classify_face(const FaceInfo& info, const ClassifyExtras& extras, const SfntFace& face) {
  ClassifyInput input{info.family, info.style, info.mono, info.scripts, extras};
  // The outlines are opened when a rule first asks for the verdict, so a face settled by name
  // never opens them. The lambda holds face by reference, which is sound because the cell dies
  // with this call.
  VerdictCell verdict([&face] {
    std::unique_ptr<GlyphOutlines> outlines = open_glyph_outlines(face);
    return outlines ? classify_by_outlines(*outlines) : kNotMeasured;
  });
  return classify_face(input, verdict);
}

}  // namespace glyphbase
