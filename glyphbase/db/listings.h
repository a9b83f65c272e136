// The read queries behind the library's lists: a page of faces matching a
// Filter, a page of families with one representative face each, the ids of
// all matching faces, and all faces of one family.
//
// Orders. Faces sorted by name or styles: families whose sort key is empty
// last, then sort key and family (ignoring ASCII case) in the filter's
// direction, then italic, width, weight and style ascending; by added,
// glyphs or weight: that column in the filter's direction, then the family.
// Families: by name as above; by added, styles, glyphs or weight: the
// family's newest face, number of styles, richest face or lightest face in
// the filter's direction, then the family ascending. Sorted by name with a
// search text, families named exactly like the trimmed text come first, then
// those whose name begins with it. Rows equal in every term of a face order
// come in face id order, so pages never overlap.
//
// A family's representative face is, in every order, its matching face with
// the lowest score: 100,000,000 for an expert, ligature or phonetic face,
// plus 1,000,000 when italic, plus 100 per unit of weight away from 400, plus
// 10 per unit of width away from 5, plus the face index; the lowest face id
// among equal scores.
//
// search_faces and search_families keep an order cache for the connection
// (list_cache.h: 7 to 14 MB for 100,000 faces) on a reader connection of its
// own that holds one moment of the library, so a page's total and rows
// agree; after another connection commits they answer from that moment until
// the next one is read in the background. Inside the caller's transaction,
// or without a library file, they read on the connection itself.
//
// Every function takes an open library connection, used by one thread at a
// time (callers hold the `db` lock), returns plain records owned by the
// caller, and returns the first database or column-conversion error with no
// partial result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "glyphbase/db/filter.h"
#include "glyphbase/db/records.h"
#include "glyphbase/db/sqlite.h"
#include "glyphbase/util/result.h"

namespace glyphbase {

// The page of faces matching `filter` from `offset` (a negative offset reads
// from the first row and is returned unchanged), at most `limit` rows, with
// the number of matches over all pages.
Result<FacePage> search_faces(Connection& db, const Filter& filter, int64_t offset, int64_t limit);

// The page of families (faces grouped by family, ignoring ASCII case) having
// at least one face matching `filter`; counts and the representative face
// are taken over the matching faces only.
Result<FamilyPage> search_families(Connection& db, const Filter& filter, int64_t offset,
                                   int64_t limit);

// The ids of the first `limit` faces matching `filter` (a negative limit:
// all), in the order search_faces lists them and from the same moment of the
// library: what a bulk action on the list reaches first.
Result<std::vector<int64_t>> search_face_ids(Connection& db, const Filter& filter, int64_t limit);

// Every face whose family equals `family` ignoring ASCII case, ordered by
// width, italic, weight, style and id.
Result<std::vector<FaceRow>> query_family_faces(Connection& db, const std::string& family);

// The same three listings computed by SQL alone, without the per-connection
// order cache: slow on large libraries (every call groups and sorts the whole
// match set). Used when the library holds values the cache does not model.
Result<FacePage> search_faces_uncached(Connection& db, const Filter& filter, int64_t offset,
                                       int64_t limit);
Result<FamilyPage> search_families_uncached(Connection& db, const Filter& filter, int64_t offset,
                                            int64_t limit);
Result<std::vector<int64_t>> search_face_ids_uncached(Connection& db, const Filter& filter,
                                                      int64_t limit);

// Row readers. read_face_row reads the fifteen FaceRow columns at positions
// 0-14; read_family_row positions 0, 1 and 3-9 of a family row; read_id_row
// one integer at position 0. An unsigned column whose value does not fit its
// field, or a column of another SQL type, is an error.
Result<FaceRow> read_face_row(const Statement& row);
Result<FamilyRow> read_family_row(const Statement& row);
Result<int64_t> read_id_row(const Statement& row);

// Steps `stmt` to its end, reading each row with read_face_row.
Result<std::vector<FaceRow>> collect_face_rows(Statement& stmt);

}  // namespace glyphbase
