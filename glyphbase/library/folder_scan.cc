#include "glyphbase/library/folder_scan.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>

#include "glyphbase/db/store.h"
#include "glyphbase/scan/parse_font.h"
#include "glyphbase/util/path_text.h"

namespace glyphbase {
namespace {

constexpr uint64_t kWalkReportEvery = 500;

FileResult unreadable(const FoundFile& file, std::string text, const std::string& message) {
  FileResult result;
  result.path = std::move(text);
  result.error = "read: " + message;
  result.size = file.size;
  // -1 never equals a listed time: the next scan reads the file again.
  result.mtime = -1;
  return result;
}

}  // namespace

const char* scan_phase_text(ScanPhase phase) {
  switch (phase) {
    case ScanPhase::kWalking: return "walking";
    case ScanPhase::kReading: return "reading";
    case ScanPhase::kWriting: return "writing";
    case ScanPhase::kDone: return "done";
  }
  return "done";
}

FileResult scan_one_file(const FoundFile& file, BufferPool& buffers,
                         const ReadHook& before_read) {
  std::string text = path_to_text(file.path);
  try {
    if (before_read) {
      if (Status allowed = before_read(file.path); !allowed) {
        return unreadable(file, std::move(text), allowed.message());
      }
    }
    auto opened = open_regular_file(file.path);
    if (!opened) return unreadable(file, std::move(text), opened.message());
    // Four bytes tell whether a file can be a font at all. One that cannot is
    // only hashed, through a small buffer: a huge file named "x.ttf" must not
    // be read into memory whole. Parsing the first four bytes gives the very
    // error that parsing the whole file would.
    auto head = read_file_head(*opened, 4);
    if (!head) return unreadable(file, std::move(text), head.message());
    if (head->size() == 4) {
      std::span<const uint8_t> first(reinterpret_cast<const uint8_t*>(head->data()), 4);
      FileResult verdict = parse_font_file(text, file.size, file.mtime, first);
      if (verdict.error == "face 0: unknown magic") {
        auto hash = hash_open_file(*opened, buffers);
        if (!hash) return unreadable(file, std::move(text), hash.message());
        verdict.hash = *hash;
        return verdict;
      }
    }
    auto contents = read_and_hash_open_file(*opened, buffers);
    if (!contents) return unreadable(file, std::move(text), contents.message());
    opened = FileHandle();
    try {
      return parse_font_file(std::move(text), file.size, file.mtime, contents->bytes.span(),
                             contents->hash);
    } catch (...) {
      FileResult result;
      result.path = path_to_text(file.path);
      result.error = "face 0: parser panic";
      result.size = file.size;
      result.mtime = file.mtime;
      return result;
    }
  } catch (const std::exception& e) {
    return unreadable(file, path_to_text(file.path), e.what());  // out of memory
  } catch (...) {
    return unreadable(file, path_to_text(file.path), "unexpected failure");
  }
}

namespace {

// What the walk found and what the library must do about it.
struct FolderChanges {
  std::vector<FoundFile> found;
  std::vector<size_t> parse_list;  // indexes into found: new or changed files
  std::vector<int64_t> vanished;   // ids of stored files gone from the disk
  std::vector<int64_t> taken_over; // unchanged files of a farther folder, now this one's
  uint64_t unchanged = 0;
  bool cancelled = false;
};

using PhaseReport = std::function<void(ScanPhase, uint64_t done, uint64_t total)>;

// Walks the folder whose stored text is `folder_path` (a text that names no
// bytes is a folder that cannot be read).
WalkOutcome walk_folder(const std::string& folder_path, const std::atomic<bool>& cancel_flag,
                        const PhaseReport& report, std::vector<FoundFile>& found) {
  std::optional<std::string> root = text_to_path(folder_path);
  if (!root) {
    WalkOutcome walk;
    walk.unread.push_back(folder_path + "/");
    return walk;
  }
  return walk_font_files(*root, cancel_flag, [&](FoundFile&& file) {
    found.push_back(std::move(file));
    if (found.size() % kWalkReportEvery == 0) report(ScanPhase::kWalking, found.size(), 0);
  });
}

// Sorts the found files into unchanged and to parse by size and modification
// time, and the folder's stored files the walk did not meet into vanished.
// A file that an overlapping folder stored is compared like the folder's
// own: unchanged, it is not parsed again, and this folder takes it over when
// it is the nearer of the two; unseen, it is left to its folder.
Status compare_with_library(Connection& db, int64_t folder_id, const std::string& folder_path,
                            const WalkOutcome& walk, const std::atomic<bool>& cancel_flag,
                            FolderChanges& changes) {
  auto snapshot = load_folder_snapshot(db, folder_id, folder_path);
  if (!snapshot) return snapshot.error();
  for (size_t i = 0; i < changes.found.size(); ++i) {
    const FoundFile& file = changes.found[i];
    auto known = snapshot->find(path_to_text(file.path));
    if (known == snapshot->end()) {
      changes.parse_list.push_back(i);
      continue;
    }
    bool same = known->second.size == static_cast<int64_t>(file.size) && known->second.mtime == file.mtime;
    const KnownFile seen = known->second;
    snapshot->erase(known);
    if (same) {
      ++changes.unchanged;
      if (seen.holder == Holder::kFartherFolder) changes.taken_over.push_back(seen.id);
    } else {
      changes.parse_list.push_back(i);
    }
  }
  if (cancel_flag.load()) {
    changes.cancelled = true;
    return Status::ok();
  }
  // A file the walk could not have seen (below a directory it failed to
  // read) is not taken for vanished: an unmounted drive or an unreadable
  // subfolder must not wipe favourites, collections and active flags.
  std::vector<std::string> unread;
  for (const std::string& u : walk.unread) unread.push_back(path_to_text(u));
  changes.vanished.reserve(snapshot->size());
  for (const auto& [path, known] : *snapshot) {
    if (known.holder == Holder::kThisFolder && !is_unread(path, unread)) {
      changes.vanished.push_back(known.id);
    }
  }
  return Status::ok();
}

// Parses the files to parse in batches on the worker pool.
class BatchParser {
 public:
  BatchParser(const FolderChanges& changes, const ScanTuning& tuning, const std::atomic<bool>& cancel_flag)
      : changes_(changes),
        tuning_(tuning),
        cancel_flag_(cancel_flag),
        buffers_(tuning.read_buffer_limit, tuning.large_read_buffer_limit),
        batch_size_(tuning.batch_size == 0 ? 1 : tuning.batch_size) {}

