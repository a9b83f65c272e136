// The session table: how many registrations of each font file the program
// holds in the current logon session, kept in the state file
// session-loads.json so that a restart within the same session takes over the
// registrations still in force instead of adding second ones.
//
// activate_fonts and deactivate_fonts are the only places that register or
// unregister font files. All of it runs under the table's one mutex, state
// file writes and registry calls included; the font-change broadcast is sent
// after the mutex is released. Lock order: a caller holding the library's db
// lock takes this mutex inside it; this module never takes db.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "glyphbase/activation/font_registry.h"
#include "glyphbase/util/result.h"

namespace glyphbase {

// The outcome of activate_fonts or deactivate_fonts.
struct LoadResult {
  // Paths the system refused, in sorted order; always empty for deactivation.
  std::vector<std::string> failed;
  // Activation: distinct paths now counted as registered, by this call or
  // earlier. Deactivation: distinct paths given.
  uint64_t count = 0;
};

// What the state file holds: the logon id it was written in and the count of
// registrations per font key.
struct SavedLoads {
  std::string logon;
  std::map<std::string, uint32_t> counts;
};

// Reads the state file's text strictly. Accepted: an object with "logon" (a
// string) and "counts" (an object of integers 0..4294967295), each exactly
// once, in any order, other keys ignored; or the array [logon, counts].
// Anything else (another type, a missing, repeated or mistyped field, a count
// out of range or not an integer, trailing text) gives none. A key repeated
// inside "counts" keeps its last value.
std::optional<SavedLoads> parse_saved_loads(std::string_view text);

// The compact JSON object {"logon":...,"counts":{...}}.
std::string format_saved_loads(const std::string& logon,
                               const std::map<std::string, uint32_t>& counts);

// The key a font file is counted under: on Linux the path text unchanged,
// because file names are case-sensitive here.
std::string font_key(const std::string& path);

// Thread-safe; the application state owns the one table of the program.
class SessionLoads {
 public:
  // `registry` may be null: the system registry is then made on first use.
  explicit SessionLoads(std::shared_ptr<FontRegistry> registry = nullptr);

  // Start-up: empties the table, switches to `registry` (null: the system's),
  // adopts the counts of the state file at `state_path` when it was written
  // in the current logon session, and otherwise removes whatever the program
  // registered before. The state file is rewritten either way. Without a
  // logon id nothing is adopted or ever written. The table is set up in every
  // case; the result is the state file's write error (a full disk, a
  // read-only folder), which start-up tells the user about.
  Status init(const std::string& state_path, std::shared_ptr<FontRegistry> registry);

  // Registers each distinct path that is not counted yet (sorted by text,
  // exact duplicates dropped) and counts it; a path counted earlier is
  // counted again without a second registration, unless its registration no
  // longer stands, in which case it is registered anew. Saves the state file,
  // then broadcasts a font change when the count is not 0.
  LoadResult activate(const std::vector<std::string>& paths);

  // Removes the registration of each distinct path that is counted and drops
  // its entry; every distinct path is counted in the result. Saves the state
  // file, then broadcasts a font change when the count is not 0.
  LoadResult deactivate(const std::vector<std::string>& paths);

  // Start-up, once the library's active fonts are known: drops every
  // registration the program holds in this session whose path is not among
  // `paths`, the counted ones and those the registry holds uncounted (the
  // program was killed between registering a file and writing the library).
  // Registrations of `paths` stay, counted or not, for activate to take
  // over. Saves the state file and broadcasts a font change when anything
  // was dropped.
  void retain(const std::vector<std::string>& paths);

  // A copy of the current counts.
  std::map<std::string, uint32_t> counts() const;

 private:
  using PathStep = std::function<void(const std::string& path, FontRegistry& system,
                                      LoadResult& result)>;
  // Sorts and deduplicates `paths`, runs `step` on each under mutex_ (it may
  // change counts_), saves, releases mutex_ and broadcasts when the result's
  // count is not 0.
  LoadResult update(const std::vector<std::string>& paths, const PathStep& step);
  // Writes the state file; mutex_ held. Returns the write's error.
  Status save_session_loads();
  // The registry in use, made on first use; mutex_ held.
  std::shared_ptr<FontRegistry> registry();

  mutable std::mutex mutex_;
  std::shared_ptr<FontRegistry> registry_;        // guarded by mutex_
  std::map<std::string, uint32_t> counts_;        // guarded by mutex_
  std::optional<std::string> state_path_;         // guarded by mutex_
};

}  // namespace glyphbase
