#include "glyphbase/db/list_cache.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

#include "glyphbase/db/sort_name.h"
#include "glyphbase/util/utf8.h"

namespace glyphbase {
namespace {

constexpr const char* kTouchFunction = "vt_list_cache_touch";

// Temporary triggers: they live in this connection's temp schema only, fire
// for this connection's writes (cascaded deletes and upserts included) and
// leave the library file untouched. The update trigger also watches id and
// the unique (file_id, face_index): an UPDATE OR REPLACE on them deletes rows
// without firing delete triggers.
constexpr const char* kTriggers =
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_list_cache_ai AFTER INSERT ON main.faces "
    "BEGIN SELECT vt_list_cache_touch(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_list_cache_ad AFTER DELETE ON main.faces "
    "BEGIN SELECT vt_list_cache_touch(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS vt_list_cache_au AFTER UPDATE OF id, file_id, family, "
    "style, postscript, weight, width, italic, face_index, added_at, glyphs ON main.faces "
    "BEGIN SELECT vt_list_cache_touch(); END;";

constexpr const char* kReadFaces =
    "SELECT id, family, style, postscript, weight, width, italic, face_index, added_at, glyphs "
    "FROM faces ORDER BY id";

void touch(sqlite3_context* context, int, sqlite3_value**) {
  ++static_cast<ListCache*>(sqlite3_user_data(context))->generation;
  sqlite3_result_null(context);
}

Status install_hooks(Connection& db, ListCache& cache) {
  int rc = sqlite3_create_function_v2(db.handle(), kTouchFunction, 0, SQLITE_UTF8, &cache, touch,
                                      nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return Error{db.last_error()};
  return db.exec(kTriggers);
}

Result<int64_t> read_data_version(Connection& db) {
  auto stmt = db.prepare_cached("PRAGMA data_version");
  if (!stmt) return stmt.error();
  auto row = stmt->step();
  if (!row) return row.error();
  return *row ? stmt->column_int64(0) : int64_t{0};
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// SQLite's reading of one character of UTF-8 text: a lead byte takes every
// continuation byte after it; overlong forms, surrogates and U+FFFE/U+FFFF
// read as U+FFFD; a stray continuation byte reads as its own value.
uint32_t sqlite_read_char(std::string_view text, size_t& pos) {
  uint32_t c = static_cast<unsigned char>(text[pos++]);
  if (c < 0xC0) return c;
  static constexpr unsigned char kLeadBits[] = {
      0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c,
      0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19,
      0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
      0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x00, 0x01, 0x02, 0x03,
      0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
  };
  c = kLeadBits[c - 0xC0];
  while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) {
    c = (c << 6) + (0x3F & static_cast<unsigned char>(text[pos++]));
  }
  if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) c = 0xFFFD;
  return c;
}

// LIKE '%expert%', '%ligature%' or '%phonetic%': one of the words, ASCII
// case ignored, anywhere in `text`.
bool has_mark_word(std::string_view text) {
  auto at = [&](size_t i, std::string_view word) {
    if (text.size() - i < word.size()) return false;
    for (size_t j = 1; j < word.size(); ++j) {
      if (ascii_lower(text[i + j]) != word[j]) return false;
    }
    return true;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    switch (ascii_lower(text[i])) {
      case 'e':
        if (at(i, "expert")) return true;
        break;
      case 'l':
        if (at(i, "ligature")) return true;
        break;
      case 'p':
        if (at(i, "phonetic")) return true;
        break;
      default: break;
    }
  }
  return false;
}

bool is_lower_letter(char c) { return c >= 'a' && c <= 'z'; }

// GLOB '*[a-z]<mark>' and '*[a-z]<mark>-*'.
bool has_glob_mark(std::string_view ps, std::string_view mark) {
  for (size_t at = ps.find(mark, 1); at != std::string_view::npos; at = ps.find(mark, at + 1)) {
    if (!is_lower_letter(ps[at - 1])) continue;
    size_t end = at + mark.size();
    if (end == ps.size() || ps[end] == '-') return true;
  }
  return false;
}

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

bool fits_32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// Reads every face into `cache`. `modelled` comes out false when a value lies
// outside what the cache models; errors are SQL's.
Status rebuild(Connection& db, ListCache& cache) {
  ListCache fresh;
  fresh.generation = cache.generation;
  fresh.hooked = cache.hooked;
  fresh.modelled = true;

  auto stmt = db.prepare(kReadFaces);
  if (!stmt) return stmt.status();
  Interner groups;                    // lower-cased family names
  Interner styles;                    // style texts
  Interner style_keys;                // postscript|style|weight|italic
  std::vector<uint32_t> style_first;  // per face: the style's number
  sqlite3_stmt* h = stmt->handle();

  auto text_at = [&](int column, std::string_view& out) {
    if (sqlite3_column_type(h, column) != SQLITE_TEXT) return false;
    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(h, column));
    out = std::string_view(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(h, column)));
    return out.find('\0') == std::string_view::npos;
  };
  auto int_at = [&](int column, int64_t& out) {
    if (sqlite3_column_type(h, column) != SQLITE_INTEGER) return false;
    out = sqlite3_column_int64(h, column);
    return true;
  };

