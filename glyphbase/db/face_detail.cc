/*
 * Loads one face by joining its row with its file's row, then fills three lists from further
 * queries: paths of faces with the same hash, other releases of the style, and collection ids.
 * load_face_detail runs the four queries in turn; later ones bind values that the first one read,
 * so the detail row has to come first. Columns are type-checked as they are read, and a failed
 * read ends the load. The axes column holds JSON text, which parse_axes_json feeds through
 * AxesReader, a state machine driven by parser events; a failure there costs the axes and not the
 * face.
 */
#include "glyphbase/db/face_detail.h"

#include <nlohmann/json.hpp>

#include "glyphbase/db/column_reader.h"
#include "glyphbase/db/listings.h"

namespace glyphbase {
namespace {

// Column positions here are the indexes used in read_face_detail_row, so the two must change
// together: faces.id is 0, width is 16 and faces.hash is 32. The inner join yields no row for a
// face whose file row is absent.
constexpr const char* kDetailSql =
    "SELECT faces.id, files.path, files.size, face_index, family, style, full_name, postscript, "
    "version, designer,\n"
    "  foundry, vendor, license, license_url, copyright, weight, width, italic, mono, category, "
    "variable, axes,\n"
    "  instances, glyphs, chars, scripts, primary_script, outline, color, fs_type, favorite, "
    "active, faces.hash\n"
    "FROM faces JOIN files ON files.id = faces.file_id WHERE faces.id = ?1";

// The second condition keeps the face itself out of its own list of copies, since it trivially
// shares its hash.
constexpr const char* kCopiesSql =
    "SELECT files.path FROM faces JOIN files ON files.id = faces.file_id "
    "WHERE faces.hash = ?1 AND faces.id != ?2";

// NOCASE applies to the family comparison alone. The test on the hash leaves out the face itself
// and its identical copies, which the copies query reports.
constexpr const char* kVersionsSql =
    "SELECT files.path, faces.version FROM faces JOIN files ON files.id = faces.file_id\n"
    "WHERE faces.family = ?1 COLLATE NOCASE AND faces.postscript = ?2 AND faces.style = ?3 "
    "AND faces.weight = ?4\n"
    "  AND faces.italic = ?5 AND faces.hash != ?6\n"
    "ORDER BY files.path";

constexpr const char* kCollectionsSql =
    "SELECT collection_id FROM collection_faces WHERE face_id = ?1";

// The detail row: the FaceDetail fields (lists still empty) and the hash.
struct DetailRow {
  FaceDetail detail;
  int64_t hash = 0;
};

// Reads straight through without checking each column: after a failed read the reader returns zero
// values, so `out` may be half filled until the status check below decides.
Result<DetailRow> read_face_detail_row(const Statement& row) {
  ColumnReader r(row);
  DetailRow out;
  FaceDetail& d = out.detail;
  FaceInfo& info = d.info;
  d.id = r.i64(0);
  d.path = r.text(1);
  d.size = r.i64(2);
  info.face_index = r.unsigned_int<uint32_t>(3);
  info.family = r.text(4);
  info.style = r.text(5);
  info.full_name = r.text(6);
  info.postscript = r.text(7);
  info.version = r.text(8);
  info.designer = r.text(9);
  info.foundry = r.text(10);
  info.vendor = r.text(11);
  info.license = r.text(12);
  info.license_url = r.text(13);
  info.copyright = r.text(14);
  info.weight = r.unsigned_int<uint16_t>(15);
  info.width = r.unsigned_int<uint16_t>(16);
  info.italic = r.boolean(17);
  info.mono = r.boolean(18);
  info.category = r.unsigned_int<uint8_t>(19);
  info.variable = r.boolean(20);
  // Held as text for now, because parsing it makes sense only once the whole row is known to have
  // been read.
  std::string axes = r.text(21);
  info.instances = r.unsigned_int<uint16_t>(22);
  info.glyphs = r.unsigned_int<uint16_t>(23);
  info.chars = r.unsigned_int<uint32_t>(24);
  // SQLite integers are signed, so a mask with bit 63 set is stored as a negative number. The cast
  // restores the bits: -9223372036854775807 becomes 0x8000000000000001. A range-checked unsigned
  // read would reject it.
  info.scripts = static_cast<uint64_t>(r.i64(25));
  info.primary_script = r.unsigned_int<uint8_t>(26);
  info.outline = r.unsigned_int<uint8_t>(27);
  info.color = r.boolean(28);
  info.fs_type = r.unsigned_int<uint16_t>(29);
  d.favorite = r.boolean(30);
  d.active = r.boolean(31);
  out.hash = r.i64(32);
  if (Status s = r.status(); !s) return s.error();
  // An unreadable axes text only loses the axes.
  if (auto parsed = parse_axes_json(axes)) info.axes = std::move(*parsed);
  return out;
}

Result<std::string> read_path_row(const Statement& row) {
  ColumnReader r(row);
  std::string path = r.text(0);
  if (Status s = r.status(); !s) return s.error();
  return path;
}

// Braced initializers are evaluated left to right, so column 0 is read first and its error is the
// one kept if both columns are bad.
Result<OtherVersion> read_version_row(const Statement& row) {
  ColumnReader r(row);
  OtherVersion v{r.text(0), r.text(1)};
  if (Status s = r.status(); !s) return s.error();
  return v;
}

Result<std::vector<int64_t>> collect_collection_ids(Statement& stmt) {
  return collect_rows<int64_t>(stmt, read_id_row);
}

// SAX receiver for the axes text. Each axis is an object (keys in any order,
// unknown keys skipped, each known key once) or an array of four values.
class AxesReader {
 public:
  using json = nlohmann::json;

