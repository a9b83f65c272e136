#include "glyphbase/db/listings.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <optional>
#include <unordered_map>

#include "glyphbase/db/column_reader.h"
#include "glyphbase/db/list_cache.h"
#include "glyphbase/db/search.h"

namespace glyphbase {
namespace {

constexpr const char* kFaceColumns =
    "SELECT faces.id, family, style, full_name, postscript, weight, width, italic, variable, "
    "active, favorite,\n"
    "  category, primary_script, glyphs, files.path\n"
    "FROM faces JOIN files ON files.id = faces.file_id\n";

constexpr const char* kFamilyColumns =
    "SELECT family, COUNT(DISTINCT postscript || '|' || style || '|' || weight || '|' || italic) "
    "AS styles,\n"
    "  MIN((CASE WHEN style LIKE '%expert%' OR postscript LIKE '%expert%'"
    " OR style LIKE '%ligature%' OR postscript LIKE '%ligature%'"
    " OR style LIKE '%phonetic%' OR postscript LIKE '%phonetic%'"
    " OR postscript GLOB '*[a-z]Exp' OR postscript GLOB '*[a-z]Exp-*'"
    " OR postscript GLOB '*[a-z]Ep' OR postscript GLOB '*[a-z]Ep-*'"
    " THEN 100000000 ELSE 0 END)"
    " + italic * 1000000 + ABS(weight - 400) * 100 + ABS(width - 5) * 10 + face_index) AS score,\n"
    "  id, style, variable, SUM(active) AS active, SUM(favorite) AS favorite, category, "
    "primary_script\n";

std::string direction(const Filter& filter) { return filter.descending ? "DESC" : "ASC"; }

bool is_everything(const WhereClause& where) { return where.params.empty() && where.sql == "1=1"; }

// The face order after the relevance prefix; rows equal in every term of it
// come in id order.
std::string face_order_sql(const Filter& filter) {
  const std::string d = direction(filter);
  switch (filter.sort) {
    case SortKey::kName:
    case SortKey::kStyles:
      return "(sort_name(faces.family) = ''), sort_name(faces.family) " + d +
             ", faces.family COLLATE NOCASE " + d +
             ", faces.italic, faces.width, faces.weight, faces.style, faces.id";
    case SortKey::kAdded: return "faces.added_at " + d + ", faces.family COLLATE NOCASE, faces.id";
    case SortKey::kGlyphs: return "faces.glyphs " + d + ", faces.family COLLATE NOCASE, faces.id";
    case SortKey::kWeight: return "faces.weight " + d + ", faces.family COLLATE NOCASE, faces.id";
  }
  return {};
}

// The family aggregate that orders a sort other than name and styles.
const char* family_order_aggregate(SortKey sort) {
  switch (sort) {
    case SortKey::kAdded: return "MAX(added_at)";
    case SortKey::kGlyphs: return "MAX(glyphs)";
    case SortKey::kWeight: return "MIN(weight)";
    default: return nullptr;
  }
}

Result<int64_t> count(Connection& db, const std::string& sql, const std::vector<SqlValue>& params) {
  auto stmt = db.prepare(sql);
  if (!stmt) return stmt.error();
  bind_values(*stmt, params);
  auto row = stmt->step();
  if (!row) return row.error();
  if (!*row) return Error{"Query returned no rows"};
  return read_id_row(*stmt);
}

// Runs `work` inside a read transaction, so that the count, the matches and
// the rows of one call see the same library; inside the caller's own
// transaction it runs there. `work` is told which of the two it is in. The
// order cache's triggers are installed first, outside any transaction.
template <class T, class Work>
Result<T> in_read_transaction(Connection& db, Work work) {
  if (db.in_transaction()) return work(true);
  if (Status s = hook_list_cache(db); !s) return s.error();
  std::optional<Result<T>> out;
  Status status = with_transaction(db, [&]() -> Status {
    out.emplace(work(false));
    return out->status();
  });
  if (!status) return status.error();
  return std::move(*out);
}

// Runs `work` on the view of one moment of the library: the order cache's
// own reader when there is one, else `db` itself in a read transaction.
template <class T, class Work>
Result<T> with_list_view(Connection& db, Work work) {
  auto pinned = pinned_list_view(db);
  if (!pinned) return pinned.error();
  if (*pinned) return work(**pinned);
  return in_read_transaction<T>(db, [&](bool transient) -> Result<T> {
    auto cache = current_list_cache(db, transient);
    if (!cache) return cache.error();
    return work(ListView{&db, *cache});
  });
}

// Milliseconds since `start`, and `start` moved to now.
double lap(std::chrono::steady_clock::time_point& start) {
  auto now = std::chrono::steady_clock::now();
  double ms = std::chrono::duration<double, std::milli>(now - start).count();
  start = now;
  return ms;
}

// Page bounds as SQLite applies LIMIT and OFFSET: a negative offset is 0, a
// negative limit is no limit.
struct PageBounds {
  size_t begin = 0;
  size_t end = 0;
};

PageBounds page_bounds(size_t count, int64_t offset, int64_t limit) {
  PageBounds b;
  b.begin = offset <= 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(offset), count);
  uint64_t room = count - b.begin;
  b.end = b.begin + (limit < 0 ? room : std::min<uint64_t>(static_cast<uint64_t>(limit), room));
  return b;
}

// A sort key: two terms and the item they belong to.
struct Keyed {
  int64_t k1;
  uint64_t k2;
  uint32_t item;
  bool operator<(const Keyed& o) const {
    if (k1 != o.k1) return k1 < o.k1;
    if (k2 != o.k2) return k2 < o.k2;
    return item < o.item;
  }
};

// The items of `keyed` that fall in [bounds.begin, bounds.end) in key order.
std::vector<uint32_t> select_page(std::vector<Keyed>& keyed, PageBounds bounds) {
  std::vector<uint32_t> page;
  if (bounds.begin >= bounds.end) return page;
  auto first = keyed.begin() + static_cast<ptrdiff_t>(bounds.begin);
  auto last = keyed.begin() + static_cast<ptrdiff_t>(bounds.end);
  std::nth_element(keyed.begin(), first, keyed.end());
  std::partial_sort(first, last, keyed.end());
  for (auto it = first; it != last; ++it) page.push_back(it->item);
  return page;
}

// For descending terms: reverses the order without overflow.
int64_t flip(int64_t v, bool descending) { return descending ? ~v : v; }
uint32_t flip32(uint32_t v, bool descending) { return descending ? ~v : v; }

// True when nothing but the search text (and the order) narrows the list.
bool text_only(const Filter& f) {
  return f.categories.empty() && f.scripts.empty() && !f.weight_min && !f.weight_max &&
         !f.width_min && !f.width_max && !f.italic && !f.variable && !f.color && !f.favorite &&
         !f.active && !f.collection_id && !f.folder_id && !f.duplicates && !f.min_glyphs &&
         !f.added_since;
}

// The condition and its values as one text, naming a match in the cache.
std::string condition_key(const WhereClause& where) {
  std::string key = where.sql;
  for (const SqlValue& v : where.params) {
    key += '\x1f';
    if (const auto* i = std::get_if<int64_t>(&v)) {
      key += 'i' + std::to_string(*i);
    } else if (const auto* t = std::get_if<std::string>(&v)) {
      key += 't' + std::to_string(t->size()) + ':' + *t;
    } else {
      key += '?';  // never produced by build_where; not kept
      return {};
    }
  }
  return key;
}

// The positions of the faces matching `filter` (its condition `where`),
// ascending, from the last call's match when the condition is the same;
// null when SQL names a face the cache does not hold.
Result<const std::vector<uint32_t>*> match_positions(Connection& db, OrderCache& cache,
                                                     const Filter& filter,
                                                     const WhereClause& where) {
  std::string key = condition_key(where);
  if (!key.empty() && key == cache.match_key) return &cache.matched;
  cache.match_key.clear();
  std::vector<uint32_t>& positions = cache.matched;
  positions.clear();
  if (is_everything(where)) {
    positions.resize(cache.ids.size());
    std::iota(positions.begin(), positions.end(), 0u);
    cache.match_key = std::move(key);
    return &positions;
  }
  // The search text from the cache's terms when they answer it; SQL then
  // matches the rest of the condition alone.
  std::vector<uint32_t> by_text;
  bool text_from_terms = false;
  if (!build_fts_match(filter.text).empty()) {
    auto found = match_text_in_cache(db, cache, filter.text, by_text);
    if (!found) return found.error();
    text_from_terms = *found;
  }
  if (text_from_terms && text_only(filter)) {
    positions = std::move(by_text);
    cache.match_key = std::move(key);
    return &positions;
  }
  WhereClause rest;
  if (text_from_terms) {
    Filter without_text = filter;
    without_text.text.clear();
    rest = build_where(without_text);
  }
  const WhereClause& condition = text_from_terms ? rest : where;
  // With the text alone, the full-text index answers by itself: the cache
  // holds exactly the faces of this moment, so its ids stand in for the join
  // with `faces` (ten times slower for a broad text).
  const bool fts_alone = !text_from_terms && text_only(filter) && where.params.size() == 1;
  auto stmt = fts_alone ? db.prepare_cached("SELECT rowid FROM faces_fts WHERE faces_fts MATCH ?")
                        : db.prepare_cached("SELECT faces.id FROM faces WHERE " + condition.sql);
  if (!stmt) return stmt.error();
  bind_values(*stmt, condition.params);
  for (;;) {
    auto more = stmt->step();
    if (!more) return more.error();
    if (!*more) break;
    int64_t p = cache.position_of(stmt->column_int64(0));
    if (p < 0) {
      if (fts_alone) continue;  // an index entry without its face matches nothing
      return static_cast<const std::vector<uint32_t>*>(nullptr);
    }
    positions.push_back(static_cast<uint32_t>(p));
  }
  if (text_from_terms) {
    std::vector<uint8_t> in_text(cache.ids.size(), 0);
    for (uint32_t p : by_text) in_text[p] = 1;
    std::erase_if(positions, [&](uint32_t p) { return !in_text[p]; });
  }
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  cache.match_key = std::move(key);
  return &positions;
}

// Relevance rank of each family group for the trimmed search text, made on
// demand: 0 named exactly so (ASCII case ignored), 1 named beginning with
// it, 2 otherwise.
class GroupRelevance {
 public:
  GroupRelevance(const OrderCache& cache, const RelevanceOrder& relevance) : cache_(cache) {
    if (relevance.sql.empty()) return;
    text_ = std::get<std::string>(relevance.params[0]);
    active_ = true;
    ranks_.assign(cache.group_family.size(), -1);
  }
  bool active() const { return active_; }
  int64_t operator()(uint32_t group) {
    if (!active_) return 0;
    int8_t& r = ranks_[group];
    if (r < 0) {
      const std::string& family = cache_.group_family[group];
      r = nocase_compare(family, text_) == 0 ? 0 : like_escaped_prefix(family, text_) ? 1 : 2;
    }
    return r;
  }

