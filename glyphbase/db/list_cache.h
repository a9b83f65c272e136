// The order cache behind the face and family lists.
//
// Ordering and grouping a large library in SQL costs hundreds of
// milliseconds per page (a sort_name call per row, ten LIKE tests per row
// for the representative face, a COUNT(DISTINCT) per family). The cache
// holds, for every face, the values those orders and aggregates are made of
// (family group, sort keys, score, style key, added time, glyph count,
// weight), read once; a list call then asks SQL only for the matching ids and
// for the rows of the page. It also holds the terms of every face's full-text
// columns (token_index.h), from which a search text is matched without the
// full-text index.
//
// Reading a library of 100,000 faces takes a few hundred milliseconds, too
// long for the UI thread after every batch a scan commits. So the cache of a
// library file lives on a reader connection of the connection's background
// reader (background_reader.h), which keeps its read transaction open: the
// cache and every statement of a list call then see one moment of the
// library. When another connection commits, the next list call has the
// background reader's thread read a new cache on a second reader and answers
// from the last one until the new one is ready; it answers from the new one
// once that is done. A library of fewer faces than the reader's sync limit,
// the first call, and the connection's own writes to the faces' listed
// columns build it on the calling thread instead. The connection's other own
// writes (favourites, active flags, collections) move the reader to the
// newest moment without rebuilding, when no other connection has committed
// since. read_library_ahead brings it to the newest moment ahead of the next
// call.
//
// A connection on a database without a file of its own (":memory:"), and a
// call inside the caller's own transaction, use a cache read on the
// connection itself, within one read transaction per call.
//
// The cache models the schema's types: text names without NUL characters,
// integer numbers within 32 bits (added time and glyph count 64), active and
// favourite flags 0 or 1. A library holding anything else is listed by SQL
// alone (`modelled` false).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "glyphbase/db/filter.h"
#include "glyphbase/db/sqlite.h"
#include "glyphbase/db/token_index.h"
#include "glyphbase/util/result.h"

namespace glyphbase {

// The listed values of every face at one moment of the library. Used by one
// thread at a time.
struct OrderCache {
  bool modelled = false;

  // Faces, by position, in ascending id order.
  std::vector<int64_t> ids;
  std::vector<uint32_t> group;         // family group: equal names ignoring ASCII case
  std::vector<int64_t> score;          // representative-face score, lower is better
  std::vector<uint32_t> family_style;  // distinct (group, postscript|style|weight|italic)
  std::vector<int64_t> added_at;
  std::vector<int64_t> glyphs;
  std::vector<int32_t> weight;
  std::vector<int32_t> width;
  std::vector<int32_t> italic;
  std::vector<uint32_t> style_rank;  // rank of the style text, byte order
  uint32_t family_styles = 0;        // number of distinct family_style values

  // Family groups.
  std::vector<std::string> group_family;  // the first face's family text
  std::vector<uint8_t> group_unnamed;     // 1 when the family's sort key is empty
  std::vector<uint32_t> name_rank;        // rank by (sort key, family ignoring case)
  std::vector<uint32_t> nocase_rank;      // rank by family ignoring ASCII case

  // id -> position + 1, when the ids are dense enough for a table.
  std::vector<int64_t> dense_positions;

  // The terms of every face's full-text columns; none when the full-text
  // module's tokenizer could not be had.
  std::optional<TokenIndex> terms;

  // The faces matched by the last condition asked for (`match_key` names
  // it), kept for the next page of the same list.
  std::string match_key;
  std::vector<uint32_t> matched;

  // The position of face `id`, or -1.
  int64_t position_of(int64_t id) const;
  // The face order of a sort and direction, made on first use: the positions
  // in list order, and each position's place in that list.
  const std::vector<uint32_t>& face_order(SortKey sort, bool descending);
  const std::vector<uint32_t>& face_rank(SortKey sort, bool descending);
  // Makes all face orders now (the background build does, off the UI thread).
  void make_all_face_orders();