  std::vector<Axis> axes;
  std::optional<Error> error;

  bool null() { return scalar(Kind::kOther, 0, {}); }
  bool boolean(bool) { return scalar(Kind::kOther, 0, {}); }
  bool number_integer(json::number_integer_t v) {
    return scalar(Kind::kNumber, static_cast<double>(v), {});
  }
  bool number_unsigned(json::number_unsigned_t v) {
    return scalar(Kind::kNumber, static_cast<double>(v), {});
  }
  bool number_float(json::number_float_t v, const json::string_t&) {
    return scalar(Kind::kNumber, v, {});
  }
  bool string(json::string_t& v) { return scalar(Kind::kString, 0, v); }
  bool binary(json::binary_t&) { return fail("invalid type: binary, expected struct Axis"); }

  bool start_object(std::size_t) {
    // Inside an ignored value only the depth is tracked, so that the matching end event can be
    // recognised and the state of the current axis stays untouched.
    if (skip_ > 0) return ++skip_, true;
    if (state_ == State::kTop) return fail("invalid type: map, expected a sequence");
    if (state_ == State::kList) {
      state_ = State::kObject;
      current_ = Axis{};
      seen_ = 0;
      key_ = -1;
      return true;
    }
    // A container under an unknown key starts a skip. For "extra":[1,{"a":[2]}] the depth goes 1,
    // 2, 3 and back to 0, after which the next key belongs to the axis again.
    if (state_ == State::kObject && key_ < 0) return ++skip_, true;
    return fail("invalid type: map, expected a number");
  }

  bool start_array(std::size_t) {
    if (skip_ > 0) return ++skip_, true;
    if (state_ == State::kTop) return state_ = State::kList, true;
    if (state_ == State::kList) {
      // A nested array is the positional form of an axis. Clearing `seen_` matters here, because
      // its bit count picks the field for the next element.
      state_ = State::kTuple;
      current_ = Axis{};
      seen_ = 0;
      return true;
    }
    if (state_ == State::kObject && key_ < 0) return ++skip_, true;
    return fail("invalid type: sequence, expected struct Axis field");
  }

  // Names are compared exactly, and the index found is both the field number and the bit in
  // `seen_`. A repeated key is refused before its value arrives; repeated unknown keys pass.
  bool key(json::string_t& name) {
    if (skip_ > 0) return true;
    static constexpr std::string_view kKeys[] = {"tag", "min", "default", "max"};
    key_ = -1;
    for (int i = 0; i < 4; ++i) {
      if (kKeys[i] == name) key_ = i;
    }
    if (key_ >= 0 && (seen_ & (1 << key_))) return fail("duplicate field `" + name + "`");
    return true;
  }

  bool end_object() {
    if (skip_ > 0) return --skip_, true;
    // 0xF means that all four field bits are set. An axis is added to the list only at this point,
    // so an incomplete one never gets in.
    if (seen_ != 0xF) return fail("missing field in struct Axis");
    axes.push_back(current_);
    state_ = State::kList;
    return true;
  }

  bool end_array() {
    if (skip_ > 0) return --skip_, true;
    if (state_ == State::kTuple) {
      if (seen_ != 0xF) return fail("invalid length, expected struct Axis with 4 elements");
      axes.push_back(current_);
      state_ = State::kList;
      return true;
    }
    // Only the outer list can end here, since tuples and skipped arrays were handled above. Text
    // after it is rejected by the parser, which insists on reaching the end of the input.
    state_ = State::kDone;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    return fail(ex.what());
  }

