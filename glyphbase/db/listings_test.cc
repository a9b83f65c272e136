/*
 * Checks the three list queries, cached and by SQL alone, against a second implementation in plain
 * C++. The fixture writes faces through its own connection and mirrors them in the deque library_;
 * the model functions then filter, group, score and sort that deque, and the results must equal
 * what the queries return. Random filters drive most of the comparison, while smaller tests use
 * fixed expected names. A change made by a direct SQL statement has to be repeated in library_
 * before the model is consulted again, or the two sides drift apart.
 */
#include "glyphbase/db/listings.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "glyphbase/db/background_reader.h"
#include "glyphbase/db/library.h"
#include "glyphbase/db/list_cache.h"
#include "glyphbase/db/sort_name.h"
#include "glyphbase/util/utf8.h"
#include "tests/support/library_builder.h"
#include "tests/support/temp_dir.h"

namespace glyphbase {
namespace {

// ---------------------------------------------------------------------------
// A model of the library and of the listings, written from their description
// (conditions, orders, groups, representative faces) with plain C++.

struct ModelFace {
  // Set from the row id that add_face returns. It is the last term of the face order and breaks
  // ties between equal scores, so it has to be the stored id and not a position in the deque.
  int64_t id = 0;
  int64_t folder = 0;
  std::string path;
  FaceInfo info;
  // These flags live in columns of faces, outside FaceInfo. set_flag keeps favorite and active
  // equal to the database; dup is copied from the database by mark_duplicates.
  bool favorite = false, active = false, dup = false;
  int64_t added_at = 0;
  std::set<int64_t> collections;
};

// Folds A to Z and leaves other bytes alone, which is what "ignoring ASCII case" means for
// families. "GARAMOND" and "garamond" become one group, while a name starting with an accented
// capital keeps that capital and stays apart from its unaccented spelling.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// Decides where words begin and end, both in search texts and in the indexed columns. ASCII goes
// to isalnum, other characters to Unicode properties. The range check comes first because isalnum
// is defined only for values that fit an unsigned char.
bool is_token_char(char32_t c) {
  if (c < 0x80) return std::isalnum(static_cast<int>(c)) != 0;
  // The alphabetic property does not cover digits, so the three number categories are tested
  // separately.
  int8_t type = u_charType(static_cast<UChar32>(c));
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
         type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Words of a text, lower-cased with the accents of the fixture's letters
// removed, as the full-text index folds them.
std::vector<std::string> words(std::string_view text) {
  // A word is closed at each separator, and runs of separators add nothing, so "50% Off" gives
  // "50" and "off" and "-" gives an empty list.
  std::vector<std::string> out;
  std::string word;
  for (size_t pos = 0; pos < text.size();) {
    // The loop header has no step: next_code_point moves pos past the character it reads.
    char32_t c = next_code_point(text, pos);
    if (!is_token_char(c)) {
      if (!word.empty()) out.push_back(std::move(word));
      // The string may have just been moved from, which leaves its content unspecified; clearing
      // it gives the next word a known start.
      word.clear();
      continue;
    }
    // Folding to a plain 'e' happens before the ASCII test below, so the letter takes the
    // lower-casing branch. Both spellings of Ebene in the fixture become "ebene" and are found by
    // the same search. Another accented letter added to the fixture would need its own entry here.
    if (c == U'\u00e9' || c == U'\u00e8' || c == U'\u00c9') c = 'e';
    if (c < 0x80) {
      word += static_cast<char>(std::tolower(static_cast<int>(c)));
    } else {
      append_utf8(word, c);
    }
  }
  // A text that ends inside a word has no separator after it to close that word.
  if (!word.empty()) out.push_back(word);
  return out;
}

// Bit positions in FaceInfo::scripts for the keys random_filter draws. Lookup is by exact
// spelling, so "Latin" and "bogus" are absent on purpose and stand for unknown keys.
const std::map<std::string, int> kScriptBits = {
    {"latin", 0}, {"latin-ext", 1}, {"greek", 3}, {"cyrillic", 4}, {"arabic", 13}};

// All conditions must hold, and an unset one passes every face. The search text is the costly
// part: each term must begin some word, but different terms may be found in different columns and
// in any order.
bool matches(const ModelFace& f, const Filter& q) {
  std::vector<std::string> terms = words(q.text);
  // A text without a single token, such as "-" or a lone quote, sets no condition here, though
  // relevance may still rank by it.
  if (!terms.empty()) {
    std::vector<std::string> indexed;
    for (const std::string* col : {&f.info.family, &f.info.style, &f.info.full_name,
                                   &f.info.postscript, &f.info.designer, &f.info.foundry}) {
      for (std::string& w : words(*col)) indexed.push_back(std::move(w));
    }
    for (const std::string& term : terms) {
      // rfind with start 0 can match only at the beginning, so this is a prefix test: "gar" finds
      // "garamond" but not "agar".
      bool found = std::any_of(indexed.begin(), indexed.end(),
                               [&](const std::string& w) { return w.rfind(term, 0) == 0; });
      if (!found) return false;
    }
  }
  if (!q.categories.empty() &&
      std::find(q.categories.begin(), q.categories.end(), f.info.category) == q.categories.end()) {
    return false;
  }
  // The face must have all requested bits. Latin and greek give 1 | 8 = 9: scripts 27 passes
  // because 27 & 9 = 9, scripts 3 fails because 3 & 9 = 1. Unknown keys add no bit, so a list
  // holding nothing else leaves the mask 0 and excludes no face.
  uint64_t mask = 0;
  for (const std::string& key : q.scripts) {
    auto it = kScriptBits.find(key);
    if (it != kScriptBits.end()) mask |= uint64_t{1} << it->second;
  }
  if ((f.info.scripts & mask) != mask) return false;
  // Both ends of a range are included. A minimum above the maximum is not swapped or rejected; it
  // simply matches nothing.
  if (q.weight_min && f.info.weight < *q.weight_min) return false;
  if (q.weight_max && f.info.weight > *q.weight_max) return false;
  if (q.width_min && f.info.width < *q.width_min) return false;
  if (q.width_max && f.info.width > *q.width_max) return false;
  if (q.min_glyphs && f.info.glyphs < *q.min_glyphs) return false;
  if (q.italic && f.info.italic != *q.italic) return false;
  if (q.variable && f.info.variable != *q.variable) return false;
  if (q.color && f.info.color != *q.color) return false;
  if (q.favorite && f.favorite != *q.favorite) return false;
  if (q.active && f.active != *q.active) return false;
  if (q.collection_id && !f.collections.count(*q.collection_id)) return false;
  if (q.folder_id && f.folder != *q.folder_id) return false;
  // False means "no condition", not "faces without a copy", unlike the optional flags above, where
  // a stored false is a condition of its own.
  if (q.duplicates && !f.dup) return false;
  if (q.added_since && f.added_at < *q.added_since) return false;
  return true;
}

// A name that is not valid UTF-8 gets the empty key and so sorts after the named families. The key
// comes from compute_sort_name itself, so the model tests how keys order the lists, not how a key
// is computed.
std::string sort_key(const std::string& family) {
  return is_valid_utf8(family) ? compute_sort_name(family) : std::string();
}

std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\n");
  // Text made of white space alone becomes empty, which turns ranking off. Without this return,
  // substr would be called with npos and throw.
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t\n");
  return std::string(s.substr(b, e - b + 1));
}

// 0 named like the trimmed text, 1 named beginning with it, 2 otherwise;
// always 0 when no relevance applies.
int relevance(const std::string& family, const Filter& q) {
  // Ranking uses the trimmed raw text, not its tokens. For "gar", the family "GAR" gets 0,
  // "Garamond" 1 and "Bodoni" 2; for a text with a leading quote the quote counts as part of the
  // name looked for.
  std::string t = trim(q.text);
  if (q.sort != SortKey::kName || t.empty()) return 0;
  if (lower(family) == lower(t)) return 0;
  return lower(family).rfind(lower(t), 0) == 0 ? 1 : 2;
}

// Compares two faces in list order: true when a comes first.
bool face_before(const ModelFace& a, const ModelFace& b, const Filter& q) {
  // Compared before the direction is looked at, so exact names stay in front of prefix matches in
  // descending lists too.
  int ra = relevance(a.info.family, q), rb = relevance(b.info.family, q);
  if (ra != rb) return ra < rb;
  // Descending swaps the operands instead of negating the result. Equal values then give false
  // both ways, which std::sort requires of its comparison.
  auto dir = [&](auto x, auto y) { return q.descending ? y < x : x < y; };
  std::string fa = lower(a.info.family), fb = lower(b.info.family);
  switch (q.sort) {
    case SortKey::kName:
    case SortKey::kStyles: {
      std::string ka = sort_key(a.info.family), kb = sort_key(b.info.family);
      // Exactly one key is empty here, and the face with a key comes first. Returning without dir
      // keeps unnamed families last in both directions.
      if (ka.empty() != kb.empty()) return kb.empty();
      if (ka != kb) return dir(ka, kb);
      if (fa != fb) return dir(fa, fb);
      // From here on the terms inside a family are ascending whatever the direction, so a
      // descending list reverses the families but not the styles within them.
      if (a.info.italic != b.info.italic) return a.info.italic < b.info.italic;
      if (a.info.width != b.info.width) return a.info.width < b.info.width;
      if (a.info.weight != b.info.weight) return a.info.weight < b.info.weight;
      if (a.info.style != b.info.style) return a.info.style < b.info.style;
      break;
    }
    case SortKey::kAdded:
      // The direction applies to the sorted column alone; the family that breaks ties stays
      // ascending. The glyphs and weight cases follow the same pattern.
      if (a.added_at != b.added_at) return dir(a.added_at, b.added_at);
      if (fa != fb) return fa < fb;
      break;
    case SortKey::kGlyphs:
      if (a.info.glyphs != b.info.glyphs) return dir(a.info.glyphs, b.info.glyphs);
      if (fa != fb) return fa < fb;
      break;
    case SortKey::kWeight:
      if (a.info.weight != b.info.weight) return dir(a.info.weight, b.info.weight);
      if (fa != fb) return fa < fb;
      break;
  }
  // Ids are unique, so no two faces compare equal and the unstable std::sort has just one possible
  // result. The tests compare whole id lists and depend on that.
  return a.id < b.id;
}

// Lower is better. The steps are far enough apart for ordinary values that an earlier criterion
// outweighs the later ones: an italic of weight 700, width 3 and index 1 scores 1,000,000 + 30,000
// + 20 + 1 = 1,030,021.
int64_t score(const ModelFace& f) {
  // Matches the original spelling, since the capital E after a lower-case letter is the signal:
  // "AlphaExp" and "AlphaEp-Alt" match, "AlphaExport" does not, because only the end or a hyphen
  // may follow. It is static so the pattern is compiled once.
  static const std::regex marks(".*[a-z](Exp|Ep)(-.*)?");
  std::string style = lower(f.info.style), ps = lower(f.info.postscript);
  bool marked = std::regex_match(f.info.postscript, marks);
  // Looked for anywhere in the lower-cased style or PostScript name, so the fixture's style
  // "Ligatures" is marked through "ligature".
  for (const char* word : {"expert", "ligature", "phonetic"}) {
    marked |= style.find(word) != std::string::npos || ps.find(word) != std::string::npos;
  }
  // The distances count equally on both sides: weights 300 and 500 each add 10,000, widths 3 and 7
  // each add 20.
  return (marked ? 100000000 : 0) + (f.info.italic ? 1000000 : 0) +
         std::abs(f.info.weight - 400) * 100 + std::abs(f.info.width - 5) * 10 + f.info.face_index;
}

// One expected family row, computed from the matching faces alone. The pointers lead into the
// deque given to model_families, so that deque must outlive the result.
struct ModelFamily {
  std::vector<const ModelFace*> faces;  // matching faces, by id
  const ModelFace* rep = nullptr;
  int64_t styles = 0, active = 0, favorite = 0, max_added = 0, max_glyphs = 0, min_weight = 0;
};

std::vector<ModelFamily> model_families(const std::deque<ModelFace>& library, const Filter& q) {
  // Keyed by the folded name, which brings "Alpha", "ALPHA" and "alpha" into one family.
  std::map<std::string, ModelFamily> groups;
  for (const ModelFace& f : library) {
    // A group comes into being with its first matching face, so no family in the result is empty.
    // The library is walked in the order faces were added.
    if (matches(f, q)) groups[lower(f.info.family)].faces.push_back(&f);
  }
  std::vector<ModelFamily> out;
  for (auto& [key, g] : groups) {
    std::set<std::string> styles;
    // Start values that any real face replaces. They never reach the result because each group
    // holds at least one face.
    g.max_added = INT64_MIN, g.max_glyphs = INT64_MIN, g.min_weight = INT64_MAX;
    for (const ModelFace* f : g.faces) {
      // The id is compared explicitly, so the choice among equal scores does not depend on the
      // order in which faces are visited.
      if (!g.rep || score(*f) < score(*g.rep) ||
          (score(*f) == score(*g.rep) && f->id < g.rep->id)) {
        g.rep = f;
      }
      // Faces agreeing in these four fields count as one style, so copies in other folders do not
      // raise the number. Two copies of a Regular and one Italic make 2 styles, although the group
      // has three faces.
      styles.insert(f->info.postscript + "|" + f->info.style + "|" +
                    std::to_string(f->info.weight) + "|" + (f->info.italic ? "1" : "0"));
      g.active += f->active;
      g.favorite += f->favorite;
      g.max_added = std::max(g.max_added, f->added_at);
      g.max_glyphs = std::max<int64_t>(g.max_glyphs, f->info.glyphs);
      g.min_weight = std::min<int64_t>(g.min_weight, f->info.weight);
    }
    g.styles = static_cast<int64_t>(styles.size());
    out.push_back(std::move(g));
  }
  // The representative's name stands for the group. Folded names differ between groups and are the
  // last term of every sort, so no two families tie and no id is needed here.
  std::sort(out.begin(), out.end(), [&](const ModelFamily& a, const ModelFamily& b) {
    const std::string& na = a.rep->info.family;
    const std::string& nb = b.rep->info.family;
    int ra = relevance(na, q), rb = relevance(nb, q);
    if (ra != rb) return ra < rb;
    auto dir = [&](auto x, auto y) { return q.descending ? y < x : x < y; };
    // The value follows the filter's direction, and equal values fall back to the name, always
    // ascending.
    auto then_name = [&](auto x, auto y) { return x != y ? dir(x, y) : lower(na) < lower(nb); };
    switch (q.sort) {
      case SortKey::kName: {
        std::string ka = sort_key(na), kb = sort_key(nb);
        if (ka.empty() != kb.empty()) return kb.empty();
        if (ka != kb) return dir(ka, kb);
        // In the name order the folded name follows the direction as well, unlike in then_name.
        return dir(lower(na), lower(nb));
      }
      case SortKey::kAdded: return then_name(a.max_added, b.max_added);
      case SortKey::kStyles: return then_name(a.styles, b.styles);
      case SortKey::kGlyphs: return then_name(a.max_glyphs, b.max_glyphs);
      case SortKey::kWeight: return then_name(a.min_weight, b.min_weight);
    }
    return false;
  });
  return out;
}

// Turns an offset and a limit into a half-open range inside n rows. For n = 4, offset 10 gives {4,
// 4}, an empty page, and offset -5 with limit 2 gives {0, 2}. A negative limit runs to the end.
std::pair<size_t, size_t> page_range(size_t n, int64_t offset, int64_t limit) {
  size_t begin = offset < 0 ? 0 : std::min<size_t>(static_cast<size_t>(offset), n);
  size_t end = limit < 0 ? n : std::min<size_t>(n, begin + static_cast<size_t>(limit));
  return {begin, end};
}

// ---------------------------------------------------------------------------
// The fixture: a few hundred faces with many ties, case variants of family
// names, names whose sort key is empty, copies, marked faces, collections.

class ListingsTest : public ::testing::Test {
 protected:
  void SetUp() override { db_ = open(); }

