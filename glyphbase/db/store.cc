#include "glyphbase/db/store.h"

#include <algorithm>
#include <array>
#include <functional>
#include <new>
#include <optional>
#include <unordered_map>

#include "glyphbase/db/library.h"
#include "glyphbase/util/json_writer.h"
#include "glyphbase/util/unicode.h"
#include "glyphbase/util/utf8.h"

namespace glyphbase {
namespace {

constexpr const char* kSelectFolderSnapshot =
    "SELECT path, id, size, mtime FROM files WHERE folder_id=?1";
// The files below a folder's prefix ?1 (?2 is the prefix with its final "/"
// raised to "0", the next byte) that other folders own; the range is read
// through the path index.
constexpr const char* kSelectFilesBelow =
    "SELECT path, id, size, mtime, folder_id FROM files "
    "WHERE path >= ?1 AND path < ?2 AND folder_id IS NOT ?3";
constexpr const char* kMoveFile = "UPDATE files SET folder_id=?1 WHERE id=?2";
constexpr const char* kHandOverBelow =
    "UPDATE files SET folder_id=?1 WHERE folder_id=?2 AND path >= ?3 AND path < ?4";

constexpr const char* kUpsertFile =
    "INSERT INTO files(path, folder_id, size, mtime, hash, face_count, error) "
    "VALUES (?1,?2,?3,?4,?5,?6,?7) "
    "ON CONFLICT(path) DO UPDATE SET folder_id=excluded.folder_id, size=excluded.size, "
    "mtime=excluded.mtime, hash=excluded.hash, face_count=excluded.face_count, "
    "error=excluded.error RETURNING id";

// The faces of the batch being stored, read in place by the virtual table
// scan_batch_faces (see BatchFaces below); its columns are kFaceColumns.
constexpr const char* kFaceColumns =
    "file_id, face_index, family, style, full_name, postscript, version, designer, foundry, "
    "vendor, license, license_url, copyright, weight, width, italic, mono, category, variable, "
    "axes, instances, glyphs, chars, scripts, primary_script, outline, color, fs_type, hash";
constexpr const char* kBatchFacesModule = "scan_batch_faces";
// A new face whose fingerprint the library already holds is marked a
// duplicate at once (an index lookup), so that the refresh at the end of a
// scan rewrites only the rows whose flag still changes: the first copy of
// each font, the faces of removed files' twins. An updated face keeps its
// flag until that refresh.
constexpr const char* kInsertBatchFaces =
    "INSERT INTO faces(file_id, face_index, family, style, full_name, postscript, version, "
    "designer, foundry, vendor, license, license_url, copyright, weight, width, italic, mono, "
    "category, variable, axes, instances, glyphs, chars, scripts, primary_script, outline, "
    "color, fs_type, hash, dup) "
    "SELECT file_id, face_index, family, style, full_name, postscript, version, designer, "
    "foundry, vendor, license, license_url, copyright, weight, width, italic, mono, category, "
    "variable, axes, instances, glyphs, chars, scripts, primary_script, outline, color, "
    "fs_type, hash, EXISTS (SELECT 1 FROM faces AS known WHERE known.hash = scan_batch_faces.hash) "
    "FROM scan_batch_faces WHERE true "
    "ON CONFLICT(file_id, face_index) DO UPDATE SET family=excluded.family, "
    "style=excluded.style, full_name=excluded.full_name, postscript=excluded.postscript, "
    "version=excluded.version, designer=excluded.designer, foundry=excluded.foundry, "
    "vendor=excluded.vendor, license=excluded.license, license_url=excluded.license_url, "
    "copyright=excluded.copyright, weight=excluded.weight, width=excluded.width, "
    "italic=excluded.italic, mono=excluded.mono, category=excluded.category, "
    "variable=excluded.variable, axes=excluded.axes, instances=excluded.instances, "
    "glyphs=excluded.glyphs, chars=excluded.chars, scripts=excluded.scripts, "
    "primary_script=excluded.primary_script, outline=excluded.outline, color=excluded.color, "
    "fs_type=excluded.fs_type, hash=excluded.hash";

constexpr const char* kFindSurplusFaces =
    "SELECT 1 FROM faces WHERE file_id=?1 AND face_index>=?2 LIMIT 1";
constexpr const char* kDeleteSurplusFaces = "DELETE FROM faces WHERE file_id=?1 AND face_index>=?2";
constexpr const char* kDeleteFile = "DELETE FROM files WHERE id=?1";
constexpr const char* kSetCategory = "UPDATE faces SET category=?2 WHERE id=?1";

// Unsigned 64-bit values are stored as the signed integer with the same bits.
int64_t as_signed(uint64_t value) { return static_cast<int64_t>(value); }

// The first text past every text that begins with `prefix` (which ends in
// "/"): the same with its final "/" raised to "0".
std::string past_prefix(std::string prefix) {
  prefix.back() = '0';
  return prefix;
}

struct ListedFolder {
  int64_t id = 0;
  std::string prefix;
};

// Every listed folder but `except`, with its prefix.
Result<std::vector<ListedFolder>> listed_folders(Connection& db, int64_t except) {
  auto stmt = db.prepare("SELECT id, path FROM folders WHERE id IS NOT ?1");
  if (!stmt) return stmt.error();
  stmt->bind(1, except);
  std::vector<ListedFolder> folders;
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.error();
    if (!*row) return folders;
    folders.push_back(ListedFolder{stmt->column_int64(0), folder_prefix(stmt->column_text(1))});
  }
}

struct WordShape {
  size_t chars = 0;  // Unicode scalar values
  bool single_word = true;
};

// `text` has no leading or trailing white space.
WordShape word_shape(std::string_view text) {
  WordShape shape;
  for (size_t pos = 0; pos < text.size();) {
    if (is_white_space(next_code_point(text, pos))) shape.single_word = false;
    ++shape.chars;
  }
  return shape;
}

using Votes = std::array<uint32_t, 8>;

// The category that the votes of a shorter family name give to an
// unclassified face of family `key`, or 0.
uint8_t voted_category(const std::string& key,
                       const std::unordered_map<std::string, Votes>& votes) {
  std::string_view candidate = key;
  for (;;) {
    size_t space = candidate.rfind(' ');
    if (space == std::string_view::npos) return kUnclassified;
    candidate = trim_white_space(candidate.substr(0, space));  // the key has no leading white space
    WordShape shape = word_shape(candidate);
    if (shape.chars < 3) return kUnclassified;
    auto found = votes.find(std::string(candidate));
    if (found == votes.end()) continue;
    const Votes& counts = found->second;
    if (shape.single_word) {
      uint64_t sum = 0;
      for (uint32_t count : counts) sum += count;
      // A lone short word ("Sans") says too little about a family.
      if (sum < 4 || shape.chars < 4) return kUnclassified;
    }
    uint8_t winner = 0;
    for (uint8_t code = 1; code < 8; ++code) {
      if (counts[code] >= counts[winner]) winner = code;
    }
    if (counts[winner] == 0 || winner == kMonospace || winner == kSymbol) return kUnclassified;
    return winner;
  }
}

}  // namespace

