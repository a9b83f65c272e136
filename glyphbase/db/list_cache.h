// The per-connection order cache behind the face and family lists.
//
// Ordering and grouping a large library in SQL costs hundreds of
// milliseconds per page (a sort_name call per row, ten LIKE tests per row
// for the representative face, a COUNT(DISTINCT) per family). The cache
// holds, for every face, the values those orders and aggregates are made of
// (family group, sort keys, score, style key, added time, glyph count,
// weight), read once; a list call then asks SQL only for the matching ids and
// for the rows of the page. It is rebuilt when another connection commits
// (PRAGMA data_version) or this connection writes the faces table (temporary
// triggers, which change nothing in the file).
//
// The cache models the schema's types: text names without NUL characters and
// integer numbers within 32 bits (added time and glyph count 64). A library
// holding anything else is listed by SQL alone (`modelled` false).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "glyphbase/db/filter.h"
#include "glyphbase/db/sqlite.h"
#include "glyphbase/util/result.h"

namespace glyphbase {

struct ListCache {
  // Validity: bumped by the temporary triggers on this connection's writes
  // to `faces`; the cache is current when both numbers match.
  int64_t generation = 0;
  bool hooked = false;  // triggers and their function are installed
  int64_t built_generation = -1;
  int64_t built_data_version = -1;
  bool modelled = false;

  // Faces, by position, in ascending id order.
  std::vector<int64_t> ids;
  std::vector<uint32_t> group;      // family group: equal names ignoring ASCII case
  std::vector<int64_t> score;       // representative-face score, lower is better
  std::vector<uint32_t> style_key;  // interned postscript|style|weight|italic
  std::vector<int64_t> added_at;
  std::vector<int64_t> glyphs;
  std::vector<int32_t> weight;
  std::vector<int32_t> width;
  std::vector<int32_t> italic;
  std::vector<uint32_t> style_rank;  // rank of the style text, byte order

  // Family groups.
  std::vector<std::string> group_family;  // the first face's family text
  std::vector<uint8_t> group_unnamed;     // 1 when the family's sort key is empty
  std::vector<uint32_t> name_rank;        // rank by (sort key, family ignoring case)
  std::vector<uint32_t> nocase_rank;      // rank by family ignoring ASCII case

  // Face orders, made on first use: order[k] lists positions in list order,
  // rank[k][position] is the place of a face in it. k = 2 * sort + descending
  // with sort 0 name (also styles), 1 added, 2 glyphs, 3 weight.
  std::array<std::vector<uint32_t>, 8> order;
  std::array<std::vector<uint32_t>, 8> rank;

  std::array<bool, 8> order_made{};
  // id -> position + 1, when the ids are dense enough for a table.
  std::vector<int64_t> dense_positions;

  // The position of face `id`, or -1.
  int64_t position_of(int64_t id) const;
  // The face order of a sort and direction, made on first use: the positions
  // in list order, and each position's place in that list.
  const std::vector<uint32_t>& face_order(SortKey sort, bool descending);
  const std::vector<uint32_t>& face_rank(SortKey sort, bool descending);

 private:
  void make_face_order(int k);
};

// Installs the temporary triggers that tell the cache of `db` about the
// connection's own writes to `faces`, once per connection. Does nothing
// inside an open transaction (its rollback would drop them). Errors are the
// database's.
Status hook_list_cache(Connection& db);

// Brings the cache of `db` up to date (reading the faces table when it is
// stale) and returns it; it stays owned by the connection. A cache made
// while the caller's own transaction is open (`in_callers_transaction`), or
// before the triggers exist, may hold rows that are rolled back later and is
// not kept for the next call. Errors are the database's.
Result<ListCache*> current_list_cache(Connection& db, bool in_callers_transaction);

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