  // Each call opens a further connection to the same library file, which is how the tests play a
  // second writer. It returns a value, so it reports failure with EXPECT and a null pointer;
  // ASSERT needs a void function.
  std::unique_ptr<Connection> open() {
    auto opened = open_library_db(dir_.path() + "/library.db");
    EXPECT_TRUE(opened) << opened.message();
    return opened ? std::move(*opened) : nullptr;
  }

  // Adds one face in a file of its own and records it. `face_hash`: the
  // fingerprint of an identical copy; `file_hash`: the hash of the new file.
  ModelFace& add(int64_t folder, FaceInfo info, int64_t added_at,
                 std::optional<uint64_t> file_hash = std::nullopt,
                 std::optional<int64_t> face_hash = std::nullopt) {
    ModelFace f;
    f.folder = folder;
    // The number of faces so far makes each path distinct, which gives every face a file of its
    // own.
    f.path = "/lib/" + std::to_string(folder) + "/" + std::to_string(library_.size()) + ".ttf";
    StoredFile file;
    file.hash = file_hash;
    // The file row comes first because the face row refers to its id.
    int64_t file_id = add_file(*db_, folder, f.path, file);
    f.info = std::move(info);
    f.added_at = added_at;
    StoredFace stored;
    stored.info = f.info;
    stored.added_at = added_at;
    stored.hash = face_hash;
    f.id = add_face(*db_, file_id, stored);
    // Recorded only after add_face has supplied the id. Callers keep the returned reference while
    // they add more faces.
    library_.push_back(std::move(f));
    return library_.back();
  }