  struct Batch {
    size_t first = 0;  // index into parse_list
    std::vector<FileResult> results;
    // Set when the batch will not be stored: its files left unread are
    // skipped.
    std::unique_ptr<std::atomic<bool>> dropped = std::make_unique<std::atomic<bool>>(false);
    // The parse on the worker pool; waited for before the batch dies.
    std::unique_ptr<tbb::task_group> parsing = std::make_unique<tbb::task_group>();
  };

  // The next batch, unparsed, or none when the list is done or the scan is
  // cancelled (then cancelled() is true).
  std::optional<Batch> next_batch() {
    const size_t count = changes_.parse_list.size();
    if (next_ == count) return std::nullopt;
    if (cancel_flag_.load()) {
      cancelled_ = true;
      return std::nullopt;
    }
    Batch batch;
    batch.first = next_;
    next_ += std::min(batch_size_, count - next_);
    batch.results.resize(next_ - batch.first);
    return batch;
  }

  // Starts filling the batch's results on the worker pool and returns. The
  // batch must stay where it is until finish() returned.
  void start(Batch& batch) {
    auto run = [&] { batch.parsing->run([this, &batch] { parse_here(batch); }); };
    if (tuning_.workers) {
      tuning_.workers->execute(run);
    } else {
      run();
    }
  }

  // Waits until the batch's results are filled (helping the workers).
  void finish(Batch& batch) {
    auto wait = [&] { batch.parsing->wait(); };
    if (tuning_.workers) {
      tuning_.workers->execute(wait);
    } else {
      wait();
    }
  }

  bool cancelled() const { return cancelled_; }
  void note_cancelled() { cancelled_ = true; }

