// The library folders as the user adds and removes them. A folder's rows are
// made by ensure_folder (store.h), its files by the scan; the folder list
// with its counts is query_folders (user_data.h).
//
// Each function takes an open library connection (one thread at a time; on
// the command side the caller holds the db lock of AppState), must not be
// called inside a transaction, and returns the first database error
// unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "glyphbase/db/sqlite.h"
#include "glyphbase/util/result.h"

namespace glyphbase {

// ensure_folder for each path in order: the folder ids, one per path. Stops
// at the first error; the folders registered before it stay.
Result<std::vector<int64_t>> ensure_folders(Connection& db, const std::vector<std::string>& paths);

// Removes folder `folder_id` in one write transaction: first each of its
// files that another listed folder also holds is handed over to that folder
// (hand_over_held_files), then the folder row goes, and with it, by the
// schema's cascades, its remaining files, their faces, memberships and
// full-text entries. Returns the distinct paths of the removed files that
// had an active face, which the caller unregisters; nothing is removed when
// it fails. An id without a row removes nothing and returns no path.
Result<std::vector<std::string>> remove_folder(Connection& db, int64_t folder_id);

}  // namespace glyphbase