  // Changes the model field and the database column together. The caller must name the column that
  // belongs to the field; the name is pasted into the statement, so it has to be a literal column
  // of faces.
  void set_flag(ModelFace& f, const char* column, bool& field, bool value) {
    field = value;
    ASSERT_TRUE(db_->exec(std::string("UPDATE faces SET ") + column + " = " + (value ? "1" : "0") +
                          " WHERE id = " + std::to_string(f.id)));
  }

  // The seed decides the whole library. Every draw moves the generator on, so adding, removing or
  // reordering one changes all faces after it.
  void build_random_library(uint32_t seed, int count) {
    std::mt19937 rng(seed);
    // Returns a copy, not a reference, so the temporary vectors passed below may be gone once the
    // call ends. The list must not be empty.
    auto pick = [&](auto const& items) { return items[rng() % items.size()]; };
    // clang-format off
    const std::vector<std::string> families = {
        "Alpha", "ALPHA", "alpha", "Alpha Sans", "Gara", "Garamond", "Garamond Pro", "garamond",
        "Garamond Premier", "Bodoni", "bodoni moda", "123", "---", "01 Digit", "2 Sans",
        "\u00c9b\u00e8ne", "Ebene", "Zeta", "Beta", "Beta Mono", "Delta Serif", "Epsilon",
        "Iota Display", "Kappa", "Nu Grotesk", "Pi Script", "Omega", "50% Off", "Under_Score",
        "Back\\Slash", "Sigma", "Tau"};
    // clang-format on
    const std::vector<std::pair<std::string, int>> styles = {
        {"Regular", 400}, {"Bold", 700},  {"Italic", 400},    {"Bold Italic", 700}, {"Light", 300},
        {"Expert", 400},  {"Black", 900}, {"Condensed", 400}, {"Ligatures", 400}};
    // Folders and collections are addressed as 1 to 3 from here on, which relies on these being
    // the first rows of an empty library.
    for (int folder = 1; folder <= 3; ++folder) add_folder(*db_, "/lib/" + std::to_string(folder));
    for (int c = 1; c <= 3; ++c) add_collection(*db_, "C" + std::to_string(c));
    // Few distinct values on purpose: hundreds of faces share four times and five glyph counts, so
    // the tie-breaking terms decide much of each order.
    const std::vector<int64_t> added = {1000, 2000, 3000, 4000};
    const std::vector<uint16_t> glyph_counts = {100, 200, 300, 500, 65535};
    // Built from the bits in kScriptBits: 1 | 8 is latin with greek and 1 << 13 is arabic alone.
    // The 0 fails any filter that names a known script.
    const std::vector<uint64_t> script_sets = {0, 1, 3, 1 | 8, 1 | 16, 1 | 2 | 8 | 16, 1 << 13};
    while (static_cast<int>(library_.size()) < count) {
      FaceInfo info;
      int64_t folder = 1 + rng() % 3;
      std::optional<int64_t> face_hash;
      // About one face in ten repeats an earlier one in all of FaceInfo and takes its stored
      // fingerprint, so both are later marked as duplicates. Folder, time, flags and collections
      // are still drawn anew.
      if (!library_.empty() && rng() % 10 == 0) {  // an identical copy of an earlier face
        const ModelFace& original = library_[rng() % library_.size()];
        info = original.info;
        auto read =
            db_->prepare("SELECT hash FROM faces WHERE id = " + std::to_string(original.id));
        ASSERT_TRUE(read && *read->step());
        face_hash = read->column_int64(0);
      } else {
        auto [style, weight] = pick(styles);
        info = make_face_info(pick(families), style);
        // Four faces in five keep the weight that goes with their style name; the others get 100
        // to 900 at random, so name and weight can disagree.
        info.weight = static_cast<uint16_t>(rng() % 5 ? weight : 100 * (1 + rng() % 9));
        info.width = static_cast<uint16_t>(pick(std::vector<int>{3, 5, 5, 5, 7}));
        // About one face in twelve is made italic whatever its style is called, so code that
        // judged by the name would fail.
        info.italic = style.find("Italic") != std::string::npos || rng() % 12 == 0;
        info.face_index = static_cast<uint32_t>(pick(std::vector<int>{0, 0, 0, 1, 2}));
        // These endings have the two forms that score recognises, Exp at the end and Ep before a
        // hyphen. They mark a face whose style name alone may look ordinary.
        if (rng() % 20 == 0) info.postscript += "Exp";
        if (rng() % 25 == 0) info.postscript = "x" + info.postscript + "Ep-Alt";
        // Some of these names contain words that also occur in full-text query syntax, such as OR
        // and Near, so a search for them has to treat them as plain words.
        info.designer = pick(std::vector<std::string>{"", "Ana Serif", "Bo Lig"});
        info.foundry = pick(std::vector<std::string>{"", "Type Near", "OR Works"});
        info.glyphs = pick(glyph_counts);
        info.category = static_cast<uint8_t>(rng() % 8);
        info.scripts = pick(script_sets);
        info.primary_script = info.scripts ? 0 : 255;
        info.variable = rng() % 10 == 0;
        info.color = rng() % 20 == 0;
      }
      ModelFace& f = add(folder, info, pick(added), std::nullopt, face_hash);
      if (rng() % 10 == 0) set_flag(f, "favorite", f.favorite, true);
      if (rng() % 10 == 0) set_flag(f, "active", f.active, true);
      for (int64_t c = 1; c <= 3; ++c) {
        if (rng() % 5 == 0) {
          add_collection_member(*db_, c, f.id);
          f.collections.insert(c);
        }
      }
    }
    // Has to come last, since a later copy would change which faces share a fingerprint.
    mark_duplicates();
  }

