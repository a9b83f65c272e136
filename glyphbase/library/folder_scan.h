// The folder scan: brings the library's record of one folder in step with
// the disk. Walks the folder, parses new and changed font files in batches on
// the worker pool, stores each batch in one transaction, removes vanished
// files and refreshes duplicates, categories and the full-text index.
#pragma once

#include <oneapi/tbb/task_arena.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "glyphbase/db/sqlite.h"
#include "glyphbase/model/face_info.h"
#include "glyphbase/library/file_buffers.h"
#include "glyphbase/library/folder_walk.h"
#include "glyphbase/util/result.h"

namespace glyphbase {

enum class ScanPhase : uint8_t { kWalking = 0, kReading = 1, kWriting = 2, kDone = 3 };

// "walking", "reading", "writing" or "done".
const char* scan_phase_text(ScanPhase phase);

// What scan_folder hands to its progress callback.
struct FolderProgress {
  uint64_t done = 0;
  uint64_t total = 0;
  ScanPhase phase = ScanPhase::kWalking;
};

// The summary of one folder's scan (fields in their event order).
struct ScanReport {
  uint64_t found = 0;             // font files found by the walk
  uint64_t unchanged = 0;         // found files whose size and mtime the library has
  uint64_t added_or_changed = 0;  // files parsed and stored
  uint64_t removed = 0;           // vanished files deleted
  uint64_t faces = 0;             // faces stored
  uint64_t errors = 0;            // stored files that yielded no face
  bool cancelled = false;
  uint64_t millis = 0;  // from the start to just before the last progress report
};

// Called on a worker before each file is read; an error stands in for the
// read's failure (its message is the system's text; "read: " is added).
using ReadHook = std::function<Status(const std::string& path)>;

// Knobs for tests and benchmarks; the defaults are the product's.
struct ScanTuning {
  size_t batch_size = 2048;
  // The most the file contents being parsed may hold at once (a single
  // larger file is still read alone). Set too low, buffers are dropped to
  // make room for larger ones and made again for the next files: their
  // page faults slow every thread of the scan, the writer included.
  size_t read_buffer_limit = size_t{224} << 20;
  // The most that large files' contents may hold of it (see BufferPool): the
  // rest stays for the many small files, so that they never wait behind a
  // few large collections.
  size_t large_read_buffer_limit = size_t{192} << 20;
  ReadHook before_read;
  // The worker pool that parses the batches; null: the calling thread's.
  tbb::task_arena* workers = nullptr;
};

using ProgressCallback = std::function<void(const FolderProgress&)>;

// Reads (through a buffer of `buffers`) and parses one found file. Never
// fails: a read failure becomes the error "read: " and the system's message,
// with no faces, hash 0 and mtime -1 (so that the next scan tries the file
// again; it changes no face, so it forces no refresh). A file whose first
// four bytes are no font's is not held whole, only hashed ("face 0: unknown
// magic"); one larger than the pool's limit is not read ("read: File too
// large"). The stored path is path_to_text of the found bytes. Thread-safe.
FileResult scan_one_file(const FoundFile& file, BufferPool& buffers,
                         const ReadHook& before_read = {});

// The failure of a scan whose folder was removed while it ran.
inline constexpr const char* kFolderGone = "the folder was removed";

// Whether folder row `folder_id` exists and holds `folder_path` (SQLite may
// give a removed folder's id to a folder added later). Errors are the
// database's.
Result<bool> folder_row_matches(Connection& db, int64_t folder_id, const std::string& folder_path);

// Scans folder `folder_id` at `folder_path` on `db` (used only by the calling
// thread; no transaction may be open on it). `progress` is called on the
// calling thread: walking every 500 files found, reading after each stored
// batch (done = files stored so far), writing before vanished files are
// removed, and done at the end. `cancel_flag` is read with atomic loads: a
// cancel stops the scan after the batch being stored (before the first is
// stored: after the first); the batches parsed ahead are dropped, their
// unread files skipped. Returns the report, or the first database
// error (the failing batch is rolled back; earlier batches stay), or
// kFolderGone when the folder's row stopped naming `folder_path`: nothing is
// written under its id from then on.
//
// While one batch is written on the calling thread, the worker pool already
// parses the next two, so that the large files that end one batch overlap
// the next. The memory of a scan does not grow with the number of files
// beyond the walk's list: file contents go through the read buffers
// (read_buffer_limit), three batches of results are held at most, and the
// library file is read through the connection's page cache (open_scan_db).
//
// Duplicates and categories are refreshed when faces changed. The batch that
// changes them records in its own transaction that a refresh is owed, and
// the end of every scan pays a debt it finds, so a scan killed between its
// last commit and its refresh is completed by the next one.
//
// Folders may overlap (/X and /X/sub): a file stored by another folder is
// compared like the folder's own, so an unchanged file is never parsed
// twice; the nearer folder (the longer path) takes an unchanged file over,
// and only the folder that owns a file removes it when it is gone.
//
// When the walk could not open or read the folder or one of its directories,
// no file of the folder is removed as vanished: an offline drive must not
// wipe the user's favourites, collections and active fonts.
Result<ScanReport> scan_folder(Connection& db, int64_t folder_id, const std::string& folder_path,
                               const ProgressCallback& progress,
                               const std::atomic<bool>& cancel_flag,
                               const ScanTuning& tuning = {});

}  // namespace glyphbase
