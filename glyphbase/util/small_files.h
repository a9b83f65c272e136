// Reading a small file whole, and replacing one so that a crash leaves either
// the old or the new content: write a temporary file beside it, flush it to
// disk, rename it over.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "glyphbase/util/result.h"

namespace glyphbase {

// The content of the file, or none when it cannot be opened or read or holds
// more than `limit` bytes.
std::optional<std::string> read_whole_file(const std::string& path, size_t limit);

// Writes `content` to `temp_path` (created with mode 0666 less the umask, or
// truncated), then renames it over `path`. When the write fails nothing is
// renamed, the temporary file is removed and `path` keeps its old content.
// Returns the system's error text. Callers serialise writes to one path.
Status replace_file(const std::string& path, const std::string& temp_path,
                    std::string_view content);

}  // namespace glyphbase