  // Duplicates: faces whose fingerprint another face shares.
  void mark_duplicates() {
    // Copies the flag back from the database instead of computing it in the model, because the
    // fingerprints are stored there. The duplicates filter is therefore tested, but not the
    // marking itself.
    ASSERT_TRUE(
        db_->exec("UPDATE faces SET dup = (hash IN (SELECT hash FROM faces GROUP BY hash "
                  "HAVING COUNT(*) > 1))"));
    auto stmt = db_->prepare("SELECT id, dup FROM faces");
    ASSERT_TRUE(stmt);
    std::map<int64_t, bool> dup;
    while (*stmt->step()) dup[stmt->column_int64(0)] = stmt->column_int64(1) != 0;
    for (ModelFace& f : library_) f.dup = dup[f.id];
  }

  // Families of a real library: each style in its own file or in a
  // collection file, the whole set copied into three folders (identical
  // faces), a second release of some families under a name differing only in
  // letter case, Regular and Book scoring alike.
  void build_copied_library(uint32_t seed) {
    std::mt19937 rng(seed);
    for (int folder = 1; folder <= 3; ++folder) add_folder(*db_, "/lib/" + std::to_string(folder));
    for (int c = 1; c <= 3; ++c) add_collection(*db_, "C" + std::to_string(c));
    struct Style {
      const char* name;
      uint16_t weight;
      bool italic;
    };
    // Regular and Book differ in name alone, so with the same face index their scores are equal
    // and the lower id has to win.
    const std::vector<Style> styles = {{"Regular", 400, false}, {"Book", 400, false},
                                       {"Italic", 400, true},   {"Bold", 700, false},
                                       {"Light", 300, false},   {"Bold Italic", 700, true}};
    const std::vector<std::string> families = {"Noto Sans", "Noto Sans Mono", "Noto Serif",
                                               "DejaVu Sans", "DejaVu Sans Mono", "Cantarell"};
    std::vector<std::pair<FaceInfo, int64_t>> originals;  // info, face hash
    for (const std::string& family : families) {
      for (size_t i = 0; i < styles.size(); ++i) {
        // About a quarter of the styles are left out, so families differ in their number of styles
        // and some lack a Regular.
        if (rng() % 4 == 0) continue;
        FaceInfo info = make_face_info(family, styles[i].name);
        info.weight = styles[i].weight;
        info.italic = styles[i].italic;
        // i % 2 is 0 for Regular and 1 for Book, so when this draw hits, Book scores one point
        // more and the tie between them is broken by the index.
        info.face_index = static_cast<uint32_t>(rng() % 3 == 0 ? i % 2 : 0);
        info.glyphs = static_cast<uint16_t>(200 + 100 * (rng() % 4));
        info.category = static_cast<uint8_t>(family.find("Serif") != std::string::npos ? 1 : 2);
        info.scripts = 1;
        ModelFace& f = add(1, info, 1000 + static_cast<int64_t>(rng() % 3) * 1000);
        auto read = db_->prepare("SELECT hash FROM faces WHERE id = " + std::to_string(f.id));
        ASSERT_TRUE(read && *read->step());
        // The fingerprint is read back so that the copies below can be stored with the same one.
        originals.emplace_back(info, read->column_int64(0));
      }
    }
    for (int64_t folder : {2, 3}) {
      // Each original now exists three times with equal scores. The copies have higher ids and a
      // later time, so they affect the newest-face value and which face is chosen once a folder
      // filter hides the first.
      for (const auto& [info, hash] : originals) add(folder, info, 5000, std::nullopt, hash);
    }
    // Another release under a name differing in case, and with other bytes.
    for (const auto& [info, hash] : originals) {
      if (info.family != "Noto Sans" && info.family != "Cantarell") continue;
      FaceInfo upper = info;
      // The names are plain ASCII, so the upper-case spelling folds into the same family as the
      // original.
      for (char& c : upper.family) c = static_cast<char>(std::toupper(c));
      // One more glyph makes this a different face, and no fingerprint is passed. PostScript name,
      // style, weight and italic stay as they were, so the release adds faces to the family but no
      // styles.
      upper.glyphs = static_cast<uint16_t>(upper.glyphs + 1);
      add(3, upper, 6000);
    }
    for (ModelFace& f : library_) {
      if (rng() % 8 == 0) set_flag(f, "favorite", f.favorite, true);
      if (rng() % 6 == 0) set_flag(f, "active", f.active, true);
      if (rng() % 5 == 0) {
        // Only collection 1 gets members; 2 and 3 remain empty, so a filter on either must give an
        // empty list.
        add_collection_member(*db_, 1, f.id);
        f.collections.insert(1);
      }
    }
    mark_duplicates();
  }

  // Each condition is drawn on its own, so filters range from unrestricted to contradictory. Empty
  // results are expected and checked like any other.
  Filter random_filter(std::mt19937& rng) {
    auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
    auto pick = [&](auto const& items) { return items[rng() % items.size()]; };
    // Partial words, several words, LIKE wildcards, operator words, and quotes and stars that
    // would be syntax in a full-text query if they were passed on as they are.
    const std::vector<std::string> texts = {
        "gar",    "Gara",        "GARAMOND", "garamond pro",  "alpha", "ALP",
        "bold",   "ital",        "exp",      "\u00e9b\u00e8", "Ebene", "123",
        "1",      "-",           "\"",       "a b",           "50%",   "under_",
        "back\\", " Garamond  ", " mo",      "zzz",           "AND",   "OR alpha",
        "NEAR",   "sigma:x",     "near",     "lig",           "type",  "\"gar\" OR *",
        "Bo*"};
    Filter q;
    if (chance(55)) q.text = pick(texts);
    if (chance(20)) {
      for (int c = 0; c < 8; ++c) {
        if (chance(30)) q.categories.push_back(static_cast<uint8_t>(c));
      }
    }
    if (chance(20)) {
      for (const char* key :
           {"latin", "latin-ext", "greek", "cyrillic", "arabic", "bogus", "Latin"}) {
        // Unknown keys are drawn with the same chance as known ones. A list holding just those
        // must behave as if no script had been asked for.
        if (chance(25)) q.scripts.push_back(key);
      }
    }
    // Minimum and maximum are drawn separately, so the minimum can be the larger one.
    if (chance(15)) q.weight_min = static_cast<uint16_t>(100 * (rng() % 10));
    if (chance(15)) q.weight_max = static_cast<uint16_t>(100 * (rng() % 10));
    if (chance(10)) q.width_min = static_cast<uint16_t>(rng() % 8);
    if (chance(10)) q.width_max = static_cast<uint16_t>(rng() % 8);
    // 0 and "not set" select the same faces but reach the query differently; 65535 is the largest
    // value the field holds and occurs in the random library.
    if (chance(10)) q.min_glyphs = pick(std::vector<uint16_t>{0, 150, 300, 65535});
    for (std::optional<bool>* flag : {&q.italic, &q.variable, &q.color, &q.favorite, &q.active}) {
      if (chance(12)) *flag = chance(50);
    }
    // No folder or collection has the id 99, so it has to match nothing and not raise an error.
    if (chance(10)) q.collection_id = pick(std::vector<int64_t>{1, 2, 3, 99});
    if (chance(10)) q.folder_id = pick(std::vector<int64_t>{1, 2, 3, 99});
    q.duplicates = chance(12);
    if (chance(12)) q.added_since = pick(std::vector<int64_t>{0, 1500, 2500, 3500, 5000});
    // The name order is given extra weight because it is the one in which the search text also
    // ranks the rows.
    q.sort = chance(35) ? SortKey::kName : static_cast<SortKey>(rng() % 5);
    q.descending = chance(50);
    return q;
  }