 private:
  // order[k] lists positions in list order, rank[k][position] is the place of
  // a face in it; k = 2 * sort + descending with sort 0 name (also styles),
  // 1 added, 2 glyphs, 3 weight.
  std::array<std::vector<uint32_t>, 8> order_;
  std::array<std::vector<uint32_t>, 8> rank_;
  std::array<bool, 8> order_made_{};
  void make_face_order(int k);
};

// What a list call answers from: `sql` runs its statements (the cache's own
// reader, or the caller's connection), `cache` holds the orders of the same
// moment of the library. Both live until the next list call on the caller's
// connection.
struct ListView {
  Connection* sql = nullptr;
  OrderCache* cache = nullptr;
};

// Where the last list call on a connection spent its time, in milliseconds,
// and which state of the cache it answered from.
struct ListTimings {
  double cache_ms = 0;  // bringing the cache up to date on the calling thread
  double match_ms = 0;  // the matching faces (full-text and filter SQL)
  double order_ms = 0;  // ordering and grouping in the cache
  double rows_ms = 0;   // reading the page's rows
  bool stale = false;   // answered from the last moment while a newer one is read
  double background_ms = 0;  // the last background read, made on another thread
};

// Installs the background reader's triggers, which tell the cache of `db`
// about the connection's own writes to `faces`, once per connection. Does
// nothing inside an open transaction (its rollback would drop them). Errors
// are the database's.
Status hook_list_cache(Connection& db);

// The view a list call on `db` answers from through the cache's reader:
// none when `db` is inside a transaction or has no file a reader can open
// (the caller then uses current_list_cache). Not thread-safe: callers hold
// the lock of `db`. Errors are the database's.
Result<std::optional<ListView>> pinned_list_view(Connection& db);

// Starts reading the order cache of `db` on the background reader's thread,
// so that the first list call finds it ready or under way (start-up opens
// the window meanwhile). Does nothing when a cache is current or being read,
// inside a transaction, or without a file a reader can open. Same thread
// rule as pinned_list_view. Errors are the database's.
Status warm_list_cache(Connection& db);

// Brings the cache read on `db` itself up to date (reading the faces table
// when it is stale) and returns it; it stays owned by the connection. A cache
// made while the caller's own transaction is open (`in_callers_transaction`),
// or before the triggers exist, may hold rows that are rolled back later and
// is not kept for the next call. Errors are the database's.
Result<OrderCache*> current_list_cache(Connection& db, bool in_callers_transaction);

// The positions, ascending, of the faces that the full-text match of `text`
// (build_fts_match) names at the cache's moment, from the cache's terms.
// False, leaving `positions` alone, when the cache holds no terms or a word
// of the text is not exactly one term to the index's tokenizer (SQL then
// matches). `db` is a connection on the cache's moment; on a library whose
// full-text index holds its faces' texts, as its triggers keep it, the
// answer is the match's. Errors are the tokenizer's.
Result<bool> match_text_in_cache(Connection& db, const OrderCache& cache, std::string_view text,
                                 std::vector<uint32_t>& positions);

// The timings of `db`'s last list call, for the benchmark; list calls fill
// them in.
ListTimings& list_timings(Connection& db);

// SQLite's NOCASE comparison (ASCII letters folded, bytes compared up to the
// shorter length or a NUL of the left text, then the lengths).
int nocase_compare(std::string_view a, std::string_view b);

// `text LIKE pattern ESCAPE '\'` as SQLite evaluates it, for the pattern made
// of `prefix` with \, % and _ escaped and one % appended: `text` begins with
// `prefix`, ASCII letters matched regardless of case. SQLite reads both as
// NUL-terminated text, so a NUL in `prefix` ends the pattern there (without
// its final %).
bool like_escaped_prefix(std::string_view text, std::string_view prefix);

// The expert, ligature or phonetic mark of the representative-face score:
// style or PostScript name containing "expert", "ligature" or "phonetic"
// (ASCII case ignored), or a PostScript name with a lower-case letter then
// "Exp" or "Ep" at its end or before a "-". For texts without NUL.
bool is_marked_face(std::string_view style, std::string_view postscript);

}  // namespace glyphbase