 private:
  const OrderCache& cache_;
  std::string text_;
  bool active_ = false;
  std::vector<int8_t> ranks_;
};

// "[1,2,3]": ids for json_each.
std::string json_ids(const std::vector<int64_t>& ids) {
  std::string out = "[";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(ids[i]);
  }
  out += ']';
  return out;
}

Result<std::vector<FaceRow>> fetch_face_rows(Connection& db, const std::vector<int64_t>& ids) {
  auto stmt = db.prepare_cached(std::string(kFaceColumns) +
                                "WHERE faces.id IN (SELECT value FROM json_each(?1))");
  if (!stmt) return stmt.error();
  stmt->bind(1, json_ids(ids));
  auto rows = collect_face_rows(*stmt);
  if (!rows) return rows.error();
  std::unordered_map<int64_t, size_t> at;
  for (size_t i = 0; i < rows->size(); ++i) at.emplace((*rows)[i].id, i);
  std::vector<FaceRow> ordered;
  ordered.reserve(ids.size());
  for (int64_t id : ids) {
    auto it = at.find(id);
    if (it != at.end()) ordered.push_back(std::move((*rows)[it->second]));
  }
  return ordered;
}

// The positions on the page of a face list: the face order walked once per
// relevance rank, keeping the matching faces.
std::vector<uint32_t> face_page_positions(OrderCache& cache, const std::vector<uint32_t>& matched,
                                          const Filter& filter, PageBounds bounds) {
  std::vector<uint32_t> on_page;
  const auto& order = cache.face_order(filter.sort, filter.descending);
  GroupRelevance relevance_of(cache, build_relevance_order(filter, "faces.family"));
  if (!relevance_of.active() && matched.size() == cache.ids.size()) {
    on_page.assign(order.begin() + static_cast<ptrdiff_t>(bounds.begin),
                   order.begin() + static_cast<ptrdiff_t>(bounds.end));
    return on_page;
  }
  std::vector<uint8_t> is_match(cache.ids.size(), 0);
  for (uint32_t p : matched) is_match[p] = 1;
  size_t place = 0;
  for (int64_t rank = 0; rank <= (relevance_of.active() ? 2 : 0) && place < bounds.end; ++rank) {
    for (uint32_t p : order) {
      if (!is_match[p] || relevance_of(cache.group[p]) != rank) continue;
      if (place >= bounds.begin) on_page.push_back(p);
      if (++place >= bounds.end) break;
    }
  }
  return on_page;
}