  // Declared before the connection, so it is destroyed after it: the library is closed before the
  // directory holding it goes.
  TempDir dir_;
  std::unique_ptr<Connection> db_;
  std::deque<ModelFace> library_;  // references stay valid as faces are added
};

// Printed with a failure. Lists, ranges and flags are named without their values; those can be
// recovered by running the same seeds again.
std::string describe(const Filter& q, int64_t offset, int64_t limit) {
  std::string out = "text='" + q.text + "' sort=" + std::to_string(static_cast<int>(q.sort)) +
                    (q.descending ? " desc" : " asc") + " offset=" + std::to_string(offset) +
                    " limit=" + std::to_string(limit);
  if (!q.categories.empty()) out += " categories";
  if (!q.scripts.empty()) out += " scripts";
  if (q.weight_min || q.weight_max || q.width_min || q.width_max || q.min_glyphs) out += " ranges";
  if (q.italic || q.variable || q.color || q.favorite || q.active) out += " flags";
  if (q.collection_id) out += " collection=" + std::to_string(*q.collection_id);
  if (q.folder_id) out += " folder=" + std::to_string(*q.folder_id);
  if (q.duplicates) out += " duplicates";
  if (q.added_since) out += " since=" + std::to_string(*q.added_since);
  return out;
}

void expect_family_row(const FamilyRow& row, const ModelFamily& want) {
  EXPECT_EQ(row.face_id, want.rep->id);
  EXPECT_EQ(row.family, want.rep->info.family);
  EXPECT_EQ(row.style, want.rep->info.style);
  EXPECT_EQ(row.styles, want.styles);
  EXPECT_EQ(row.variable, want.rep->info.variable);
  EXPECT_EQ(row.active, want.active);
  EXPECT_EQ(row.favorite, want.favorite);
  EXPECT_EQ(row.category, want.rep->info.category);
  EXPECT_EQ(row.primary_script, want.rep->info.primary_script);
}

// Checks the face page, the family page and the face ids of `q` against
// the model of `library`, at an offset and limit picked by `rng`; with
// `uncached`, the same listings computed by SQL alone too.
void expect_listings_match_the_model(Connection& db, const std::deque<ModelFace>& library,
                                     const Filter& q, std::mt19937& rng, bool uncached) {
  // Every listing starts from this one set of matches. It is void so that ASSERT can be used; a
  // failed ASSERT ends this check but not the caller's loop.
  std::vector<const ModelFace*> faces;
  for (const ModelFace& f : library) {
    if (matches(f, q)) faces.push_back(&f);
  }
  std::sort(faces.begin(), faces.end(),
            [&](const ModelFace* a, const ModelFace* b) { return face_before(*a, *b, q); });
  std::vector<ModelFamily> families = model_families(library, q);
  const int64_t limits[] = {1, 5, 50, 500, -1};
  int64_t limit = limits[rng() % 5];
  // Covers a start before the first row, the last match and a page past the end. With no matches
  // the fourth entry is -1, one more negative offset, and the + 1 in the last keeps the modulus
  // from being 0.
  int64_t offsets[] = {-3,
                       0,
                       1,
                       static_cast<int64_t>(faces.size()) - 1,
                       static_cast<int64_t>(faces.size()) + 4,
                       static_cast<int64_t>(rng() % (faces.size() + 1))};
  int64_t offset = offsets[rng() % 6];
  SCOPED_TRACE(describe(q, offset, limit));

  auto page = search_faces(db, q, offset, limit);
  ASSERT_TRUE(page) << page.message();
  EXPECT_EQ(page->total, static_cast<int64_t>(faces.size()));
  // The offset is returned as given, so -3 comes back as -3 although the rows start at 0.
  EXPECT_EQ(page->offset, offset);
  auto [begin, end] = page_range(faces.size(), offset, limit);
  std::vector<int64_t> want_ids, got_ids;
  for (size_t i = begin; i < end; ++i) want_ids.push_back(faces[i]->id);
  for (const FaceRow& row : page->rows) got_ids.push_back(row.id);
  EXPECT_EQ(got_ids, want_ids);
  // Bounded by both lists: if the ids above already differ in length, this loop must not read past
  // the shorter one.
  for (size_t i = 0; i < page->rows.size() && begin + i < end; ++i) {
    // Equal ids do not prove that the remaining columns came from the same face, so a few are
    // compared in their places.
    EXPECT_EQ(page->rows[i].path, faces[begin + i]->path);
    EXPECT_EQ(page->rows[i].postscript, faces[begin + i]->info.postscript);
    EXPECT_EQ(page->rows[i].favorite, faces[begin + i]->favorite);
    EXPECT_EQ(page->rows[i].active, faces[begin + i]->active);
  }
  if (uncached) {
    auto plain = search_faces_uncached(db, q, offset, limit);
    ASSERT_TRUE(plain) << plain.message();
    std::vector<int64_t> plain_ids;
    for (const FaceRow& row : plain->rows) plain_ids.push_back(row.id);
    EXPECT_EQ(plain_ids, want_ids);
    EXPECT_EQ(plain->total, page->total);
  }

  // There are usually fewer families than faces, so an offset chosen for faces would often be past
  // the end. It is then folded into 0 to 6: with 30 families, offset 200 becomes 200 % 7 = 4.
  int64_t family_offset = offset > static_cast<int64_t>(families.size()) ? offset % 7 : offset;
  auto fpage = search_families(db, q, family_offset, limit);
  ASSERT_TRUE(fpage) << fpage.message();
  EXPECT_EQ(fpage->total, static_cast<int64_t>(families.size()));
  auto [fbegin, fend] = page_range(families.size(), family_offset, limit);
  // Stops here on a wrong count, because the loop below indexes the rows by the expected range.
  ASSERT_EQ(fpage->rows.size(), fend - fbegin);
  for (size_t i = fbegin; i < fend; ++i) expect_family_row(fpage->rows[i - fbegin], families[i]);
  if (uncached) {
    auto fplain = search_families_uncached(db, q, family_offset, limit);
    ASSERT_TRUE(fplain) << fplain.message();
    ASSERT_EQ(fplain->rows.size(), fend - fbegin);
    for (size_t i = fbegin; i < fend; ++i) {
      // SQL alone picks any lowest-score face among equals.
      const FamilyRow& row = fplain->rows[i - fbegin];
      // Another face of equal score may spell the family differently, so names are compared
      // folded.
      EXPECT_EQ(lower(row.family), lower(families[i].rep->info.family));
      EXPECT_EQ(row.styles, families[i].styles);
      EXPECT_EQ(row.active, families[i].active);
      auto rep = std::find_if(library.begin(), library.end(),
                              [&](const ModelFace& f) { return f.id == row.face_id; });
      ASSERT_NE(rep, library.end());
      // The id may differ from the model's, but the score may not, so a wrongly chosen
      // representative still fails.
      EXPECT_EQ(score(*rep), score(*families[i].rep));
    }
  }

  // The ids a bulk action reaches: the first of the list, in its order.
  const int64_t id_limit = std::vector<int64_t>{5000, 1, 7, 60, -1}[rng() % 5];
  std::vector<int64_t> want_first;
  for (const ModelFace* f : faces) {
    if (id_limit >= 0 && static_cast<int64_t>(want_first.size()) >= id_limit) break;
    want_first.push_back(f->id);
  }
  auto ids = search_face_ids(db, q, id_limit);
  ASSERT_TRUE(ids) << ids.message();
  EXPECT_EQ(*ids, want_first) << "ids limit " << id_limit;
  if (uncached) {
    auto plain_ids = search_face_ids_uncached(db, q, id_limit);
    ASSERT_TRUE(plain_ids) << plain_ids.message();
    EXPECT_EQ(*plain_ids, want_first) << "ids limit " << id_limit;
  }
}

TEST_F(ListingsTest, RandomFiltersMatchTheModel) {
  build_random_library(7, 320);
  // A generator separate from the library's, so changing how filters are drawn leaves the faces as
  // they are.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 300; ++round) {
    Filter q = random_filter(rng);
    expect_listings_match_the_model(*db_, library_, q, rng, true);
  }
}

// What real libraries hold and synthetic ones rarely do: whole families
// copied into several folders (identical faces, equal scores), releases of a
// family whose name differs only in letter case, styles that score alike
// (Regular and Book), collections of several faces.
TEST_F(ListingsTest, CopiedFamiliesMatchTheModel) {
  build_copied_library(11);
  std::mt19937 rng(77);
  const std::vector<std::string> texts = {"", "noto", "NOTO SANS", "s", "no", "sans mono",
                                          "book", "reg", "dejavu", "mono"};
  for (int round = 0; round < 200; ++round) {
    Filter q = random_filter(rng);
    // Replaces the drawn text with one that suits these families; otherwise many rounds would
    // match nothing. random_filter has still used its draws, so the other conditions are
    // unaffected.
    q.text = texts[rng() % texts.size()];
    expect_listings_match_the_model(*db_, library_, q, rng, false);
  }
}

// Another connection's commits are read in the background: every answer
// meanwhile is the whole library before the change or after it, never a mix,
// and the lists reach the state after it.
TEST_F(ListingsTest, OtherConnectionsCommitsReachTheListsWhole) {
  build_copied_library(5);
  // With this limit at 0, the loop further down has to accept answers from before the other
  // connection's commit. ListsFollowChangesOfTheLibrary leaves the limit alone and expects such a
  // commit in the very next answer.
  set_reader_sync_limit(*db_, 0);
  std::mt19937 rng(3);
  Filter all;
  // Fills the lists before anything changes, so that there is an earlier state for later answers
  // to come from.
  expect_listings_match_the_model(*db_, library_, all, rng, false);

  // The connection's own favourite writes show at once, without a new read.
  ModelFace& first = library_.front();
  // The new value is evaluated before the call, so passing the field by reference and its negation
  // together is well defined.
  set_flag(first, "favorite", first.favorite, !first.favorite);
  for (int round = 0; round < 10; ++round) {
    expect_listings_match_the_model(*db_, library_, random_filter(rng), rng, false);
  }

  // A scan batch on another connection: renamed, removed and new faces.
  std::deque<ModelFace> before = library_;
  auto scan = open();
  // The rename and the removal become visible together at COMMIT. An answer showing just one of
  // them would equal neither model and fail.
  ASSERT_TRUE(scan->exec("BEGIN"));
  for (ModelFace& f : library_) {
    if (f.info.family == "DejaVu Sans") f.info.family = "Zed Sans";
  }
  ASSERT_TRUE(scan->exec("UPDATE faces SET family = 'Zed Sans' WHERE family = 'DejaVu Sans'"));
  // Uses the id of the last face, so it has to run before pop_back removes that face from the
  // model.
  ASSERT_TRUE(scan->exec("DELETE FROM faces WHERE id = " + std::to_string(library_.back().id)));
  library_.pop_back();
  ASSERT_TRUE(scan->exec("COMMIT"));
  std::deque<ModelFace> after = library_;

  auto family_names = [&](const Filter& q) {
    std::vector<std::string> names;
    auto page = search_families(*db_, q, 0, -1);
    EXPECT_TRUE(page) << page.message();
    if (page) {
      // The number of styles is joined to the name, so a list with the right names but counts from
      // the other state is noticed.
      for (const FamilyRow& row : page->rows) names.push_back(row.family + "|" + std::to_string(row.styles));
    }
    return names;
  };
  auto model_names = [&](const std::deque<ModelFace>& library, const Filter& q) {
    std::vector<std::string> names;
    for (const ModelFamily& f : model_families(library, q)) {
      names.push_back(f.rep->info.family + "|" + std::to_string(f.styles));
    }
    return names;
  };
  Filter by_styles;
  by_styles.sort = SortKey::kStyles;
  bool current = false;
  // Waits up to 2,000 rounds of 5 ms, about 10 seconds of sleep, and stops as soon as the lists
  // are current.
  for (int call = 0; call < 2000 && !current; ++call) {
    for (const Filter& q : {all, by_styles}) {
      std::vector<std::string> got = family_names(q);
      // Each answer is judged alone: the first sort may still show the old state while the second
      // already shows the new one.
      EXPECT_TRUE(got == model_names(before, q) || got == model_names(after, q)) << call;
    }
    // Asked after the answers of the round, so the loop keeps checking answers for as long as the
    // lists report themselves stale.
    current = !list_timings(*db_).stale;
    if (!current) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(current);
  // From here the old state is no longer accepted; everything must match the library after the
  // commit.
  for (int round = 0; round < 30; ++round) {
    expect_listings_match_the_model(*db_, library_, random_filter(rng), rng, false);
  }
}

TEST_F(ListingsTest, HostileTextsAndIdsNeitherFailNorChangeTheStatement) {
  build_random_library(3, 60);
  // Quotes and statement fragments, full-text syntax, malformed UTF-8, a zero byte, very long
  // texts and LIKE wildcards. The octal escapes are needed because a hex escape would swallow the
  // "a" of "alpha" as another digit, and the explicit length 6 keeps the text from ending at its
  // zero byte.
  std::vector<std::string> texts = {"'; DROP TABLE faces; --",
                                    "\") OR 1=1 --",
                                    "a\" OR \"b",
                                    "* - ^ : NEAR(a b, 2)",
                                    "family:Alpha",
                                    "{family style}: gar",
                                    "AND",
                                    "OR",
                                    "NOT alpha",
                                    "\"\"\"",
                                    "x*y*",
                                    "\xed\xa0\x80",
                                    "\355\277\277alpha",
                                    "\xff\xfe",
                                    std::string("al\0pha", 6),
                                    std::string(10240, 'a'),
                                    std::string(10240, '"'),
                                    "%",
                                    "_",
                                    "\\",
                                    "a%_\\b"};
  std::string many;
  // Two thousand one-letter words, so the number of terms is tested as well as the length of the
  // text.
  for (int i = 0; i < 2000; ++i) many += static_cast<char>('a' + i % 26), many += ' ';
  texts.push_back(many);
  for (const std::string& text : texts) {
    for (SortKey sort : {SortKey::kName, SortKey::kStyles, SortKey::kAdded}) {
      Filter q;
      q.text = text;
      q.sort = sort;
      // One filter object is reused below. Each step sets one condition that nothing can meet and
      // clears the one before it, so an expected 0 has a single cause.
      q.collection_id = INT64_MIN;
      SCOPED_TRACE(text.substr(0, 40));
      // Offset and limit are both at the top of the range, so adding them without a check would
      // overflow.
      auto faces = search_faces(*db_, q, INT64_MAX, INT64_MAX);
      ASSERT_TRUE(faces) << faces.message();
      EXPECT_EQ(faces->total, 0);
      q.collection_id.reset();
      q.folder_id = INT64_MAX;
      q.added_since = INT64_MIN;
      auto families = search_families(*db_, q, INT64_MIN, 3);
      ASSERT_TRUE(families) << families.message();
      EXPECT_EQ(families->total, 0);
      q.folder_id.reset();
      // 255 entries of the value 255. The fixture's categories run from 0 to 7, so none of them
      // matches.
      q.categories.assign(255, 255);
      auto ids = search_face_ids(*db_, q, -1);
      ASSERT_TRUE(ids) << ids.message();
      EXPECT_TRUE(ids->empty());
      q.categories.clear();
      // Nothing but the text and an all-admitting added_since is left. The number of matches
      // varies with the text, so the call merely has to succeed.
      auto all = search_faces(*db_, q, 0, 500);
      ASSERT_TRUE(all) << all.message();
    }
  }
  auto count = db_->prepare("SELECT COUNT(*) FROM faces");
  ASSERT_TRUE(count && *count->step());
  // All 60 faces are still there, so no text was executed as a statement.
  EXPECT_EQ(count->column_int64(0), 60);
}

TEST_F(ListingsTest, FamilyCountsCopiesOnceAndPicksTheRegularFace) {
  add_folder(*db_, "/lib/1");
  FaceInfo regular = make_face_info("Copy Sans", "Regular");
  FaceInfo italic = make_face_info("Copy Sans", "Italic");
  italic.italic = true;
  // The italic is added first and has the lowest id, yet it must not represent the family: italic
  // costs 1,000,000 points, and the id counts only among equal scores.
  add(1, italic, 10);
  const ModelFace& first = add(1, regular, 10, 42);
  add(1, regular, 10, 42);
  FaceInfo expert = make_face_info("Expert Only", "Expert");
  // Both faces of this family are marked and carry the same 100,000,000, so the remaining terms
  // decide. Weight 700 is 300 units from 400 and adds 30,000.
  expert.weight = 700;
  add(1, expert, 10);
  const ModelFace& nearer = add(1, make_face_info("Expert Only", "Expert Light"), 10);
  for (SortKey sort :
       {SortKey::kName, SortKey::kAdded, SortKey::kStyles, SortKey::kGlyphs, SortKey::kWeight}) {
    Filter q;
    q.sort = sort;
    auto page = search_families(*db_, q, 0, 10);
    ASSERT_TRUE(page) << page.message();
    ASSERT_EQ(page->rows.size(), 2u);
    // Looked up by name because the position of the two families changes with the sort, while
    // counts and representatives must not.
    std::map<std::string, FamilyRow> by_name;
    for (const FamilyRow& row : page->rows) by_name[row.family] = row;
    EXPECT_EQ(by_name["Copy Sans"].styles, 2);
    EXPECT_EQ(by_name["Copy Sans"].face_id, first.id);  // the first of two equal copies
    EXPECT_EQ(by_name["Expert Only"].face_id, nearer.id);
  }
}

TEST_F(ListingsTest, PagesAndFamilyFaces) {
  add_folder(*db_, "/lib/1");
  std::vector<int64_t> ids;
  // Three spellings of one family and a neighbour whose name differs in its last letter.
  for (const char* family : {"Serif A", "serif a", "SERIF A", "Serif B"}) {
    ids.push_back(add(1, make_face_info(family), 10).id);
  }
  Filter q;
  // The total still counts all matches when the page itself is past the end.
  auto beyond = search_faces(*db_, q, 10, 5);
  ASSERT_TRUE(beyond);
  EXPECT_EQ(beyond->total, 4);
  EXPECT_TRUE(beyond->rows.empty());
  auto negative = search_faces(*db_, q, -5, 2);
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->offset, -5);
  EXPECT_EQ(negative->rows.size(), 2u);

  auto faces = query_family_faces(*db_, "sErIf a");
  ASSERT_TRUE(faces) << faces.message();
  EXPECT_EQ(faces->size(), 3u);
  // The whole name has to be equal: spaces are not trimmed and a prefix is not enough.
  for (const char* other : {" Serif A", "Serif A ", "Serif"}) {
    auto none = query_family_faces(*db_, other);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty()) << other;
  }
}

