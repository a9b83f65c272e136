#include "glyphbase/library/folder_scan.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_group.h>

#include "glyphbase/db/store.h"
#include "glyphbase/scan/parse_font.h"
#include "glyphbase/util/utf8.h"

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

std::string path_to_text(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size() + 8);
  for (size_t pos = 0; pos < bytes.size();) append_utf8(text, next_code_point(bytes, pos));
  return text;
}

FileResult scan_one_file(const FoundFile& file, BufferPool& buffers,
                         const ReadHook& before_read) {
  std::string text = path_to_text(file.path);
  Result<FileBytes> contents = Error{};
  try {
    Status allowed = before_read ? before_read(file.path) : Status::ok();
    contents = allowed ? read_regular_file(file.path, buffers) : Result<FileBytes>(allowed);
  } catch (const std::exception& e) {
    contents = Error{e.what()};  // out of memory for a huge file
  } catch (...) {
    contents = Error{"unexpected failure"};
  }
  if (!contents) return unreadable(file, std::move(text), contents.message());
  try {
    return parse_font_file(std::move(text), file.size, file.mtime, contents->span());
  } catch (...) {
    FileResult result;
    result.path = path_to_text(file.path);
    result.error = "face 0: parser panic";
    result.size = file.size;
    result.mtime = file.mtime;
    return result;
  }
}

Result<ScanReport> scan_folder(Connection& db, int64_t folder_id, const std::string& folder_path,
                               const ProgressCallback& progress,
                               const std::atomic<bool>& cancel_flag, const ScanTuning& tuning) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const auto report = [&](ScanPhase phase, uint64_t done, uint64_t total) {
    if (progress) progress(FolderProgress{done, total, phase});
  };
  ScanReport summary;
  report(ScanPhase::kWalking, 0, 0);

  std::vector<FoundFile> found;
  WalkOutcome walk = walk_font_files(folder_path, cancel_flag, [&](FoundFile&& file) {
    found.push_back(std::move(file));
    if (found.size() % kWalkReportEvery == 0) report(ScanPhase::kWalking, found.size(), 0);
  });
  summary.found = found.size();
  bool cancelled = walk.cancelled;

  auto snapshot = load_folder_snapshot(db, folder_id);
  if (!snapshot) return snapshot.error();

  std::vector<size_t> parse_list;
  for (size_t i = 0; i < found.size(); ++i) {
    auto known = snapshot->find(path_to_text(found[i].path));
    if (known == snapshot->end()) {
      parse_list.push_back(i);
      continue;
    }
    bool same = known->second.size == static_cast<int64_t>(found[i].size) &&
                known->second.mtime == found[i].mtime;
    snapshot->erase(known);
    if (same) {
      ++summary.unchanged;
    } else {
      parse_list.push_back(i);
    }
  }

  std::vector<int64_t> vanished;
  if (cancel_flag.load()) {
    cancelled = true;
  } else {
    // A file the walk could not have seen (below a directory it failed to
    // read) is not taken for vanished: an unmounted drive or an unreadable
    // subfolder must not wipe favourites, collections and active flags.
    std::vector<std::string> unread;
    for (const std::string& u : walk.unread) unread.push_back(path_to_text(u));
    vanished.reserve(snapshot->size());
    for (const auto& [path, known] : *snapshot) {
      if (!is_unread(path, unread)) vanished.push_back(known.id);
    }
  }
  snapshot->clear();

  const uint64_t total = parse_list.size();
  report(ScanPhase::kReading, 0, total);
  BufferPool buffers(tuning.read_buffer_limit);  // lives until every batch is parsed
  const size_t batch_size = tuning.batch_size == 0 ? 1 : tuning.batch_size;

  // Parses parse_list[first, first + results.size()) on the worker pool.
  const auto parse_batch_here = [&](size_t first, std::vector<FileResult>& results) {
    tbb::parallel_for(
        tbb::blocked_range<size_t>(0, results.size(), 1),
        [&](const tbb::blocked_range<size_t>& range) {
          for (size_t i = range.begin(); i != range.end(); ++i) {
            const FoundFile& file = found[parse_list[first + i]];
            try {
              results[i] = scan_one_file(file, buffers, tuning.before_read);
            } catch (...) {
              // Nothing may escape a worker task; keep the file for a retry.
              results[i] = unreadable(file, path_to_text(file.path), "unexpected failure");
            }
          }
        },
        tbb::simple_partitioner());
  };
  const auto parse_batch = [&](size_t first, std::vector<FileResult>& results) {
    if (!tuning.workers) return parse_batch_here(first, results);
    tuning.workers->execute([&] { parse_batch_here(first, results); });
  };
  // The next batch, or none when the list is done or the scan is cancelled.
  size_t next = 0;
  const auto next_batch = [&]() -> std::optional<std::pair<size_t, std::vector<FileResult>>> {
    if (next == parse_list.size()) return std::nullopt;
    if (cancel_flag.load()) {
      cancelled = true;
      return std::nullopt;
    }
    size_t first = next;
    next += std::min(batch_size, parse_list.size() - next);
    return std::make_pair(first, std::vector<FileResult>(next - first));
  };

  // Batches are committed one by one, in order. While one is written on this
  // thread the workers already parse the next, since writing is the slower.
  try {
    auto ready = next_batch();
    if (ready) parse_batch(ready->first, ready->second);
    while (ready) {
      auto upcoming = next_batch();
      tbb::task_group parsing;
      if (upcoming) parsing.run([&] { parse_batch(upcoming->first, upcoming->second); });
      uint64_t batch_faces = 0;
      uint64_t batch_errors = 0;
      Status stored = with_transaction(db, [&]() -> Status {
        try {
          for (const FileResult& result : ready->second) {
            auto file_id = store_file_result(db, folder_id, result);
            if (!file_id) return file_id.status();
            batch_faces += result.faces.size();
            if (result.faces.empty()) ++batch_errors;
          }
          return Status::ok();
        } catch (const std::exception& e) {
          return Error{e.what()};  // rolled back like any failure
        }
      });
      parsing.wait();
      if (!stored) return stored.error();
      summary.faces += batch_faces;
      summary.errors += batch_errors;
      summary.added_or_changed += ready->second.size();
      report(ScanPhase::kReading, summary.added_or_changed, total);
      ready = std::move(upcoming);
    }
  } catch (const std::exception& e) {
    return Error{e.what()};  // the worker pool could not allocate
  }

  if (!vanished.empty()) {
    report(ScanPhase::kWriting, 0, vanished.size());
    Status removed = with_transaction(db, [&] { return delete_files(db, vanished); });
    if (!removed) return removed.error();
    summary.removed = vanished.size();
  }

  if (summary.added_or_changed + summary.removed != 0) {
    if (Status refreshed = refresh_duplicates(db); !refreshed) return refreshed.error();
    // Merging the full-text index is housekeeping; a failure changes nothing.
    (void)db.exec("INSERT INTO faces_fts(faces_fts) VALUES('optimize'); PRAGMA optimize;");
  }

  summary.cancelled = cancelled;
  summary.millis = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  report(ScanPhase::kDone, total, total);
  return summary;
}

}  // namespace glyphbase
