#include "glyphbase/db/list_cache.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <numeric>

#include "glyphbase/db/background_reader.h"
#include "glyphbase/db/interner.h"
#include "glyphbase/db/search.h"
#include "glyphbase/db/sort_name.h"
#include "glyphbase/util/utf8.h"

namespace glyphbase {
namespace {

constexpr const char* kReadFaces =
    "SELECT id, family, style, postscript, weight, width, italic, face_index, added_at, glyphs, "
    "active, favorite, full_name, designer, foundry FROM faces ORDER BY id";

// Search texts with more words are matched by SQL.
constexpr size_t kMostSearchTerms = 1000;

double millis_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Two stamps show the list the same library: between them no other
// connection committed and the connection changed no row.
bool same_view(const ReaderStamp& a, const ReaderStamp& b) {
  return a.data_version == b.data_version && a.changes == b.changes && a.listed == b.listed;
}

// A cache and the reader whose open read transaction holds its moment.
struct Snapshot {
  std::unique_ptr<Connection> reader;
  std::unique_ptr<OrderCache> cache;
  int64_t listed = -1;  // the connection's own listed writes when it was begun
  explicit operator bool() const { return reader && cache; }
};

// Everything the list cache keeps for one connection: a user of its
// background reader.
struct ListCacheState final : ReaderUser {
  ListTimings timings;

  // The cache read on the connection itself (no reader, or inside the
  // caller's transaction).
  OrderCache direct;
  int64_t direct_listed = -1;
  int64_t direct_data_version = -1;

  // The reader path.
  Snapshot current;                   // what calls answer from
  std::optional<ReaderStamp> synced;  // the stamp while `current` equals the connection's view
  // The background read's cache: its thread's from the start of the read
  // until the read ends.
  std::unique_ptr<OrderCache> reading;

