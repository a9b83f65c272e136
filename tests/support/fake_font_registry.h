// An in-memory font registry for tests: a set of "font files" with their face
// counts, the registrations made, and a log of the calls that change anything.
// Thread-safe.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "glyphbase/activation/font_registry.h"

namespace glyphbase {

class FakeFontRegistry : public FontRegistry {
 public:
  // Makes `path` a font file with `faces` faces (0: a file that is no font).
  void put_file(const std::string& path, uint32_t faces = 1);
  // The file vanishes; a registration of it stays, dangling.
  void delete_file(const std::string& path);
  void set_logon_id(std::optional<std::string> id);

  // "add <path>", "remove <path>", "clear", "keep <path> <path>..." and
  // "broadcast", in call order.
  std::vector<std::string> calls() const;
  void clear_calls();
  std::set<std::string> registered() const;
  // Runs inside broadcast_font_change, before it returns.
  void on_broadcast(std::function<void()> hook);
  // Runs inside add_font, before it returns, with the path.
  void on_add(std::function<void(const std::string&)> hook);

  uint32_t add_font(const std::string& path) override;
  bool remove_font(const std::string& path) override;
  bool is_registered(const std::string& path) override;
  void clear_registrations() override;
  size_t remove_registrations_except(const std::vector<std::string>& keep) override;
  void broadcast_font_change() override;
  std::optional<std::string> logon_session_id() override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, uint32_t> files_;
  std::set<std::string> registered_;
  std::vector<std::string> calls_;
  std::optional<std::string> logon_id_ = "1-2-3";
  std::function<void()> broadcast_hook_;
  std::function<void(const std::string&)> add_hook_;
};

}  // namespace glyphbase
