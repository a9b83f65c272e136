// Font registration on Linux. A registered file is a symbolic link to it in
// the store folder $XDG_RUNTIME_DIR/vellumtide/fonts (mode 0700); fontconfig
// lists that folder through one configuration file,
// $XDG_CONFIG_HOME/fontconfig/conf.d/60-vellumtide.conf, so every fontconfig
// client of the session sees the linked fonts. The runtime folder disappears
// when the user's last session ends, and the registrations with it.
//
// The logon-session identity combines the boot id with the device and inode
// of the runtime folder, which is created anew for every session.
#pragma once

#include <optional>
#include <string>

#include "glyphbase/activation/font_registry.h"

namespace glyphbase {

struct LinuxRegistryPaths {
  std::string runtime_dir;  // empty: no session folder, nothing is registered
  std::string config_home;  // empty: fontconfig cannot be told, nothing is registered
  std::string boot_id_file = "/proc/sys/kernel/random/boot_id";

  // From XDG_RUNTIME_DIR, XDG_CONFIG_HOME and HOME. An unset, empty or
  // relative XDG_CONFIG_HOME means $HOME/.config; an unset, empty or relative
  // XDG_RUNTIME_DIR means no session folder.
  static LinuxRegistryPaths from_environment();
};

// Not safe for concurrent use; the session table serialises its calls.
class LinuxFontRegistry : public FontRegistry {
 public:
  explicit LinuxFontRegistry(LinuxRegistryPaths paths);

  // `path` is the library's text of the path (path_text.h); the system is
  // given its bytes. Refuses (returns 0) a relative path, a text that names
  // no path, a path that does not name a regular
  // file, a file that FreeType cannot open, and any file when the store or
  // the fontconfig file cannot be set up. Otherwise links the file into the
  // store and returns its number of faces.
  uint32_t add_font(const std::string& path) override;
  bool remove_font(const std::string& path) override;
  bool is_registered(const std::string& path) override;
  // Empties the store folder.
  void clear_registrations() override;
  // Removes every entry of the store folder but the links of `keep` that
  // point at their files.
  size_t remove_registrations_except(const std::vector<std::string>& keep) override;
  // Nothing to do: fontconfig clients notice the store folder's change.
  void broadcast_font_change() override {}
  // "<device>-<inode>-<boot id>": the runtime folder's device and inode in
  // lower-case hexadecimal, then the boot id's hexadecimal digits without
  // dashes. None without a runtime folder or a readable boot id.
  std::optional<std::string> logon_session_id() override;

  // The store folder; empty without a runtime folder.
  std::string store_dir() const;
  // The fontconfig file that lists the store folder; empty without a config home.
  std::string config_file() const;
  // Where the link for `path` lives: the store folder, then 16 hexadecimal
  // digits of the path's hash and the path's extension when it is short and
  // plain.
  std::string link_path(const std::string& path) const;

 private:
  bool ensure_store();
  // The name of the link for `path` in the store folder.
  static std::string link_name(const std::string& path);

  LinuxRegistryPaths paths_;
  bool store_ready_ = false;
};

// Number of faces FreeType finds in the file, 0 when it does not open as a font.
uint32_t count_font_faces(const std::string& path);

}  // namespace glyphbase