  std::string buffer;
  for (;;) {
    auto more = stmt->step();
    if (!more) return more.status();
    if (!*more) break;
    std::string_view family, style, postscript;
    int64_t id, weight, width, italic, face_index, added_at, glyphs;
    bool ok = int_at(0, id) && text_at(1, family) && text_at(2, style) && text_at(3, postscript) &&
              int_at(4, weight) && int_at(5, width) && int_at(6, italic) && int_at(7, face_index) &&
              int_at(8, added_at) && int_at(9, glyphs) && fits_32(weight) && fits_32(width) &&
              fits_32(italic) && fits_32(face_index);
    if (!ok) {
      fresh.modelled = false;
      break;
    }
    buffer.assign(family);
    for (char& c : buffer) c = ascii_lower(c);
    auto [g, new_group] = groups.intern(buffer);
    if (new_group) fresh.group_family.emplace_back(family);
    style_first.push_back(styles.intern(style).first);
    buffer.assign(postscript).append("|").append(style).append("|");
    buffer.append(std::to_string(weight)).append("|").append(std::to_string(italic));
    uint32_t key = style_keys.intern(buffer).first;

    int64_t score = (is_marked_face(style, postscript) ? 100000000 : 0) + italic * 1000000 +
                    std::abs(weight - 400) * 100 + std::abs(width - 5) * 10 + face_index;
    fresh.ids.push_back(id);
    fresh.group.push_back(g);
    fresh.score.push_back(score);
    fresh.style_key.push_back(key);
    fresh.added_at.push_back(added_at);
    fresh.glyphs.push_back(glyphs);
    fresh.weight.push_back(static_cast<int32_t>(weight));
    fresh.width.push_back(static_cast<int32_t>(width));
    fresh.italic.push_back(static_cast<int32_t>(italic));
  }

  if (fresh.modelled) {
    // Styles in byte order.
    std::vector<uint32_t> by_text(styles.size());
    std::iota(by_text.begin(), by_text.end(), 0u);
    std::sort(by_text.begin(), by_text.end(),
              [&](uint32_t a, uint32_t b) { return styles.view(a) < styles.view(b); });
    std::vector<uint32_t> style_rank_of(styles.size());
    for (uint32_t r = 0; r < by_text.size(); ++r) style_rank_of[by_text[r]] = r;
    fresh.style_rank.reserve(style_first.size());
    for (uint32_t first : style_first) fresh.style_rank.push_back(style_rank_of[first]);

    // Groups: sort_name as the SQL function computes it (empty for text that
    // is not valid UTF-8), and the two group orders.
    const size_t n = groups.size();
    std::vector<std::string> sort_keys(n);
    fresh.group_unnamed.resize(n);
    for (size_t g = 0; g < n; ++g) {
      const std::string& family = fresh.group_family[g];
      if (is_valid_utf8(family)) sort_keys[g] = compute_sort_name(family);
      fresh.group_unnamed[g] = sort_keys[g].empty() ? 1 : 0;
    }
    std::vector<uint32_t> by_group(n);
    std::iota(by_group.begin(), by_group.end(), 0u);
    // Lower-cased keys compare bytewise exactly as NOCASE compares the names.
    std::sort(by_group.begin(), by_group.end(),
              [&](uint32_t a, uint32_t b) { return groups.view(a) < groups.view(b); });
    fresh.nocase_rank.resize(n);
    for (uint32_t r = 0; r < n; ++r) fresh.nocase_rank[by_group[r]] = r;
    std::sort(by_group.begin(), by_group.end(), [&](uint32_t a, uint32_t b) {
      int c = sort_keys[a].compare(sort_keys[b]);
      if (c != 0) return c < 0;
      return groups.view(a) < groups.view(b);
    });
    fresh.name_rank.resize(n);
    for (uint32_t r = 0; r < n; ++r) fresh.name_rank[by_group[r]] = r;

    // Dense ids (the usual case) map to positions through a table.
    if (!fresh.ids.empty() && fresh.ids.front() >= 0 &&
        fresh.ids.back() <= static_cast<int64_t>(4 * fresh.ids.size() + 1024)) {
      fresh.dense_positions.assign(static_cast<size_t>(fresh.ids.back()) + 1, 0);
      for (size_t p = 0; p < fresh.ids.size(); ++p) {
        fresh.dense_positions[static_cast<size_t>(fresh.ids[p])] = static_cast<int64_t>(p) + 1;
      }
    }
  }
  cache = std::move(fresh);
  return Status::ok();
}

}  // namespace

int64_t ListCache::position_of(int64_t id) const {
  if (!dense_positions.empty()) {
    if (id < 0 || static_cast<uint64_t>(id) >= dense_positions.size()) return -1;
    return dense_positions[static_cast<size_t>(id)] - 1;
  }
  auto it = std::lower_bound(ids.begin(), ids.end(), id);
  if (it == ids.end() || *it != id) return -1;
  return it - ids.begin();
}