  Result<std::optional<std::shared_future<void>>> read_ahead(Connection& db,
                                                             BackgroundReader& reader) override;
};

bool is_synced(const ListCacheState& state, const ReaderStamp& now) {
  return state.synced && same_view(*state.synced, now);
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

bool fits_32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

void append_decimal(std::string& out, int64_t v) {
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out.append(digits, end);
}

// One row of kReadFaces, read in place (views into the statement's row).
struct FaceFields {
  int64_t id, weight, width, italic, face_index, added_at, glyphs, active, favorite;
  std::string_view family, style, postscript;
  // The full-text columns, as the index reads them (any type, NULL empty).
  std::vector<std::string_view> texts = std::vector<std::string_view>(6);
};

// Reads the current row into `f`; false when a value lies outside what the
// cache models.
bool read_face_fields(sqlite3_stmt* h, FaceFields& f) {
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
  auto flag = [](int64_t v) { return v == 0 || v == 1; };
  // full_name, designer and foundry into their places among the index's
  // columns (family, style, full_name, postscript, designer, foundry).
  for (auto [column, place] : {std::pair{12, 2}, std::pair{13, 4}, std::pair{14, 5}}) {
    const char* p = reinterpret_cast<const char*>(sqlite3_column_text(h, column));
    f.texts[place] =
        std::string_view(p ? p : "", p ? static_cast<size_t>(sqlite3_column_bytes(h, column)) : 0);
  }
  const bool modelled = int_at(0, f.id) && text_at(1, f.family) && text_at(2, f.style) &&
         text_at(3, f.postscript) && int_at(4, f.weight) && int_at(5, f.width) &&
         int_at(6, f.italic) && int_at(7, f.face_index) && int_at(8, f.added_at) &&
         int_at(9, f.glyphs) && int_at(10, f.active) && int_at(11, f.favorite) &&
         fits_32(f.weight) && fits_32(f.width) && fits_32(f.italic) && fits_32(f.face_index) &&
         flag(f.active) && flag(f.favorite);
  f.texts[0] = f.family;
  f.texts[1] = f.style;
  f.texts[3] = f.postscript;
  return modelled;
}

// The faces as they are read: the per-face columns go straight into the
// cache, names into interners until the ranks are made.
class FaceCollector {
 public:
  // Without `tokenizer` the cache holds no terms.
  FaceCollector(OrderCache& cache, std::optional<FtsTokenizer> tokenizer) : cache_(cache) {
    if (tokenizer) terms_.emplace(std::move(*tokenizer));
  }

  void add(const FaceFields& f) {
    if (terms_ && !terms_->add_face(f.texts)) {
      terms_.reset();  // the tokenizer failed: SQL matches the texts
    }
    // Faces of one file, and files of one family, mostly follow each other.
    if (f.family != last_family_) {
      buffer_.assign(f.family);
      for (char& c : buffer_) c = ascii_lower(c);
      auto [g, new_group] = groups_.intern(buffer_);
      if (new_group) cache_.group_family.emplace_back(f.family);
      last_family_.assign(f.family);
      last_group_ = g;
    }
    const uint32_t g = last_group_;
    style_first_.push_back(styles_.intern(f.style).first);
    // COUNT(DISTINCT postscript || '|' || style || '|' || weight || '|' || italic)
    // per family: the text, behind the group's number.
    buffer_.assign(reinterpret_cast<const char*>(&g), sizeof g);
    buffer_.append(f.postscript).append("|").append(f.style).append("|");
    append_decimal(buffer_, f.weight);
    buffer_.append("|");
    append_decimal(buffer_, f.italic);
    cache_.family_style.push_back(family_styles_.intern(buffer_).first);

    int64_t score = (is_marked_face(f.style, f.postscript) ? 100000000 : 0) +
                    f.italic * 1000000 + std::abs(f.weight - 400) * 100 +
                    std::abs(f.width - 5) * 10 + f.face_index;
    cache_.ids.push_back(f.id);
    cache_.group.push_back(g);
    cache_.score.push_back(score);
    cache_.added_at.push_back(f.added_at);
    cache_.glyphs.push_back(f.glyphs);
    cache_.weight.push_back(static_cast<int32_t>(f.weight));
    cache_.width.push_back(static_cast<int32_t>(f.width));
    cache_.italic.push_back(static_cast<int32_t>(f.italic));
  }

  // The ranks and tables made from everything read.
  void finish() {
    cache_.family_styles = static_cast<uint32_t>(family_styles_.size());
    rank_styles();
    rank_groups();
    map_dense_ids();
    if (terms_) cache_.terms.emplace(terms_->finish());
  }

 private:
  // Styles in byte order.
  void rank_styles() {
    std::vector<uint32_t> by_text(styles_.size());
    std::iota(by_text.begin(), by_text.end(), 0u);
    std::sort(by_text.begin(), by_text.end(),
              [&](uint32_t a, uint32_t b) { return styles_.view(a) < styles_.view(b); });
    std::vector<uint32_t> rank_of(styles_.size());
    for (uint32_t r = 0; r < by_text.size(); ++r) rank_of[by_text[r]] = r;
    cache_.style_rank.reserve(style_first_.size());
    for (uint32_t first : style_first_) cache_.style_rank.push_back(rank_of[first]);
  }

  // Groups: sort_name as the SQL function computes it (empty for text that is
  // not valid UTF-8), and the two group orders.
  void rank_groups() {
    const size_t n = groups_.size();
    std::vector<std::string> sort_keys(n);
    cache_.group_unnamed.resize(n);
    for (size_t g = 0; g < n; ++g) {
      const std::string& family = cache_.group_family[g];
      if (is_valid_utf8(family)) sort_keys[g] = compute_sort_name(family);
      cache_.group_unnamed[g] = sort_keys[g].empty() ? 1 : 0;
    }
    std::vector<uint32_t> by_group(n);
    std::iota(by_group.begin(), by_group.end(), 0u);
    // Lower-cased keys compare bytewise exactly as NOCASE compares the names.
    std::sort(by_group.begin(), by_group.end(),
              [&](uint32_t a, uint32_t b) { return groups_.view(a) < groups_.view(b); });
    cache_.nocase_rank.resize(n);
    for (uint32_t r = 0; r < n; ++r) cache_.nocase_rank[by_group[r]] = r;
    std::sort(by_group.begin(), by_group.end(), [&](uint32_t a, uint32_t b) {
      int c = sort_keys[a].compare(sort_keys[b]);
      if (c != 0) return c < 0;
      return groups_.view(a) < groups_.view(b);
    });
    cache_.name_rank.resize(n);
    for (uint32_t r = 0; r < n; ++r) cache_.name_rank[by_group[r]] = r;
  }

  // Dense ids (the usual case) map to positions through a table.
  void map_dense_ids() {
    const std::vector<int64_t>& ids = cache_.ids;
    if (ids.empty() || ids.front() < 0 ||
        ids.back() > static_cast<int64_t>(4 * ids.size() + 1024)) {
      return;
    }
    cache_.dense_positions.assign(static_cast<size_t>(ids.back()) + 1, 0);
    for (size_t p = 0; p < ids.size(); ++p) {
      cache_.dense_positions[static_cast<size_t>(ids[p])] = static_cast<int64_t>(p) + 1;
    }
  }

  OrderCache& cache_;
  Interner groups_;         // lower-cased family names
  Interner styles_;         // style texts
  Interner family_styles_;  // group + postscript|style|weight|italic
  std::vector<uint32_t> style_first_;  // per face: the style's number
  std::string buffer_;
  std::string last_family_ = std::string(1, '\0');  // no family read holds a NUL
  uint32_t last_group_ = 0;
  std::optional<TokenIndex::Builder> terms_;
};

// Reads every face of `db`'s current moment into a new cache. `modelled`
// comes out false when a value lies outside what the cache models; errors
// are SQL's.
Result<std::unique_ptr<OrderCache>> read_order_cache(Connection& db) {
  auto cache = std::make_unique<OrderCache>();
  cache->modelled = true;
  auto stmt = db.prepare(kReadFaces);
  if (!stmt) return stmt.error();
  // Without the full-text module's tokenizer, SQL matches the texts.
  auto tokenizer = FtsTokenizer::open(db);
  FaceCollector collector(*cache, tokenizer ? std::optional(std::move(*tokenizer)) : std::nullopt);
  FaceFields fields;
  for (;;) {
    auto more = stmt->step();
    if (!more) return more.error();
    if (!*more) break;
    if (!read_face_fields(stmt->handle(), fields)) {
      cache->modelled = false;
      return cache;
    }
    collector.add(fields);
  }
  collector.finish();
  return cache;
}

// ---------------------------------------------------------------------------
// Readers and their moments.

// Begins the read transaction that holds `reader` at the library's current
// moment (the first read fixes it).
Status begin_moment(Connection& reader) {
  if (Status s = reader.exec("BEGIN"); !s) return s;
  auto stmt = reader.prepare_cached("SELECT 1 FROM faces LIMIT 1");
  Status read = stmt ? stmt->run() : stmt.status();
  if (!read) (void)reader.exec("ROLLBACK");
  return read;
}

void end_moment(Connection& reader) {
  if (reader.in_transaction()) (void)reader.exec("ROLLBACK");
}

// Begins a moment on `reader` and reads its cache; the transaction stays open
// on success.
Result<std::unique_ptr<OrderCache>> read_moment(Connection& reader) {
  if (Status s = begin_moment(reader); !s) return s.error();
  auto cache = read_order_cache(reader);
  if (!cache) end_moment(reader);
  return cache;
}

// Makes `next` the snapshot calls answer from; the old reader ends its moment
// and goes back to the background reader.
void install(BackgroundReader& reader, ListCacheState& state, Snapshot next,
             std::optional<ReaderStamp> synced) {
  reader.give_back(std::move(state.current.reader));
  state.current = std::move(next);
  state.synced = synced;
}

// Takes the background read's result once it has ended (`wait`: waits for
// it). It becomes current; it equals the connection's view when nothing was
// committed or written since the read was started or last asked again.
void collect_build(BackgroundReader& reader, ListCacheState& state, const ReaderStamp& now,
                   bool wait) {
  auto ended = reader.collect(state, wait);
  if (!ended) return;
  state.timings.background_ms = ended->millis;
  std::unique_ptr<OrderCache> cache = std::move(state.reading);
  if (!ended->status) {
    reader.give_back(std::move(ended->reader));
    return;
  }
  std::optional<ReaderStamp> synced;
  if (same_view(ended->launched, now)) synced = now;
  install(reader, state, Snapshot{std::move(ended->reader), std::move(cache), ended->launched.listed},
          synced);
}

// Starts reading the library's current moment on the background reader's
// thread, on `spare` or, without it, on an idle reader or a new one.
Status launch_build(Connection& db, BackgroundReader& reader, ListCacheState& state,
                    const ReaderStamp& now, std::unique_ptr<Connection> spare = nullptr) {
  if (!spare) {
    auto taken = reader.take_reader(db);
    if (!taken) return taken.status();
    spare = std::move(*taken);
  }
  std::unique_ptr<OrderCache>* out = &state.reading;
  auto started = reader.start(
      db, state, now,
      [out](Connection& on) -> Status {
        out->reset();
        end_moment(on);
        auto cache = read_moment(on);
        if (!cache) return cache.status();
        (*cache)->make_all_face_orders();
        *out = std::move(*cache);
        return Status::ok();
      },
      std::move(spare));
  return started.status();
}

// Reads the current moment on the calling thread.
Status build_here(Connection& db, BackgroundReader& reader, ListCacheState& state,
                  const ReaderStamp& now) {
  collect_build(reader, state, now, true);
  auto spare = reader.take_reader(db);
  if (!spare) return spare.status();
  auto cache = read_moment(**spare);
  if (!cache) {
    reader.give_back(std::move(*spare));
    return cache.status();
  }
  auto after = db.data_version();
  if (!after) {
    reader.give_back(std::move(*spare));
    return after.status();
  }
  Snapshot next{std::move(*spare), std::move(*cache), now.listed};
  // A commit between the stamp and the moment: the cache is one moment of
  // the library, but maybe not the connection's view; a newer read follows.
  bool same = *after == now.data_version;
  install(reader, state, std::move(next), same ? std::optional(now) : std::nullopt);
  // Without a thread for the newer read, this moment serves until the next call.
  if (!same) (void)launch_build(db, reader, state, now);
  return Status::ok();
}

// Moves the current cache to the library's newest moment when only the
// connection's own writes to unlisted columns happened since it was current.
// False when another connection committed meanwhile.
Result<bool> advance_moment(Connection& db, BackgroundReader& reader, ListCacheState& state,
                            const ReaderStamp& now) {
  auto spare = reader.take_reader(db);
  if (!spare) return spare.error();
  if (Status s = begin_moment(**spare); !s) {
    reader.give_back(std::move(*spare));
    return s.error();
  }
  auto after = db.data_version();
  if (!after || *after != now.data_version) {
    reader.give_back(std::move(*spare));
    if (!after) return after.error();
    return false;
  }
  std::swap(state.current.reader, *spare);
  reader.give_back(std::move(*spare));
  state.current.cache->match_key.clear();  // the own writes may change what matches
  state.synced = now;
  return true;
}

}  // namespace

int64_t OrderCache::position_of(int64_t id) const {
  if (!dense_positions.empty()) {
    if (id < 0 || static_cast<uint64_t>(id) >= dense_positions.size()) return -1;
    return dense_positions[static_cast<size_t>(id)] - 1;
  }
  auto it = std::lower_bound(ids.begin(), ids.end(), id);
  if (it == ids.end() || *it != id) return -1;
  return it - ids.begin();
}

void OrderCache::make_face_order(int k) {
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
  order_[k] = std::move(list);
  rank_[k] = std::move(ranks);
  order_made_[k] = true;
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

const std::vector<uint32_t>& OrderCache::face_rank(SortKey sort, bool descending) {
  int k = order_index(sort, descending);
  if (!order_made_[k]) make_face_order(k);
  return rank_[k];
}

const std::vector<uint32_t>& OrderCache::face_order(SortKey sort, bool descending) {
  face_rank(sort, descending);
  return order_[order_index(sort, descending)];
}

void OrderCache::make_all_face_orders() {
  for (int k = 0; k < 8; ++k) {
    if (!order_made_[k]) make_face_order(k);
  }
}

Status hook_list_cache(Connection& db) { return BackgroundReader::of(db).hook(db); }

Result<std::optional<ListView>> pinned_list_view(Connection& db) {
  BackgroundReader& reader = BackgroundReader::of(db);
  if (db.in_transaction()) return std::optional<ListView>();
  if (Status s = reader.hook(db); !s) return s.error();
  if (!reader.has_file(db)) return std::optional<ListView>();
  ListCacheState& state = reader.user<ListCacheState>();
  auto start = std::chrono::steady_clock::now();
  auto now = reader.stamp(db);
  if (!now) return now.error();
  collect_build(reader, state, *now, false);
  state.timings = ListTimings{.background_ms = state.timings.background_ms};

  auto answer = [&]() -> Result<std::optional<ListView>> {
    state.timings.cache_ms = millis_since(start);
    state.timings.stale = !is_synced(state, *now);
    return std::optional(ListView{state.current.reader.get(), state.current.cache.get()});
  };
  if (state.current && is_synced(state, *now)) return answer();
  if (state.current && state.synced && state.synced->data_version == now->data_version &&
      state.synced->listed == now->listed && !reader.under_way(state)) {
    auto advanced = advance_moment(db, reader, state, *now);
    if (!advanced) return advanced.error();
    if (*advanced) return answer();
  }
  if (!state.current && reader.under_way(state)) {
    // A read begun ahead (warm_list_cache) serves when nothing changed since.
    collect_build(reader, state, *now, true);
    if (state.current && is_synced(state, *now)) return answer();
  }
  const bool small = state.current && state.current.cache->ids.size() < reader.sync_limit();
  const bool own_write = state.current && state.current.listed != now->listed;
  if (!state.current || small || own_write) {
    if (Status s = build_here(db, reader, state, *now); !s) return s.error();
    return answer();
  }
  if (!reader.under_way(state) && !launch_build(db, reader, state, *now)) {
    if (Status s = build_here(db, reader, state, *now); !s) return s.error();
  }
  return answer();
}

namespace {

Result<std::optional<std::shared_future<void>>> ListCacheState::read_ahead(
    Connection& db, BackgroundReader& reader) {
  using Handle = std::optional<std::shared_future<void>>;
  if (db.in_transaction() || !reader.has_file(db)) return Handle();
  if (Status s = reader.hook(db); !s) return s.error();
  auto now = reader.stamp(db);
  if (!now) return now.error();
  collect_build(reader, *this, *now, false);
  if (current && is_synced(*this, *now)) return Handle();
  if (reader.under_way(*this)) {
    // Begun before the newest commit: it reads once more before it ends.
    const bool again = !same_view(reader.launched(*this), *now);
    if (auto ended = reader.join(*this, *now, again)) return Handle(*ended);
  }
  collect_build(reader, *this, *now, true);  // ended just now
  if (current && is_synced(*this, *now)) return Handle();
  if (Status s = launch_build(db, reader, *this, *now); !s) return s.error();
  return Handle(reader.ended(*this));
}

}  // namespace

Status warm_list_cache(Connection& db) {
  BackgroundReader& reader = BackgroundReader::of(db);
  if (db.in_transaction() || !reader.has_file(db)) return Status::ok();
  ListCacheState& state = reader.user<ListCacheState>();
  if (state.current || reader.under_way(state)) return Status::ok();
  if (Status s = reader.hook(db); !s) return s;
  auto now = reader.stamp(db);
  if (!now) return now.error();
  auto spare = reader.take_reader(db);
  if (!spare) return spare.status();
  // No thread to be had: the first list call reads on its own thread.
  (void)launch_build(db, reader, state, *now, std::move(*spare));
  return Status::ok();
}

Result<OrderCache*> current_list_cache(Connection& db, bool in_callers_transaction) {
  BackgroundReader& reader = BackgroundReader::of(db);
  ListCacheState& state = reader.user<ListCacheState>();
  auto start = std::chrono::steady_clock::now();
  state.timings = ListTimings{.background_ms = state.timings.background_ms};
  auto now = reader.stamp(db);
  if (!now) return now.error();
  const bool keep = reader.hooked() && !in_callers_transaction;
  bool current = keep && state.direct_listed == now->listed &&
                 state.direct_data_version == now->data_version;
  if (!current) {
    auto cache = read_order_cache(db);
    if (!cache) return cache.error();
    state.direct = std::move(**cache);
    state.direct_listed = keep ? now->listed : -1;
    state.direct_data_version = now->data_version;
  }
  state.direct.match_key.clear();  // the connection's own writes may change what matches
  state.timings.cache_ms = millis_since(start);
  return &state.direct;
}

Result<bool> match_text_in_cache(Connection& db, const OrderCache& cache, std::string_view text,
                                 std::vector<uint32_t>& positions) {
  if (!cache.terms) return false;
  auto tokenizer = FtsTokenizer::open(db);
  if (!tokenizer) return tokenizer.error();
  std::vector<std::string> prefixes;
  SearchTokenIterator it{text};
  while (auto quoted = next_search_token(it)) {
    // The phrase between the quotes of "token"*, split as the MATCH reads it.
    std::string_view phrase = std::string_view(*quoted).substr(1, quoted->size() - 3);
    int terms = 0;
    std::string prefix;
    Status split = tokenizer->split(phrase, true, [&](std::string_view term) {
      if (++terms == 1) prefix.assign(term);
    });
    if (!split) return split.error();
    if (terms != 1 || prefixes.size() >= kMostSearchTerms) return false;
    prefixes.push_back(std::move(prefix));
  }
  positions = cache.terms->match_all(prefixes);
  return true;
}

ListTimings& list_timings(Connection& db) {
  return BackgroundReader::of(db).user<ListCacheState>().timings;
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
