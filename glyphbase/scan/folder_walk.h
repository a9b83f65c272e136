// Finding the font files below a library folder: the font-file name test and
// a recursive walk that never follows links and never opens anything but
// directories.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace glyphbase {

// One font file found by the walk.
struct FoundFile {
  std::string path;   // the bytes the system gave; may not be valid UTF-8
  uint64_t size = 0;  // from the directory listing
  int64_t mtime = 0;  // last-write time in Unix seconds; 0 before 1970
};

// True when the final component of `path` has the extension ttf, otf, ttc or
// otc in any ASCII letter case. The extension follows the component's last
// "."; ".." and a name whose only "." is its first character have none.
bool is_font_file(std::string_view path);

struct WalkOutcome {
  // False when the root or any directory below it could not be opened or
  // read: the files found are then not all the folder holds.
  bool complete = true;
  // The cancel flag was seen set; the walk stopped at that entry.
  bool cancelled = false;
};

// Walks `root` (a link at the root itself is followed) depth first, each
// directory before its contents, entries in the order the system lists them,
// with no depth limit. Calls `on_found` for every regular file whose name is
// a font file name, on the calling thread. Links, devices, FIFOs and sockets
// are skipped without being opened; an entry that vanishes mid-walk is
// skipped. `cancel_flag` is read before every entry.
WalkOutcome walk_font_files(const std::string& root, const std::atomic<bool>& cancel_flag,
                            const std::function<void(FoundFile&&)>& on_found);

}  // namespace glyphbase