TEST_F(ListingsTest, RelevanceGroupsAndUnnamedFamilies) {
  add_folder(*db_, "/lib/1");
  for (const char* family : {"Agar", "Garamond", "123", "GAR", "Gar Sans", "Bodoni"}) {
    add(1, make_face_info(family), 10);
  }
  struct Case {
    std::string text;
    bool descending;
    std::vector<std::string> families;
  };
  // "123" is last in both directions wherever it appears, being the name with an empty sort key.
  // "Agar" drops out for "gar" because the text must begin a word.
  const Case cases[] = {
      {"", false, {"Agar", "Bodoni", "GAR", "Gar Sans", "Garamond", "123"}},
      {"", true, {"Garamond", "Gar Sans", "GAR", "Bodoni", "Agar", "123"}},
      // The full-text condition keeps words beginning with "gar"; the exact
      // name ranks first, then names beginning with the text, in both directions.
      {" gar ", false, {"GAR", "Gar Sans", "Garamond"}},
      {" gar ", true, {"GAR", "Garamond", "Gar Sans"}},
      // No token filters nothing; the text still ranks, white space does not.
      {"-", false, {"Agar", "Bodoni", "GAR", "Gar Sans", "Garamond", "123"}},
      {"\"gar", true, {"Garamond", "Gar Sans", "GAR"}},  // the quote stays in the ranked text
      {"   ", true, {"Garamond", "Gar Sans", "GAR", "Bodoni", "Agar", "123"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.text + "'" + (c.descending ? " desc" : ""));
    Filter q;
    q.text = c.text;
    q.descending = c.descending;
    auto families = search_families(*db_, q, 0, 10);
    ASSERT_TRUE(families) << families.message();
    std::vector<std::string> names;
    for (const FamilyRow& row : families->rows) names.push_back(row.family);
    EXPECT_EQ(names, c.families);
    // Each family has one face here, so the face list must show the same names in the same order.
    auto faces = search_faces(*db_, q, 0, 10);
    ASSERT_TRUE(faces) << faces.message();
    std::vector<std::string> face_names;
    for (const FaceRow& row : faces->rows) face_names.push_back(row.family);
    EXPECT_EQ(face_names, c.families);
  }
}

// More matches than the limit: the ids are the first of the list in its
// sort and direction, as the pages show them, with the cache and without.
TEST_F(ListingsTest, FaceIdsAreTheFirstOfTheList) {
  for (int folder = 1; folder <= 2; ++folder) add_folder(*db_, "/lib/" + std::to_string(folder));
  std::mt19937 rng(5);
  // One transaction for all 5,200 faces, since a commit per insert would be far slower.
  ASSERT_TRUE(with_transaction(*db_, [&] {
    // 2,600 families of two styles each, added, sized and weighted at random.
    for (int i = 0; i < 2600; ++i) {
      // Names are drawn with repetition, so a few families may receive the faces of two rounds.
      std::string family = "Fam " + std::to_string(rng() % 100000);
      for (const char* style : {"Regular", "Bold"}) {
        FaceInfo info = make_face_info(family, style);
        info.weight = static_cast<uint16_t>(100 * (1 + rng() % 9));
        info.glyphs = static_cast<uint16_t>(rng() % 1000);
        // Fifty times for 5,200 faces leave about a hundred faces on each, so where the limit cuts
        // the list depends on the tie-breaking terms.
        add(1 + static_cast<int64_t>(rng() % 2), info, static_cast<int64_t>(rng() % 50));
      }
    }
    return Status::ok();
  }));
  struct Case {
    const char* text;
    SortKey sort;
    bool descending;
    std::optional<int64_t> folder;
  };
  const Case cases[] = {
      {"", SortKey::kName, false, {}},   {"", SortKey::kName, true, {}},
      {"", SortKey::kAdded, true, {}},   {"", SortKey::kGlyphs, true, {}},
      {"", SortKey::kWeight, false, {}}, {"", SortKey::kStyles, true, {}},
      {"fam 1", SortKey::kName, false, {}}, {"", SortKey::kAdded, false, 2},
  };
  for (const Case& c : cases) {
    Filter q;
    q.text = c.text;
    q.sort = c.sort;
    q.descending = c.descending;
    q.folder_id = c.folder;
    std::vector<const ModelFace*> faces;
    for (const ModelFace& f : library_) {
      if (matches(f, q)) faces.push_back(&f);
    }
    std::sort(faces.begin(), faces.end(),
              [&](const ModelFace* a, const ModelFace* b) { return face_before(*a, *b, q); });
    // Always at least three below the number of matches, so some faces are left out in every case.
    // The whole library gives min(5000, 5197) = 5000.
    const int64_t limit = std::min<int64_t>(5000, static_cast<int64_t>(faces.size()) - 3);
    SCOPED_TRACE(describe(q, 0, limit));
    std::vector<int64_t> want;
    for (int64_t i = 0; i < limit; ++i) want.push_back(faces[static_cast<size_t>(i)]->id);
    auto ids = search_face_ids(*db_, q, limit);
    ASSERT_TRUE(ids) << ids.message();
    EXPECT_EQ(*ids, want);
    auto plain = search_face_ids_uncached(*db_, q, limit);
    ASSERT_TRUE(plain) << plain.message();
    EXPECT_EQ(*plain, want);
    // The page with the same limit must hold the same faces, because a bulk action is meant to
    // reach what the list shows.
    auto page = search_faces(*db_, q, 0, limit);
    ASSERT_TRUE(page) << page.message();
    std::vector<int64_t> listed;
    for (const FaceRow& row : page->rows) listed.push_back(row.id);
    EXPECT_EQ(listed, want);
  }
}

// The lists follow every change of the faces: another connection's commits,
// this connection's own writes (cascaded deletes included) and rollbacks.
TEST_F(ListingsTest, ListsFollowChangesOfTheLibrary) {
  // The statements below change the database alone and leave library_ behind, so this test
  // compares with literal names and not with the model.
  add_folder(*db_, "/lib/1");
  add_folder(*db_, "/lib/2");
  int64_t a = add(1, make_face_info("Aardvark"), 10).id;
  int64_t b = add(2, make_face_info("Beaver"), 20).id;
  auto names = [&](Connection& db) {
    Filter q;
    auto page = search_families(db, q, 0, 10);
    EXPECT_TRUE(page) << page.message();
    std::vector<std::string> out;
    for (const FamilyRow& row : page->rows) out.push_back(row.family);
    return out;
  };
  using Names = std::vector<std::string>;
  ASSERT_TRUE(db_->exec("BEGIN"));  // the first list call inside a caller's transaction
  ASSERT_TRUE(db_->exec("UPDATE faces SET family = 'Anteater' WHERE id = " + std::to_string(a)));
  // The connection sees its own uncommitted rename, and after the rollback that name must be gone
  // again, so nothing learnt inside the transaction may be kept.
  EXPECT_EQ(names(*db_), (Names{"Anteater", "Beaver"}));
  ASSERT_TRUE(db_->exec("ROLLBACK"));
  EXPECT_EQ(names(*db_), (Names{"Aardvark", "Beaver"}));

  auto other = open();
  ASSERT_TRUE(other->exec("UPDATE faces SET family = 'Zebra' WHERE id = " + std::to_string(a)));
  // The other connection has committed, and the next call here must already show it.
  EXPECT_EQ(names(*db_), (Names{"Beaver", "Zebra"}));

  ASSERT_TRUE(db_->exec("UPDATE faces SET family = 'Cat' WHERE id = " + std::to_string(b)));
  EXPECT_EQ(names(*db_), (Names{"Cat", "Zebra"}));

  ASSERT_TRUE(db_->exec("BEGIN"));
  ASSERT_TRUE(db_->exec("UPDATE faces SET family = 'Dog' WHERE id = " + std::to_string(b)));
  EXPECT_EQ(names(*db_), (Names{"Dog", "Zebra"}));
  ASSERT_TRUE(db_->exec("ROLLBACK"));
  EXPECT_EQ(names(*db_), (Names{"Cat", "Zebra"}));

  // Face a, by now called Zebra, lies in folder 1 and is deleted along with the folder, without a
  // statement that names the faces table.
  ASSERT_TRUE(db_->exec("DELETE FROM folders WHERE id = 1"));
  EXPECT_EQ(names(*db_), (Names{"Cat"}));

  add(2, make_face_info("Emu"), 30);
  EXPECT_EQ(names(*db_), (Names{"Cat", "Emu"}));
  Filter by_added;
  by_added.sort = SortKey::kAdded;
  by_added.descending = true;
  auto page = search_faces(*db_, by_added, 0, 10);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->rows.size(), 2u);
  // Emu was added at 30 and Cat at 20, so the newest comes first.
  EXPECT_EQ(page->rows[0].family, "Emu");

  // A renumbered face, and a face moved onto another's file and index (the
  // REPLACE deletes the other without firing delete triggers).
  ASSERT_TRUE(db_->exec("UPDATE faces SET id = id + 1000 WHERE family = 'Emu'"));
  EXPECT_EQ(names(*db_), (Names{"Cat", "Emu"}));
  ASSERT_TRUE(db_->exec(
      "UPDATE OR REPLACE faces SET file_id = (SELECT file_id FROM faces WHERE family = 'Cat') "
      "WHERE family = 'Emu'"));
  EXPECT_EQ(names(*db_), (Names{"Emu"}));
}