// The cached listing (`cached`, given the matching positions) on `view`, or
// SQL alone (`plain`) when the cache does not model the library.
template <class Page, class Cached, class Plain>
Result<Page> list_on(ListView view, ListTimings& timings, const Filter& filter, Cached cached,
                     Plain plain) {
  if (view.cache->modelled) {
    auto start = std::chrono::steady_clock::now();
    WhereClause where = build_where(filter);
    auto matched = match_positions(*view.sql, *view.cache, filter, where);
    if (!matched) return matched.error();
    timings.match_ms = lap(start);
    if (*matched != nullptr) return cached(**matched);
  }
  return plain(*view.sql);
}

Result<FacePage> search_faces_cached(ListView view, ListTimings& timings, const Filter& filter,
                                     const std::vector<uint32_t>& positions, int64_t offset,
                                     int64_t limit) {
  auto start = std::chrono::steady_clock::now();
  OrderCache& cache = *view.cache;
  FacePage page;
  page.offset = offset;
  page.total = static_cast<int64_t>(positions.size());
  PageBounds bounds = page_bounds(positions.size(), offset, limit);
  std::vector<uint32_t> on_page = face_page_positions(cache, positions, filter, bounds);
  std::vector<int64_t> ids;
  ids.reserve(on_page.size());
  for (uint32_t p : on_page) ids.push_back(cache.ids[p]);
  timings.order_ms = lap(start);
  auto rows = fetch_face_rows(*view.sql, ids);
  if (!rows) return rows.error();
  page.rows = std::move(*rows);
  timings.rows_ms = lap(start);
  return page;
}