 private:
  enum class State { kTop, kList, kObject, kTuple, kDone };
  enum class Kind { kNumber, kString, kOther };

  // Keeps the first error and returns false, which makes the parser stop at the current event.
  bool fail(std::string message) {
    if (!error) error = Error{std::move(message)};
    return false;
  }

  // Common end of all scalar events. It finds the field from the key or the position, checks the
  // kind, stores the value and marks the field as read.
  bool scalar(Kind kind, double number, const std::string& text) {
    if (skip_ > 0) return true;
    int field;
    if (state_ == State::kObject) {
      if (key_ < 0) return true;  // unknown key
      field = key_;
    } else if (state_ == State::kTuple) {
      if (seen_ == 0xF) return fail("invalid length, expected struct Axis with 4 elements");
      // Tuple fields are filled in order, so the number of bits set is the next field: after tag
      // and min, `seen_` is 0b0011 and the count 2 selects default. The check above stops a fifth
      // element before it could be taken for field 4.
      field = __builtin_popcount(seen_);
    } else {
      return fail("invalid type, expected " +
                  std::string(state_ == State::kTop ? "a sequence" : "struct Axis"));
    }
    if (field == 0) {
      if (kind != Kind::kString) return fail("invalid type, expected a string");
      current_.tag = text;
    } else {
      if (kind != Kind::kNumber) return fail("invalid type, expected f32");
      float value = static_cast<float>(number);
      (field == 1 ? current_.min : field == 2 ? current_.default_value : current_.max) = value;
    }
    seen_ |= 1 << field;
    return true;
  }

  State state_ = State::kTop;
  Axis current_;
  int seen_ = 0;  // bit i: field i of the current axis was read
  int key_ = -1;  // object form: the field of the last key, -1 unknown
  int skip_ = 0;  // open containers inside an ignored value
};

}  // namespace

// Axes read before an error are dropped with the reader, so a caller gets the complete list or
// none.
Result<std::vector<Axis>> parse_axes_json(std::string_view text) {
  AxesReader reader;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
  // The parser's result alone gives no reason, so the reader's own message is preferred and the
  // fixed text is the fallback.
  if (!ok || reader.error) return reader.error ? *reader.error : Error{"invalid axes"};
  return std::move(reader.axes);
}

Result<FaceDetail> load_face_detail(Connection& db, int64_t face_id) {
  auto stmt = db.prepare(kDetailSql);
  if (!stmt) return stmt.error();
  stmt->bind(1, face_id);
  auto found = stmt->step();
  if (!found) return found.error();
  if (!*found) return Error{"Query returned no rows"};
  auto row = read_face_detail_row(*stmt);
  if (!row) return row.error();
  FaceDetail detail = std::move(row->detail);
  const int64_t hash = row->hash;
  // Lets go of the detail statement before the other queries run. It must stay after
  // read_face_detail_row, which reads from the statement's current row; `detail` and `hash`
  // already hold what is needed later.
  stmt = Statement();

  auto copies = db.prepare_cached(kCopiesSql);
  if (!copies) return copies.error();
  copies->bind(1, hash).bind(2, face_id);
  auto paths = collect_rows<std::string>(*copies, read_path_row);
  if (!paths) return paths.error();
  detail.duplicates = std::move(*paths);

  auto versions = db.prepare_cached(kVersionsSql);
  if (!versions) return versions.error();
  // The comparison values come from the loaded row, so this has to follow the detail query. The
  // bind numbers match ?1 to ?6 in kVersionsSql.
  versions->bind(1, detail.info.family).bind(2, detail.info.postscript).bind(3, detail.info.style);
  versions->bind(4, int64_t{detail.info.weight}).bind(5, int64_t{detail.info.italic ? 1 : 0});
  versions->bind(6, hash);
  auto others = collect_rows<OtherVersion>(*versions, read_version_row);
  if (!others) return others.error();
  detail.other_versions = std::move(*others);

  // A face that is in no collection gives an empty list here, not an error.
  auto collections = db.prepare_cached(kCollectionsSql);
  if (!collections) return collections.error();
  collections->bind(1, face_id);
  auto ids = collect_collection_ids(*collections);
  if (!ids) return ids.error();
  detail.collections = std::move(*ids);
  return detail;
}

}  // namespace glyphbase