void ListCache::make_face_order(int k) {
  const bool descending = k % 2 == 1;
  std::vector<uint32_t> list(ids.size());
  std::iota(list.begin(), list.end(), 0u);
  auto by_column = [&](const auto& column) {
    std::sort(list.begin(), list.end(), [&](uint32_t a, uint32_t b) {
      if (column[a] != column[b]) return descending ? column[a] > column[b] : column[a] < column[b];
      uint32_t fa = nocase_rank[group[a]], fb = nocase_rank[group[b]];
      if (fa != fb) return fa < fb;
      return a < b;
    });
  };
  switch (k / 2) {
    case 0:
      std::sort(list.begin(), list.end(), [&](uint32_t a, uint32_t b) {
        uint32_t ga = group[a], gb = group[b];
        if (group_unnamed[ga] != group_unnamed[gb]) return group_unnamed[ga] < group_unnamed[gb];
        if (name_rank[ga] != name_rank[gb]) {
          return descending ? name_rank[ga] > name_rank[gb] : name_rank[ga] < name_rank[gb];
        }
        if (italic[a] != italic[b]) return italic[a] < italic[b];
        if (width[a] != width[b]) return width[a] < width[b];
        if (weight[a] != weight[b]) return weight[a] < weight[b];
        if (style_rank[a] != style_rank[b]) return style_rank[a] < style_rank[b];
        return a < b;
      });
      break;
    case 1: by_column(added_at); break;
    case 2: by_column(glyphs); break;
    default: by_column(weight); break;
  }
  std::vector<uint32_t> ranks(list.size());
  for (uint32_t r = 0; r < list.size(); ++r) ranks[list[r]] = r;
  order[k] = std::move(list);
  rank[k] = std::move(ranks);
  order_made[k] = true;
}

namespace {
int order_index(SortKey sort, bool descending) {
  int base = 0;
  switch (sort) {
    case SortKey::kName:
    case SortKey::kStyles: base = 0; break;
    case SortKey::kAdded: base = 1; break;
    case SortKey::kGlyphs: base = 2; break;
    case SortKey::kWeight: base = 3; break;
  }
  return base * 2 + (descending ? 1 : 0);
}
}  // namespace

const std::vector<uint32_t>& ListCache::face_rank(SortKey sort, bool descending) {
  int k = order_index(sort, descending);
  if (!order_made[k]) make_face_order(k);
  return rank[k];
}

const std::vector<uint32_t>& ListCache::face_order(SortKey sort, bool descending) {
  face_rank(sort, descending);
  return order[order_index(sort, descending)];
}

Status hook_list_cache(Connection& db) {
  ListCache& cache = db.module_state<ListCache>();
  if (cache.hooked || db.in_transaction()) return Status::ok();
  if (Status s = install_hooks(db, cache); !s) return s;
  cache.hooked = true;
  return Status::ok();
}

Result<ListCache*> current_list_cache(Connection& db, bool in_callers_transaction) {
  ListCache& cache = db.module_state<ListCache>();
  auto version = read_data_version(db);
  if (!version) return version.error();
  const bool keep = cache.hooked && !in_callers_transaction;
  bool current =
      keep && cache.built_generation == cache.generation && cache.built_data_version == *version;
  if (!current) {
    if (Status s = rebuild(db, cache); !s) return s.error();
    cache.built_generation = keep ? cache.generation : -1;
    cache.built_data_version = *version;
  }
  return &cache;
}

int nocase_compare(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(ascii_lower(a[i]));
    unsigned char y = static_cast<unsigned char>(ascii_lower(b[i]));
    if (a[i] == '\0' || x != y) {
      if (x != y) return static_cast<int>(x) - static_cast<int>(y);
      break;  // both end here as C strings; the lengths decide
    }
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool like_escaped_prefix(std::string_view text, std::string_view prefix) {
  // Both sides end at their first NUL, as C strings do.
  size_t text_end = text.find('\0');
  if (text_end != std::string_view::npos) text = text.substr(0, text_end);
  size_t prefix_end = prefix.find('\0');
  const bool whole = prefix_end != std::string_view::npos;  // the final % was cut off
  if (whole) prefix = prefix.substr(0, prefix_end);
  size_t i = 0, j = 0;
  while (i < prefix.size()) {
    uint32_t c = sqlite_read_char(prefix, i);
    if (j >= text.size()) return false;
    uint32_t c2 = sqlite_read_char(text, j);
    if (c == c2) continue;
    if (c < 0x80 && c2 < 0x80 &&
        ascii_lower(static_cast<char>(c)) == ascii_lower(static_cast<char>(c2))) {
      continue;
    }
    return false;
  }
  return !whole || j == text.size();
}

bool is_marked_face(std::string_view style, std::string_view postscript) {
  if (has_mark_word(style) || has_mark_word(postscript)) return true;
  return has_glob_mark(postscript, "Exp") || has_glob_mark(postscript, "Ep");
}

}  // namespace glyphbase