// Aggregates of one family group over its matching faces.
struct GroupTotals {
  uint32_t group = 0;
  uint32_t rep = 0;  // position of the representative face
  int64_t max_added = 0;
  int64_t max_glyphs = 0;
  int32_t min_weight = 0;
  int64_t styles = -1;  // made when needed
};

// The family groups of the matching faces with their aggregates, and each
// group's slot among them (-1 without a match).
struct GroupedMatches {
  std::vector<GroupTotals> totals;
  std::vector<int32_t> slot;
};

// Positions ascend, so among equal scores the first face seen (lowest id)
// stays the representative.
GroupedMatches group_matches(const OrderCache& cache, const std::vector<uint32_t>& positions) {
  GroupedMatches out;
  out.slot.assign(cache.group_family.size(), -1);
  for (uint32_t p : positions) {
    uint32_t g = cache.group[p];
    if (out.slot[g] < 0) {
      out.slot[g] = static_cast<int32_t>(out.totals.size());
      out.totals.push_back({g, p, cache.added_at[p], cache.glyphs[p], cache.weight[p], -1});
      continue;
    }
    GroupTotals& t = out.totals[static_cast<size_t>(out.slot[g])];
    if (cache.score[p] < cache.score[t.rep]) t.rep = p;
    t.max_added = std::max(t.max_added, cache.added_at[p]);
    t.max_glyphs = std::max(t.max_glyphs, cache.glyphs[p]);
    t.min_weight = std::min(t.min_weight, cache.weight[p]);
  }
  return out;
}

