// The detail of one face: its stored FaceInfo, its file's path and size, its
// flags, the paths of identical copies, the other versions of the same style
// and the collections that hold it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "glyphbase/db/records.h"
#include "glyphbase/db/sqlite.h"
#include "glyphbase/model/face_info.h"
#include "glyphbase/util/result.h"

namespace glyphbase {

// Reads the face `face_id`. Identical copies are the other faces with the
// same fingerprint (in no promised order); other versions are faces of the
// same family (ASCII case ignored) with exactly the same PostScript name,
// style, weight and italic flag but another fingerprint, by path; the
// collections come in no promised order. An axes text that cannot be read
// gives no axes and is not an error. Fails with "Query returned no rows" when
// the face does not exist, or with the first database or column-conversion
// error; no partial result. The caller holds the connection for the call.
Result<FaceDetail> load_face_detail(Connection& db, int64_t face_id);

// Reads a stored axes text: a JSON array of axis records, each an object with
// the keys tag, min, default and max in any order (other keys ignored) or an
// array of those four values. Returns the axes, or the reading error (also
// for a missing or repeated key, a value of the wrong kind, or text after the
// array). Pure; thread-safe.
Result<std::vector<Axis>> parse_axes_json(std::string_view text);

}  // namespace glyphbase