uint64_t face_fingerprint(uint32_t face_index, uint64_t file_hash) {
  return (static_cast<uint64_t>(face_index) * 0x9E3779B97F4A7C15ull) ^ file_hash;
}

std::string axes_json(const std::vector<Axis>& axes) {
  JsonWriter w;
  w.begin_array();
  for (const Axis& axis : axes) {
    w.begin_object();
    w.key("tag").value(axis.tag);
    w.key("min").value(axis.min);
    w.key("default").value(axis.default_value);
    w.key("max").value(axis.max);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

std::string family_key(std::string_view family) {
  return to_lower(trim_white_space(family));
}

Result<int64_t> ensure_folder(Connection& db, const std::string& path) {
  auto insert = db.prepare_cached("INSERT OR IGNORE INTO folders(path) VALUES (?1)");
  if (!insert) return insert.error();
  insert->bind(1, path);
  if (Status done = insert->run(); !done) return done.error();

  auto select = db.prepare_cached("SELECT id FROM folders WHERE path=?1");
  if (!select) return select.error();
  select->bind(1, path);
  auto row = select->step();
  if (!row) return row.error();
  if (!*row) return Error{"folder row missing after insert"};
  return select->column_int64(0);
}

std::string folder_prefix(const std::string& folder_path) {
  if (!folder_path.empty() && folder_path.back() == '/') return folder_path;
  return folder_path + "/";
}

Result<FolderSnapshot> load_folder_snapshot(Connection& db, int64_t folder_id,
                                            const std::string& folder_path) {
  FolderSnapshot snapshot;
  {
    auto stmt = db.prepare_cached(kSelectFolderSnapshot);
    if (!stmt) return stmt.error();
    stmt->bind(1, folder_id);
    for (;;) {
      auto row = stmt->step();
      if (!row) return row.error();
      if (!*row) break;
      snapshot.insert_or_assign(stmt->column_text(0),
                                KnownFile{stmt->column_int64(1), stmt->column_int64(2),
                                          stmt->column_int64(3), Holder::kThisFolder});
    }
  }

  // Rows of other folders below this one: the nearer of the two keeps them.
  const std::string prefix = folder_prefix(folder_path);
  std::vector<std::pair<std::string, std::optional<int64_t>>> foreign;  // path, owner
  {
    auto stmt = db.prepare_cached(kSelectFilesBelow);
    if (!stmt) return stmt.error();
    stmt->bind(1, prefix).bind(2, past_prefix(prefix)).bind(3, folder_id);
    for (;;) {
      auto row = stmt->step();
      if (!row) return row.error();
      if (!*row) break;
      std::string path = stmt->column_text(0);
      std::optional<int64_t> owner;
      if (!stmt->column_is_null(4)) owner = stmt->column_int64(4);
      snapshot.insert_or_assign(path, KnownFile{stmt->column_int64(1), stmt->column_int64(2),
                                                stmt->column_int64(3), Holder::kFartherFolder});
      foreign.emplace_back(std::move(path), owner);
    }
  }
  if (foreign.empty()) return snapshot;
  auto folders = listed_folders(db, folder_id);
  if (!folders) return folders.error();
  std::unordered_map<int64_t, std::string> prefixes;
  for (auto& folder : *folders) prefixes.emplace(folder.id, std::move(folder.prefix));
  for (const auto& [path, owner] : foreign) {
    auto listed = owner ? prefixes.find(*owner) : prefixes.end();
    // Both prefixes begin the path, so the longer one lies inside the other.
    if (listed != prefixes.end() && listed->second.size() >= prefix.size() &&
        std::string_view(path).starts_with(listed->second)) {
      snapshot.at(path).holder = Holder::kNearerFolder;
    }
  }
  return snapshot;
}

Status move_files_to_folder(Connection& db, int64_t folder_id, const std::vector<int64_t>& file_ids) {
  for (int64_t id : file_ids) {
    auto stmt = db.prepare_cached(kMoveFile);
    if (!stmt) return stmt.status();
    stmt->bind(1, folder_id).bind(2, id);
    if (Status done = stmt->run(); !done) return done;
  }
  return Status::ok();
}

Status hand_over_held_files(Connection& db, int64_t folder_id) {
  auto folders = listed_folders(db, folder_id);
  if (!folders) return folders.status();
  // The nearest holder first: a file it takes is no longer the folder's.
  std::stable_sort(folders->begin(), folders->end(),
                   [](const ListedFolder& a, const ListedFolder& b) {
                     if (a.prefix.size() != b.prefix.size()) return a.prefix.size() > b.prefix.size();
                     return a.id < b.id;
                   });
  for (const ListedFolder& holder : *folders) {
    auto stmt = db.prepare_cached(kHandOverBelow);
    if (!stmt) return stmt.status();
    stmt->bind(1, holder.id).bind(2, folder_id).bind(3, holder.prefix).bind(4, past_prefix(holder.prefix));
    if (Status done = stmt->run(); !done) return done;
  }
  return Status::ok();
}

namespace {

// The rows of the virtual table scan_batch_faces: the faces of the batch
// being stored, with their file ids, in the order they are inserted. Kept
// per connection (Connection::module_state), which registers the module
// once; the rows are set only while the batch's insert runs.
struct BatchFaces {
  struct Row {
    int64_t file_id = 0;
    uint64_t file_hash = 0;
    const FaceInfo* face = nullptr;
  };
  std::vector<Row> rows;
  bool registered = false;
};

// Column numbers of scan_batch_faces, in the order of kFaceColumns.
enum BatchFaceColumn : int {
  kColFileId, kColFaceIndex, kColFamily, kColStyle, kColFullName, kColPostscript, kColVersion,
  kColDesigner, kColFoundry, kColVendor, kColLicense, kColLicenseUrl, kColCopyright, kColWeight,
  kColWidth, kColItalic, kColMono, kColCategory, kColVariable, kColAxes, kColInstances,
  kColGlyphs, kColChars, kColScripts, kColPrimaryScript, kColOutline, kColColor, kColFsType,
  kColHash,
};

struct BatchFacesTable : sqlite3_vtab {
  const BatchFaces* faces = nullptr;
};

struct BatchFacesCursor : sqlite3_vtab_cursor {
  const BatchFaces* faces = nullptr;
  size_t at = 0;
  std::string axes;  // the current variable face's axes text
};

// SQLite calls these; nothing may unwind through it.
int batch_faces_connect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** out,
                        char**) noexcept {
  const std::string declaration = std::string("CREATE TABLE x(") + kFaceColumns + ")";
  if (int rc = sqlite3_declare_vtab(db, declaration.c_str()); rc != SQLITE_OK) return rc;
  // Only this module's own statement reads it, never a view or a trigger.
  sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
  auto* table = new (std::nothrow) BatchFacesTable();
  if (!table) return SQLITE_NOMEM;
  table->faces = static_cast<const BatchFaces*>(aux);
  *out = table;
  return SQLITE_OK;
}

int batch_faces_disconnect(sqlite3_vtab* table) noexcept {
  delete static_cast<BatchFacesTable*>(table);
  return SQLITE_OK;
}

int batch_faces_best_index(sqlite3_vtab*, sqlite3_index_info* info) noexcept {
  info->estimatedCost = 1e6;  // a full scan is the only plan
  info->estimatedRows = 4096;
  return SQLITE_OK;
}

int batch_faces_open(sqlite3_vtab* table, sqlite3_vtab_cursor** out) noexcept {
  auto* cursor = new (std::nothrow) BatchFacesCursor();
  if (!cursor) return SQLITE_NOMEM;
  cursor->faces = static_cast<BatchFacesTable*>(table)->faces;
  *out = cursor;
  return SQLITE_OK;
}

int batch_faces_close(sqlite3_vtab_cursor* cursor) noexcept {
  delete static_cast<BatchFacesCursor*>(cursor);
  return SQLITE_OK;
}

int batch_faces_filter(sqlite3_vtab_cursor* cursor, int, const char*, int,
                       sqlite3_value**) noexcept {
  static_cast<BatchFacesCursor*>(cursor)->at = 0;
  return SQLITE_OK;
}

int batch_faces_next(sqlite3_vtab_cursor* cursor) noexcept {
  ++static_cast<BatchFacesCursor*>(cursor)->at;
  return SQLITE_OK;
}

int batch_faces_eof(sqlite3_vtab_cursor* cursor) noexcept {
  auto* c = static_cast<BatchFacesCursor*>(cursor);
  return c->at >= c->faces->rows.size();
}

int batch_faces_rowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid) noexcept {
  *rowid = static_cast<sqlite3_int64>(static_cast<BatchFacesCursor*>(cursor)->at) + 1;
  return SQLITE_OK;
}

// The results outlive the statement, so their texts are handed over in place.
void result_text(sqlite3_context* context, const std::string& text) {
  sqlite3_result_text64(context, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

int batch_faces_column(sqlite3_vtab_cursor* cursor, sqlite3_context* context, int column) noexcept {
  auto* c = static_cast<BatchFacesCursor*>(cursor);
  const BatchFaces::Row& row = c->faces->rows[c->at];
  const FaceInfo& face = *row.face;
  auto integer = [&](int64_t value) { sqlite3_result_int64(context, value); };
  switch (column) {
    case kColFileId: integer(row.file_id); break;
    case kColFaceIndex: integer(face.face_index); break;
    case kColFamily: result_text(context, face.family); break;
    case kColStyle: result_text(context, face.style); break;
    case kColFullName: result_text(context, face.full_name); break;
    case kColPostscript: result_text(context, face.postscript); break;
    case kColVersion: result_text(context, face.version); break;
    case kColDesigner: result_text(context, face.designer); break;
    case kColFoundry: result_text(context, face.foundry); break;
    case kColVendor: result_text(context, face.vendor); break;
    case kColLicense: result_text(context, face.license); break;
    case kColLicenseUrl: result_text(context, face.license_url); break;
    case kColCopyright: result_text(context, face.copyright); break;
    case kColWeight: integer(face.weight); break;
    case kColWidth: integer(face.width); break;
    case kColItalic: integer(face.italic); break;
    case kColMono: integer(face.mono); break;
    case kColCategory: integer(face.category); break;
    case kColVariable: integer(face.variable); break;
    case kColAxes:
      if (face.axes.empty()) {
        sqlite3_result_text(context, "[]", 2, SQLITE_STATIC);
      } else {
        try {
          c->axes = axes_json(face.axes);
        } catch (...) {
          sqlite3_result_error_nomem(context);
          break;
        }
        sqlite3_result_text64(context, c->axes.data(), c->axes.size(), SQLITE_TRANSIENT,
                              SQLITE_UTF8);
      }
      break;
    case kColInstances: integer(face.instances); break;
    case kColGlyphs: integer(face.glyphs); break;
    case kColChars: integer(face.chars); break;
    case kColScripts: integer(as_signed(face.scripts)); break;
    case kColPrimaryScript: integer(face.primary_script); break;
    case kColOutline: integer(face.outline); break;
    case kColColor: integer(face.color); break;
    case kColFsType: integer(face.fs_type); break;
    case kColHash: integer(as_signed(face_fingerprint(face.face_index, row.file_hash))); break;
    default: sqlite3_result_null(context); break;
  }
  return SQLITE_OK;
}

sqlite3_module make_batch_faces_module() {
  sqlite3_module module{};
  module.iVersion = 0;
  module.xCreate = nullptr;  // eponymous only: no CREATE VIRTUAL TABLE
  module.xConnect = batch_faces_connect;
  module.xBestIndex = batch_faces_best_index;
  module.xDisconnect = batch_faces_disconnect;
  module.xDestroy = batch_faces_disconnect;
  module.xOpen = batch_faces_open;
  module.xClose = batch_faces_close;
  module.xFilter = batch_faces_filter;
  module.xNext = batch_faces_next;
  module.xEof = batch_faces_eof;
  module.xColumn = batch_faces_column;
  module.xRowid = batch_faces_rowid;
  return module;
}

const sqlite3_module kBatchFacesModuleMethods = make_batch_faces_module();

// Empties the rows on every way out, so that no pointer into a batch's
// results outlives the call that stores it.
struct ClearRowsOnExit {
  BatchFaces& faces;
  ~ClearRowsOnExit() { faces.rows.clear(); }
};

}  // namespace

struct BatchWriter::Statements {
  Statement upsert_file;
  Statement insert_faces;
  Statement find_surplus;
  Statement delete_surplus;
};

BatchWriter::BatchWriter(Connection& db, std::unique_ptr<Statements> statements)
    : db_(&db), statements_(std::move(statements)) {}
BatchWriter::BatchWriter(BatchWriter&&) noexcept = default;
BatchWriter& BatchWriter::operator=(BatchWriter&&) noexcept = default;
BatchWriter::~BatchWriter() = default;

Result<BatchWriter> BatchWriter::prepare(Connection& db) {
  BatchFaces& faces = db.module_state<BatchFaces>();
  if (!faces.registered) {
    int rc = sqlite3_create_module_v2(db.handle(), kBatchFacesModule, &kBatchFacesModuleMethods,
                                      &faces, nullptr);
    if (rc != SQLITE_OK) return Error{db.last_error()};
    faces.registered = true;
  }
  auto statements = std::make_unique<Statements>();
  const std::pair<const char*, Statement*> wanted[] = {
      {kUpsertFile, &statements->upsert_file},
      {kInsertBatchFaces, &statements->insert_faces},
      {kFindSurplusFaces, &statements->find_surplus},
      {kDeleteSurplusFaces, &statements->delete_surplus},
  };
  for (const auto& [sql, into] : wanted) {
    auto prepared = db.prepare(sql);
    if (!prepared) return prepared.error();
    *into = std::move(*prepared);
  }
  return BatchWriter(db, std::move(statements));
}

Result<bool> BatchWriter::store(int64_t folder_id, std::span<const FileResult> results) {
  BatchFaces& faces = db_->module_state<BatchFaces>();
  ClearRowsOnExit clear{faces};
  faces.rows.clear();
  bool faces_changed = false;
  Statement& file = statements_->upsert_file;
  // The faces past each file's highest face index: (file id, next index).
  std::vector<std::pair<int64_t, int64_t>> surplus;
  surplus.reserve(results.size());
  // The files rows first: the full-text table joins the transaction with the
  // first statement that may write it, and from then on every statement
  // that writes makes it flush (see the class comment).
  for (const FileResult& result : results) {
    // Texts are bound in place: the statement is reset before the next.
    file.bind_in_place(1, result.path)
        .bind(2, folder_id)
        .bind(3, as_signed(result.size))
        .bind(4, result.mtime)
        .bind(5, as_signed(result.hash))
        .bind(6, static_cast<int64_t>(result.faces.size()));
    if (result.error) {
      file.bind_in_place(7, *result.error);
    } else {
      file.bind_null(7);
    }
    auto row = file.step();
    if (!row) {
      file.reset();
      return row.error();
    }
    if (!*row) {
      file.reset();
      return Error{"files upsert returned no row"};
    }
    const int64_t file_id = file.column_int64(0);
    // Finish the statement so that its write is complete before the faces.
    Status done = file.run();
    file.reset();
    if (!done) return done.error();

    int64_t next_index = 0;
    for (const FaceInfo& face : result.faces) {
      faces.rows.push_back(BatchFaces::Row{file_id, result.hash, &face});
      next_index = std::max(next_index, static_cast<int64_t>(face.face_index) + 1);
    }
    surplus.emplace_back(file_id, next_index);
    if (!result.faces.empty()) faces_changed = true;
  }
  if (!faces.rows.empty()) {
    Statement& insert = statements_->insert_faces;
    Status inserted = insert.run();
    insert.reset();
    if (!inserted) return inserted.error();
  }
  // A file stored before with more faces loses the ones past its new count;
  // a new file has none, and finding that takes a read, not a write.
  Statement& find = statements_->find_surplus;
  Statement& remove = statements_->delete_surplus;
  for (const auto& [file_id, next_index] : surplus) {
    find.bind(1, file_id).bind(2, next_index);
    auto found = find.step();
    find.reset();
    if (!found) return found.error();
    if (!*found) continue;
    remove.bind(1, file_id).bind(2, next_index);
    Status removed = remove.run();
    remove.reset();
    if (!removed) return removed.error();
    faces_changed = faces_changed || db_->changes() > 0;
  }
  return faces_changed;
}

Result<int64_t> store_file_result(Connection& db, int64_t folder_id, const FileResult& result,
                                  bool* faces_changed) {
  auto writer = BatchWriter::prepare(db);
  if (!writer) return writer.error();
  auto changed = writer->store(folder_id, std::span<const FileResult>(&result, 1));
  if (!changed) return changed.error();
  if (faces_changed) *faces_changed = *changed;
  auto select = db.prepare_cached("SELECT id FROM files WHERE path=?1");
  if (!select) return select.error();
  select->bind(1, result.path);
  auto row = select->step();
  if (!row) return row.error();
  if (!*row) return Error{"files row missing after upsert"};
  return select->column_int64(0);
}

Status delete_files(Connection& db, const std::vector<int64_t>& file_ids) {
  for (int64_t id : file_ids) {
    auto stmt = db.prepare_cached(kDeleteFile);
    if (!stmt) return stmt.status();
    stmt->bind(1, id);
    if (Status done = stmt->run(); !done) return done;
  }
  return Status::ok();
}

namespace {

// A category voted for an unclassified face: face id and category.
using VotedCategories = std::vector<std::pair<int64_t, uint8_t>>;

// The category that harmonisation gives each unclassified face that gets
// one; reads only.
Result<VotedCategories> vote_categories(Connection& db) {
  std::unordered_map<std::string, Votes> votes;
  std::vector<std::pair<int64_t, std::string>> unclassified;
  auto stmt = db.prepare("SELECT id, family, category FROM faces");
  if (!stmt) return stmt.error();
  for (;;) {
    auto row = stmt->step();
    if (!row) return row.error();
    if (!*row) break;
    int64_t category = stmt->column_int64(2);
    if (category == kUnclassified) {
      unclassified.emplace_back(stmt->column_int64(0), family_key(stmt->column_text(1)));
    } else if (category >= 1 && category <= 7) {
      ++votes[family_key(stmt->column_text(1))][category];
    }
  }
  VotedCategories voted;
  if (votes.empty()) return voted;
  for (const auto& [face_id, key] : unclassified) {
    uint8_t category = voted_category(key, votes);
    if (category != kUnclassified) voted.emplace_back(face_id, category);
  }
  return voted;
}

// Inside the caller's transaction.
Status write_categories(Connection& db, const VotedCategories& voted) {
  for (const auto& [face_id, category] : voted) {
    auto stmt = db.prepare_cached(kSetCategory);
    if (!stmt) return stmt.status();
    stmt->bind(1, face_id).bind(2, static_cast<int64_t>(category));
    if (Status done = stmt->run(); !done) return done;
  }
  return Status::ok();
}

// The duplicate flags and the family categories in one write transaction,
// with `also` at its end, so that a failure changes none of them. The votes
// are counted before it begins: only a scan changes families and
// categories, and one scan runs at a time.
Status refresh_in_one_transaction(Connection& db, const std::function<Status()>& also) {
  auto voted = vote_categories(db);
  if (!voted) return voted.status();
  return with_write_transaction(db, [&]() -> Status {
    // Only the rows whose flag changes are written; the sets are read from
    // the hash and dup indexes alone.
    if (Status done = db.exec(
            "UPDATE faces SET dup = 0 WHERE id IN (SELECT id FROM faces WHERE dup = 1 EXCEPT "
            "SELECT id FROM faces WHERE hash IN "
            "(SELECT hash FROM faces GROUP BY hash HAVING COUNT(*) > 1));");
        !done) {
      return done;
    }
    if (Status done = db.exec(
            "UPDATE faces SET dup = 1 WHERE id IN (SELECT id FROM faces WHERE hash IN "
            "(SELECT hash FROM faces GROUP BY hash HAVING COUNT(*) > 1) EXCEPT "
            "SELECT id FROM faces WHERE dup = 1);");
        !done) {
      return done;
    }
    if (Status done = write_categories(db, *voted); !done) return done;
    return also ? also() : Status::ok();
  });
}

}  // namespace

Status refresh_duplicates(Connection& db) { return refresh_in_one_transaction(db, nullptr); }

Status note_refresh_owed(Connection& db) { return write_setting(db, kRefreshOwedKey, "1"); }

Result<bool> pay_owed_refresh(Connection& db) {
  auto owed = read_setting(db, kRefreshOwedKey);
  if (!owed) return owed.error();
  if (!owed->has_value()) return false;
  Status paid = refresh_in_one_transaction(db, [&] { return delete_setting(db, kRefreshOwedKey); });
  if (!paid) return paid.error();
  return true;
}

Status harmonise_family_categories(Connection& db) {
  auto voted = vote_categories(db);
  if (!voted) return voted.status();
  if (voted->empty()) return Status::ok();
  return with_write_transaction(db, [&] { return write_categories(db, *voted); });
}

}  // namespace glyphbase