// Number of distinct styles per group over the matching faces, for the
// groups whose slot in `wanted` is set.
void count_styles(const OrderCache& cache, const std::vector<uint32_t>& positions,
                  GroupedMatches& groups, const std::vector<bool>& wanted) {
  std::vector<uint8_t> seen(cache.family_styles, 0);
  for (size_t s = 0; s < groups.totals.size(); ++s) {
    if (wanted[s]) groups.totals[s].styles = 0;
  }
  for (uint32_t p : positions) {
    size_t s = static_cast<size_t>(groups.slot[cache.group[p]]);
    if (!wanted[s] || seen[cache.family_style[p]]) continue;
    seen[cache.family_style[p]] = 1;
    ++groups.totals[s].styles;
  }
}

// The slots of the page's families, in list order.
std::vector<uint32_t> family_page_slots(const OrderCache& cache, const GroupedMatches& groups,
                                        const Filter& filter, PageBounds bounds) {
  const bool d = filter.descending;
  GroupRelevance relevance_of(cache, build_relevance_order(filter, "family"));
  std::vector<Keyed> keyed;
  keyed.reserve(groups.totals.size());
  for (uint32_t s = 0; s < groups.totals.size(); ++s) {
    const GroupTotals& t = groups.totals[s];
    const uint64_t nocase = cache.nocase_rank[t.group];
    switch (filter.sort) {
      case SortKey::kName:
        keyed.push_back(
            {relevance_of(t.group),
             uint64_t{cache.group_unnamed[t.group]} << 32 | flip32(cache.name_rank[t.group], d),
             s});
        break;
      case SortKey::kAdded: keyed.push_back({flip(t.max_added, d), nocase, s}); break;
      case SortKey::kStyles: keyed.push_back({flip(t.styles, d), nocase, s}); break;
      case SortKey::kGlyphs: keyed.push_back({flip(t.max_glyphs, d), nocase, s}); break;
      case SortKey::kWeight: keyed.push_back({flip(t.min_weight, d), nocase, s}); break;
    }
  }
  return select_page(keyed, bounds);
}

// The representative faces' columns of the page's families; `seen[i]` tells
// whether row i was found.
Status read_representatives(Connection& db, const OrderCache& cache,
                            const GroupedMatches& groups, const std::vector<uint32_t>& on_page,
                            std::vector<FamilyRow>& rows, std::vector<bool>& seen) {
  std::vector<int64_t> rep_ids;
  std::unordered_map<int64_t, size_t> rep_at;
  for (size_t i = 0; i < on_page.size(); ++i) {
    rep_ids.push_back(cache.ids[groups.totals[on_page[i]].rep]);
    rep_at.emplace(rep_ids.back(), i);
  }
  auto reps = db.prepare_cached(
      "SELECT faces.id, family, style, variable, category, primary_script FROM faces "
      "WHERE faces.id IN (SELECT value FROM json_each(?1))");
  if (!reps) return reps.status();
  reps->bind(1, json_ids(rep_ids));
  for (;;) {
    auto more = reps->step();
    if (!more) return more.status();
    if (!*more) break;
    ColumnReader r(*reps);
    int64_t id = r.i64(0);
    auto it = rep_at.find(id);
    if (it == rep_at.end()) continue;
    FamilyRow& row = rows[it->second];
    row.face_id = id;
    row.family = r.text(1);
    row.style = r.text(2);
    row.variable = r.boolean(3);
    row.category = r.unsigned_int<uint8_t>(4);
    row.primary_script = r.unsigned_int<uint8_t>(5);
    if (Status s = r.status(); !s) return s;
    row.styles = groups.totals[on_page[it->second]].styles;
    seen[it->second] = true;
  }
  return Status::ok();
}