 private:
  void parse_here(Batch& batch) {
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, batch.results.size(), 1),
        [&](const tbb::blocked_range<size_t>& range) {
          for (size_t i = range.begin(); i != range.end(); ++i) {
            if (batch.dropped->load(std::memory_order_relaxed)) return;
            const FoundFile& file = changes_.found[changes_.parse_list[batch.first + i]];
            try {
              batch.results[i] = scan_one_file(file, buffers_, tuning_.before_read);
            } catch (...) {
              // Nothing may escape a worker task; keep the file for a retry.
              batch.results[i] = unreadable(file, path_to_text(file.path), "unexpected failure");
            }
          }
        },
        tbb::simple_partitioner());
  }

  const FolderChanges& changes_;
  const ScanTuning& tuning_;
  const std::atomic<bool>& cancel_flag_;
  BufferPool buffers_;  // lives until every batch is parsed
  const size_t batch_size_;
  size_t next_ = 0;
  bool cancelled_ = false;
};

// Fails when the folder's row no longer names the folder being scanned (it
// was removed; SQLite may even have given its id to a folder added since).
// Run inside each writing transaction, so nothing is stored under another
// folder's id.
Status check_folder_row(Connection& db, int64_t folder_id, const std::string& folder_path) {
  auto matches = folder_row_matches(db, folder_id, folder_path);
  if (!matches) return matches.status();
  if (!*matches) return Error{kFolderGone};
  return Status::ok();
}

// Stores one parsed batch in one transaction and counts it into `summary`.
Status store_batch(Connection& db, BatchWriter& writer, int64_t folder_id,
                   const std::string& folder_path, const std::vector<FileResult>& results,
                   ScanReport& summary) {
  Status stored = with_write_transaction(db, [&]() -> Status {
    try {
      if (Status listed = check_folder_row(db, folder_id, folder_path); !listed) return listed;
      auto faces_changed = writer.store(folder_id, results);
      if (!faces_changed) return faces_changed.status();
      // In the batch's own transaction: a crash after this commit and
      // before the refresh leaves the refresh owed, not lost.
      return *faces_changed ? note_refresh_owed(db) : Status::ok();
    } catch (const std::exception& e) {
      return Error{e.what()};  // rolled back like any failure
    }
  });
  if (!stored) return stored;
  for (const FileResult& result : results) {
    summary.faces += result.faces.size();
    if (result.faces.empty()) ++summary.errors;
  }
  summary.added_or_changed += results.size();
  return Status::ok();
}

// Batches parsed at once: while one is stored, the workers parse the next
// ones, so that the large files that end one batch overlap the next.
constexpr size_t kBatchesAhead = 2;

// Batches are committed one by one, in order. While one is written on this
// thread the workers already parse the next ones. A cancel stops the scan
// after the batch being written (or, before the first, the first batch);
// the batches parsed ahead are dropped, their unread files skipped.
Status parse_and_store(Connection& db, int64_t folder_id, const std::string& folder_path,
                       BatchParser& parser, const std::atomic<bool>& cancel_flag,
                       const PhaseReport& report, uint64_t total, ScanReport& summary) {
  std::deque<BatchParser::Batch> ahead;
  // Every parse begun is waited for on every way out.
  struct DropOnExit {
    BatchParser& parser;
    std::deque<BatchParser::Batch>& ahead;
    ~DropOnExit() {
      for (auto& batch : ahead) batch.dropped->store(true);
      for (auto& batch : ahead) {
        try {
          parser.finish(batch);
        } catch (...) {
          // A failed parse of a dropped batch changes nothing.
        }
      }
    }
  } drop_on_exit{parser, ahead};
  try {
    auto fill = [&] {
      while (ahead.size() < kBatchesAhead) {
        auto batch = parser.next_batch();
        if (!batch) return;
        ahead.push_back(std::move(*batch));
        parser.start(ahead.back());
      }
    };
    fill();
    if (ahead.empty()) return Status::ok();
    auto writer = BatchWriter::prepare(db);
    if (!writer) return writer.status();
    while (!ahead.empty()) {
      parser.finish(ahead.front());
      BatchParser::Batch ready = std::move(ahead.front());
      ahead.pop_front();
      fill();
      Status stored = store_batch(db, *writer, folder_id, folder_path, ready.results, summary);
      if (!stored) return stored;
      report(ScanPhase::kReading, summary.added_or_changed, total);
      if (!ahead.empty() && cancel_flag.load()) {
        parser.note_cancelled();
        return Status::ok();  // the batches ahead are dropped on the way out
      }
    }
  } catch (const std::exception& e) {
    return Error{e.what()};  // the worker pool could not allocate
  }
  return Status::ok();
}

