// The operating system's side of font activation: registering a font file so
// that every application of the user's session can use it, removing that
// registration, the font-change notification and the identity of the logon
// session that registrations belong to.
//
// The session table (session_loads.h) is the only caller and serialises every
// call under its own mutex; implementations need no locking of their own for
// that use.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace glyphbase {

class FontRegistry {
 public:
  virtual ~FontRegistry() = default;

  // Registers the font file at `path` (used as given) for the session.
  // Returns the number of faces the file adds, or 0 when the file is refused.
  virtual uint32_t add_font(const std::string& path) = 0;

  // Removes the registration of `path` made by add_font. True when one was
  // removed.
  virtual bool remove_font(const std::string& path) = 0;

  // True while the registration of `path` made by add_font still stands and
  // its file still exists (a file can vanish while it is registered).
  virtual bool is_registered(const std::string& path) = 0;

  // Removes every registration this program holds in the current session.
  virtual void clear_registrations() = 0;

  // Removes every registration this program holds in the current session
  // except those of the paths in `keep` (as given to add_font), whether or
  // not anyone counted them. Returns how many were removed.
  virtual size_t remove_registrations_except(const std::vector<std::string>& keep) = 0;

  // Tells the applications of the session that the font set changed.
  virtual void broadcast_font_change() = 0;

  // Text naming the current logon session (it changes with a new session or a
  // restart), or none when the session cannot be identified; then the counts
  // are neither adopted nor saved.
  virtual std::optional<std::string> logon_session_id() = 0;
};

// A registry of this platform's font table, set up from the process
// environment as it is now. Owned by the caller.
std::shared_ptr<FontRegistry> make_system_font_registry();

}  // namespace glyphbase