// SUM(active) and SUM(favorite) of the page's families over their matching
// faces. The flags are 0 or 1 (the cache checks), so the sums count the
// matching faces among the few with the flag set, which their partial
// indexes list.
Status add_flag_sums(Connection& db, const OrderCache& cache, const GroupedMatches& groups,
                     const std::vector<uint32_t>& positions, const std::vector<int32_t>& row_of_slot,
                     std::vector<FamilyRow>& rows) {
  for (bool active : {true, false}) {
    auto stmt = db.prepare_cached(active ? "SELECT id FROM faces WHERE active = 1"
                                         : "SELECT id FROM faces WHERE favorite = 1");
    if (!stmt) return stmt.status();
    for (;;) {
      auto more = stmt->step();
      if (!more) return more.status();
      if (!*more) break;
      int64_t p = cache.position_of(stmt->column_int64(0));
      if (p < 0 || !std::binary_search(positions.begin(), positions.end(),
                                       static_cast<uint32_t>(p))) {
        continue;
      }
      int32_t slot = groups.slot[cache.group[static_cast<size_t>(p)]];
      int32_t i = slot < 0 ? -1 : row_of_slot[static_cast<size_t>(slot)];
      if (i < 0) continue;
      ++(active ? rows[static_cast<size_t>(i)].active : rows[static_cast<size_t>(i)].favorite);
    }
  }
  return Status::ok();
}

Result<FamilyPage> search_families_cached(ListView view, ListTimings& timings,
                                          const Filter& filter,
                                          const std::vector<uint32_t>& positions, int64_t offset,
                                          int64_t limit) {
  auto start = std::chrono::steady_clock::now();
  OrderCache& cache = *view.cache;
  GroupedMatches groups = group_matches(cache, positions);
  FamilyPage page;
  page.offset = offset;
  page.total = static_cast<int64_t>(groups.totals.size());
  if (filter.sort == SortKey::kStyles) {
    count_styles(cache, positions, groups, std::vector<bool>(groups.totals.size(), true));
  }
  std::vector<uint32_t> on_page = family_page_slots(
      cache, groups, filter, page_bounds(groups.totals.size(), offset, limit));
  if (on_page.empty()) return page;
  std::vector<int32_t> row_of_slot(groups.totals.size(), -1);
  for (size_t i = 0; i < on_page.size(); ++i) row_of_slot[on_page[i]] = static_cast<int32_t>(i);
  if (filter.sort != SortKey::kStyles) {
    std::vector<bool> wanted(groups.totals.size(), false);
    for (uint32_t s : on_page) wanted[s] = true;
    count_styles(cache, positions, groups, wanted);
  }
  timings.order_ms = lap(start);

  std::vector<FamilyRow> rows(on_page.size());
  std::vector<bool> seen(on_page.size(), false);
  if (Status s = read_representatives(*view.sql, cache, groups, on_page, rows, seen); !s) {
    return s.error();
  }
  if (Status s = add_flag_sums(*view.sql, cache, groups, positions, row_of_slot, rows); !s) {
    return s.error();
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    if (seen[i]) page.rows.push_back(std::move(rows[i]));  // a face gone meanwhile drops its row
  }
  timings.rows_ms = lap(start);
  return page;
}

}  // namespace

