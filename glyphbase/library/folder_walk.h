// Finding the font files below a library folder: the font-file name test and
// a recursive walk that never follows links and never opens anything but
// directories.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
  // What the walk could not see: a directory that could not be opened or
  // read fully, as its path with a final "/", or an entry whose metadata
  // could not be read, as its path. Files below these may exist unseen.
  std::vector<std::string> unread;
  // The cancel flag was seen set; the walk stopped at that entry.
  bool cancelled = false;

  // True when every directory of the folder was read.
  bool complete() const { return unread.empty(); }
};

// True when `path` may lie in a part of the folder the walk could not see:
// it starts with an unread directory ("a/b/"), or equals an unread entry
// ("a/b") or lies below it.
bool is_unread(std::string_view path, const std::vector<std::string>& unread);

// Walks `root` (a link at the root itself is followed) depth first, each
// directory before its contents, entries in the order the system lists them,
// with no depth limit. Calls `on_found` for every regular file whose name is
// a font file name, on the calling thread. Links, devices, FIFOs and sockets
// are skipped without being opened; an entry that vanishes mid-walk is
// skipped. `cancel_flag` is read before every entry.
WalkOutcome walk_font_files(const std::string& root, const std::atomic<bool>& cancel_flag,
                            const std::function<void(FoundFile&&)>& on_found);

}  // namespace glyphbase
