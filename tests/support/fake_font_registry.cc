/*
 * Keeps the files that exist and the paths that are registered as two separate collections, so
 * that a test can make them disagree. The overrides that change registrations, and the broadcast,
 * append to the call log; the queries leave it alone. State is touched under one mutex, while
 * hooks are copied under it and run after it is released.
 */
#include "tests/support/fake_font_registry.h"

namespace glyphbase {

void FakeFontRegistry::put_file(const std::string& path, uint32_t faces) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_[path] = faces;
}

void FakeFontRegistry::delete_file(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_.erase(path);
}

void FakeFontRegistry::set_logon_id(std::optional<std::string> id) {
  std::lock_guard<std::mutex> lock(mutex_);
  logon_id_ = std::move(id);
}

std::vector<std::string> FakeFontRegistry::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

void FakeFontRegistry::clear_calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

std::set<std::string> FakeFontRegistry::registered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return registered_;
}

void FakeFontRegistry::on_broadcast(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  broadcast_hook_ = std::move(hook);
}

void FakeFontRegistry::on_add(std::function<void(const std::string&)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  add_hook_ = std::move(hook);
}

uint32_t FakeFontRegistry::add_font(const std::string& path) {
  std::function<void(const std::string&)> hook;
  uint32_t faces = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("add " + path);
    hook = add_hook_;
    auto file = files_.find(path);
    // Registering takes a logon id, a known file and a nonzero face count; otherwise the call is
    // logged but returns 0. Adding a 3-face file twice returns 3 both times, yet the set holds its
    // path once.
    if (logon_id_ && file != files_.end() && file->second != 0) {
      registered_.insert(path);
      faces = file->second;
    }
  }
  // Run without the lock, as the mutex is not recursive and a hook may call back into this object.
  // It runs for a failed add too.
  if (hook) hook(path);
  return faces;
}

bool FakeFontRegistry::remove_font(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back("remove " + path);
  return registered_.erase(path) != 0;
}

bool FakeFontRegistry::is_registered(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A registration left dangling by delete_file counts as false here, though registered() still
  // lists it.
  return registered_.count(path) != 0 && files_.count(path) != 0;
}

void FakeFontRegistry::clear_registrations() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back("clear");
  registered_.clear();
}

size_t FakeFontRegistry::remove_registrations_except(const std::vector<std::string>& keep) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string call = "keep";
  for (const std::string& path : keep) call += " " + path;
  calls_.push_back(call);
  std::set<std::string> kept(keep.begin(), keep.end());
  size_t removed = 0;
  // With a, b and c registered and b and d to keep, a and c go and the result is 2; d is not
  // added.
  for (auto at = registered_.begin(); at != registered_.end();) {
    if (kept.count(*at) != 0) {
      ++at;
    } else {
      at = registered_.erase(at);
      ++removed;
    }
  }
  return removed;
}

void FakeFontRegistry::broadcast_font_change() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("broadcast");
    hook = broadcast_hook_;
  }
  if (hook) hook();
}

std::optional<std::string> FakeFontRegistry::logon_session_id() {
  std::lock_guard<std::mutex> lock(mutex_);
  return logon_id_;
}

}  // namespace glyphbase