Result<FaceRow> read_face_row(const Statement& row) {
  ColumnReader r(row);
  FaceRow f;
  f.id = r.i64(0);
  f.family = r.text(1);
  f.style = r.text(2);
  f.full_name = r.text(3);
  f.postscript = r.text(4);
  f.weight = r.unsigned_int<uint16_t>(5);
  f.width = r.unsigned_int<uint16_t>(6);
  f.italic = r.boolean(7);
  f.variable = r.boolean(8);
  f.active = r.boolean(9);
  f.favorite = r.boolean(10);
  f.category = r.unsigned_int<uint8_t>(11);
  f.primary_script = r.unsigned_int<uint8_t>(12);
  f.glyphs = r.unsigned_int<uint16_t>(13);
  f.path = r.text(14);
  if (Status s = r.status(); !s) return s.error();
  return f;
}

Result<FamilyRow> read_family_row(const Statement& row) {
  ColumnReader r(row);
  FamilyRow f;
  f.family = r.text(0);
  f.styles = r.i64(1);
  f.face_id = r.i64(3);
  f.style = r.text(4);
  f.variable = r.boolean(5);
  f.active = r.i64(6);
  f.favorite = r.i64(7);
  f.category = r.unsigned_int<uint8_t>(8);
  f.primary_script = r.unsigned_int<uint8_t>(9);
  if (Status s = r.status(); !s) return s.error();
  return f;
}

Result<int64_t> read_id_row(const Statement& row) {
  ColumnReader r(row);
  int64_t id = r.i64(0);
  if (Status s = r.status(); !s) return s.error();
  return id;
}

Result<std::vector<FaceRow>> collect_face_rows(Statement& stmt) {
  return collect_rows<FaceRow>(stmt, read_face_row);
}

Result<FacePage> search_faces_uncached(Connection& db, const Filter& filter, int64_t offset,
                                       int64_t limit) {
  WhereClause where = build_where(filter);
  FacePage page;
  page.offset = offset;
  auto total = count(db, "SELECT COUNT(*) FROM faces WHERE " + where.sql, where.params);
  if (!total) return total.error();
  page.total = *total;
  RelevanceOrder relevance = build_relevance_order(filter, "faces.family");
  auto stmt = db.prepare_cached(std::string(kFaceColumns) + "WHERE " + where.sql + "\nORDER BY " +
                                relevance.sql + face_order_sql(filter) + "\nLIMIT ? OFFSET ?");
  if (!stmt) return stmt.error();
  int next = bind_values(*stmt, copy_bound_values(where.params));
  next = bind_values(*stmt, relevance.params, next);
  stmt->bind(next, limit).bind(next + 1, offset);
  auto rows = collect_face_rows(*stmt);
  if (!rows) return rows.error();
  page.rows = std::move(*rows);
  return page;
}

Result<FamilyPage> search_families_uncached(Connection& db, const Filter& filter, int64_t offset,
                                            int64_t limit) {
  WhereClause where = build_where(filter);
  FamilyPage page;
  page.offset = offset;
  auto total =
      count(db, "SELECT COUNT(DISTINCT family COLLATE NOCASE) FROM faces WHERE " + where.sql,
            where.params);
  if (!total) return total.error();
  page.total = *total;

  const std::string d = direction(filter);
  std::string sql;
  std::vector<SqlValue> values = copy_bound_values(where.params);
  if (const char* aggregate = family_order_aggregate(filter.sort)) {
    // A second min/max aggregate beside MIN(score) would free the bare
    // columns from the lowest-score face, so the order's aggregate is taken
    // from its own grouping and joined by family.
    sql =
        "SELECT family, styles, score, id, style, variable, active, favorite, category, "
        "primary_script FROM (\n" +
        std::string(kFamilyColumns) + "FROM faces WHERE " + where.sql +
        "\nGROUP BY family COLLATE NOCASE) AS g\n"
        "JOIN (SELECT family AS order_family, " +
        aggregate + " AS order_key FROM faces WHERE " + where.sql +
        " GROUP BY family COLLATE NOCASE) AS o ON o.order_family = g.family COLLATE NOCASE\n"
        "ORDER BY o.order_key " +
        d + ", g.family COLLATE NOCASE\nLIMIT ? OFFSET ?";
    for (const SqlValue& v : where.params) values.push_back(v);
  } else {
    RelevanceOrder relevance = build_relevance_order(filter, "family");
    std::string order =
        filter.sort == SortKey::kStyles
            ? "styles " + d + ", family COLLATE NOCASE"
            : "(sort_name(family) = ''), sort_name(family) " + d + ", family COLLATE NOCASE " + d;
    sql = std::string(kFamilyColumns) + "FROM faces WHERE " + where.sql +
          "\nGROUP BY family COLLATE NOCASE\nORDER BY " + relevance.sql + order +
          "\nLIMIT ? OFFSET ?";
    for (const SqlValue& v : relevance.params) values.push_back(v);
  }
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return stmt.error();
  int next = bind_values(*stmt, values);
  stmt->bind(next, limit).bind(next + 1, offset);
  auto rows = collect_rows<FamilyRow>(*stmt, read_family_row);
  if (!rows) return rows.error();
  page.rows = std::move(*rows);
  return page;
}