// Values outside the schema's types are listed by SQL alone; a value on the
// page that does not fit its field fails with the conversion error.
TEST_F(ListingsTest, UnusualStoredValues) {
  add_folder(*db_, "/lib/1");
  add(1, make_face_info("Plain"), 10);
  int64_t odd = add(1, make_face_info("Odd"), 20).id;
  // A full-text entry whose face is gone matches nothing.
  ASSERT_TRUE(
      db_->exec("INSERT INTO faces_fts(rowid, family, style, full_name, postscript, "
                "designer, foundry) VALUES (999, 'Ghost', '', '', '', '', '')"));
  Filter ghost;
  ghost.text = "ghost";
  auto none = search_families(*db_, ghost, 0, 10);
  ASSERT_TRUE(none) << none.message();
  EXPECT_EQ(none->total, 0);
  // SQLite keeps a number with a fraction as a real even in an integer column, so the value
  // reaches the row reader with the wrong type.
  ASSERT_TRUE(db_->exec("UPDATE faces SET weight = 400.5 WHERE id = " + std::to_string(odd)));
  Filter q;
  q.sort = SortKey::kWeight;
  // A family row has no weight column, so the odd value takes part in the sort and causes no
  // error.
  auto families = search_families(*db_, q, 0, 10);
  ASSERT_TRUE(families) << families.message();
  ASSERT_EQ(families->rows.size(), 2u);
  EXPECT_EQ(families->rows[0].family, "Plain");
  // The odd face is on this page, and its one bad column fails the whole page instead of dropping
  // the row.
  auto faces = search_faces(*db_, q, 0, 10);
  ASSERT_FALSE(faces);
  EXPECT_EQ(faces.message(), "Invalid column type Real at index: 5, name: weight");

  ASSERT_TRUE(db_->exec("UPDATE faces SET weight = 70000 WHERE id = " + std::to_string(odd)));
  // 70000 does not fit the 16-bit field. It sorts last by weight, so a page of one row never reads
  // it, while a page of two does.
  faces = search_faces(*db_, q, 0, 1);
  ASSERT_TRUE(faces) << faces.message();  // the odd face is not on the page
  faces = search_faces(*db_, q, 0, 2);
  ASSERT_FALSE(faces);
  EXPECT_EQ(faces.message(), "Integer 70000 out of range at index 5");

  // Flags other than 0 and 1 are summed as stored.
  ASSERT_TRUE(db_->exec("UPDATE faces SET weight = 400, active = 2, favorite = 1 WHERE id = " +
                        std::to_string(odd)));
  families = search_families(*db_, Filter{}, 0, 10);
  ASSERT_TRUE(families) << families.message();
  ASSERT_EQ(families->rows.size(), 2u);
  EXPECT_EQ(families->rows[0].family, "Odd");
  // A stored 2 adds 2, not 1, so the sum can exceed the number of faces.
  EXPECT_EQ(families->rows[0].active, 2);
  EXPECT_EQ(families->rows[0].favorite, 1);
  // Back to an ordinary value: the answer must follow this change too and not keep the earlier
  // sum.
  ASSERT_TRUE(db_->exec("UPDATE faces SET active = 1 WHERE id = " + std::to_string(odd)));
  families = search_families(*db_, Filter{}, 0, 10);
  ASSERT_TRUE(families) << families.message();
  EXPECT_EQ(families->rows[0].active, 1);

  // A text value with zero bytes inside it and at its end. Code that treated the name as a C
  // string would cut it short.
  ASSERT_TRUE(
      db_->exec("UPDATE faces SET weight = 400, family = CAST(X'4F00646400' AS TEXT) WHERE id = " +
                std::to_string(odd)));
  families = search_families(*db_, Filter{}, 0, 10);
  ASSERT_TRUE(families) << families.message();
  EXPECT_EQ(families->total, 2);
}

}  // namespace
}  // namespace glyphbase