// Makes the unchanged files this folder is the nearer holder of its own.
Status take_over(Connection& db, int64_t folder_id, const std::string& folder_path,
                 const std::vector<int64_t>& files) {
  if (files.empty()) return Status::ok();
  return with_write_transaction(db, [&] {
    if (Status listed = check_folder_row(db, folder_id, folder_path); !listed) return listed;
    return move_files_to_folder(db, folder_id, files);
  });
}

Status remove_vanished(Connection& db, int64_t folder_id, const std::string& folder_path,
                       const std::vector<int64_t>& vanished, const PhaseReport& report) {
  if (vanished.empty()) return Status::ok();
  report(ScanPhase::kWriting, 0, vanished.size());
  return with_write_transaction(db, [&] {
    // The vanished files were listed under the folder's id before this
    // transaction: they are another folder's if the id changed hands.
    if (Status listed = check_folder_row(db, folder_id, folder_path); !listed) return listed;
    Status deleted = delete_files(db, vanished);
    return deleted ? note_refresh_owed(db) : deleted;
  });
}

// Refreshes when this scan changed faces, or when an earlier scan ended
// between its last commit and its refresh. A file that stays unreadable
// changes no face and so forces no refresh.
Status refresh_when_owed(Connection& db) {
  auto refreshed = pay_owed_refresh(db);
  if (!refreshed) return refreshed.error();
  if (*refreshed) {
    // Merging the full-text index is housekeeping; a failure changes nothing.
    (void)db.exec("INSERT INTO faces_fts(faces_fts) VALUES('optimize'); PRAGMA optimize;");
  }
  return Status::ok();
}

}  // namespace

Result<bool> folder_row_matches(Connection& db, int64_t folder_id, const std::string& folder_path) {
  auto select = db.prepare_cached("SELECT path FROM folders WHERE id=?1");
  if (!select) return select.error();
  select->bind(1, folder_id);
  auto row = select->step();
  if (!row) return row.error();
  if (!*row) return false;
  const bool same = select->column_type(0) == SQLITE_TEXT && select->column_text(0) == folder_path;
  return same;
}

Result<ScanReport> scan_folder(Connection& db, int64_t folder_id, const std::string& folder_path,
                               const ProgressCallback& progress,
                               const std::atomic<bool>& cancel_flag, const ScanTuning& tuning) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const PhaseReport report = [&](ScanPhase phase, uint64_t done, uint64_t total) {
    if (progress) progress(FolderProgress{done, total, phase});
  };
  report(ScanPhase::kWalking, 0, 0);

  FolderChanges changes;
  WalkOutcome walk = walk_folder(folder_path, cancel_flag, report, changes.found);
  changes.cancelled = walk.cancelled;
  if (Status compared = compare_with_library(db, folder_id, folder_path, walk, cancel_flag, changes);
      !compared) {
    return compared.error();
  }
  if (Status taken = take_over(db, folder_id, folder_path, changes.taken_over); !taken) {
    return taken.error();
  }

  ScanReport summary;
  summary.found = changes.found.size();
  summary.unchanged = changes.unchanged;
  const uint64_t total = changes.parse_list.size();
  report(ScanPhase::kReading, 0, total);
  BatchParser parser(changes, tuning, cancel_flag);
  if (Status stored = parse_and_store(db, folder_id, folder_path, parser, cancel_flag, report, total,
                                      summary);
      !stored) {
    return stored.error();
  }
  if (Status removed = remove_vanished(db, folder_id, folder_path, changes.vanished, report); !removed) {
    return removed.error();
  }
  summary.removed = changes.vanished.size();
  if (Status refreshed = refresh_when_owed(db); !refreshed) return refreshed.error();

  summary.cancelled = changes.cancelled || parser.cancelled();
  summary.millis = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  report(ScanPhase::kDone, total, total);
  return summary;
}

}  // namespace glyphbase
