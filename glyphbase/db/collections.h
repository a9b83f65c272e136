// Creating, renaming and deleting collections. Membership and the list of
// collections with their counts are in user_data.h.
//
// Each function takes an open library connection (one thread at a time; on
// the command side the caller holds the db lock of AppState), runs one
// statement outside any transaction of its own, and returns the first
// database error unchanged. Names are stored as given: the command layer
// trims them and refuses an empty one before it calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "glyphbase/db/sqlite.h"
#include "glyphbase/util/result.h"

namespace glyphbase {

// Adds a top-level collection named `name` with the colour text `color`
// (none: NULL), placed after every other one: its sort is one more than the
// highest so far, 1 for the first. Returns the new collection's id.
Result<int64_t> create_collection(Connection& db, const std::string& name,
                                  const std::optional<std::string>& color);

// Renames collection `id`. An id without a row changes nothing and is no
// error.
Status rename_collection(Connection& db, int64_t id, const std::string& name);

// Deletes collection `id`; the schema's cascades remove its memberships and
// its child collections. An id without a row is no error.
Status delete_collection(Connection& db, int64_t id);

}  // namespace glyphbase