Result<FacePage> search_faces(Connection& db, const Filter& filter, int64_t offset, int64_t limit) {
  return with_list_view<FacePage>(db, [&](ListView view) {
    return list_on<FacePage>(
        view, list_timings(db), filter,
        [&](const std::vector<uint32_t>& matched) {
          return search_faces_cached(view, list_timings(db), filter, matched, offset, limit);
        },
        [&](Connection& sql) { return search_faces_uncached(sql, filter, offset, limit); });
  });
}

Result<FamilyPage> search_families(Connection& db, const Filter& filter, int64_t offset,
                                   int64_t limit) {
  return with_list_view<FamilyPage>(db, [&](ListView view) {
    return list_on<FamilyPage>(
        view, list_timings(db), filter,
        [&](const std::vector<uint32_t>& matched) {
          return search_families_cached(view, list_timings(db), filter, matched, offset, limit);
        },
        [&](Connection& sql) { return search_families_uncached(sql, filter, offset, limit); });
  });
}

Result<std::vector<int64_t>> search_face_ids_uncached(Connection& db, const Filter& filter,
                                                      int64_t limit) {
  WhereClause where = build_where(filter);
  RelevanceOrder relevance = build_relevance_order(filter, "faces.family");
  auto stmt = db.prepare("SELECT faces.id FROM faces WHERE " + where.sql + "\nORDER BY " +
                         relevance.sql + face_order_sql(filter) + "\nLIMIT ?");
  if (!stmt) return stmt.error();
  int next = bind_values(*stmt, copy_bound_values(where.params));
  next = bind_values(*stmt, relevance.params, next);
  stmt->bind(next, limit);
  return collect_rows<int64_t>(*stmt, read_id_row);
}

Result<std::vector<int64_t>> search_face_ids(Connection& db, const Filter& filter, int64_t limit) {
  using Ids = std::vector<int64_t>;
  return with_list_view<Ids>(db, [&](ListView view) {
    return list_on<Ids>(
        view, list_timings(db), filter,
        [&](const std::vector<uint32_t>& matched) -> Result<Ids> {
          PageBounds bounds = page_bounds(matched.size(), 0, limit);
          Ids ids;
          ids.reserve(bounds.end);
          for (uint32_t p : face_page_positions(*view.cache, matched, filter, bounds)) {
            ids.push_back(view.cache->ids[p]);
          }
          return ids;
        },
        [&](Connection& sql) { return search_face_ids_uncached(sql, filter, limit); });
  });
}

Result<std::vector<FaceRow>> query_family_faces(Connection& db, const std::string& family) {
  auto stmt = db.prepare_cached(std::string(kFaceColumns) +
                                "WHERE family = ?1 COLLATE NOCASE\n"
                                "ORDER BY width, italic, weight, style, faces.id");
  if (!stmt) return stmt.error();
  stmt->bind(1, family);
  return collect_face_rows(*stmt);
}

}  // namespace glyphbase
