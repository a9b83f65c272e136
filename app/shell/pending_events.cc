/*
 * Buffers events in order until the page listens, then hands them over and lets later ones pass.
 */
#include "app/shell/pending_events.h"

#include <utility>

namespace vellumtide {
namespace {

constexpr const char* kProgressEvent = "scan://progress";

}  // namespace

bool PendingEvents::hold(const std::string& name, const std::string& payload) {
  if (listening_) return false;
  // Comes before the size check, so a full buffer still takes newer progress.
  if (!kept_.empty() && name == kProgressEvent && kept_.back().name == kProgressEvent) {
    kept_.back().payload = payload;
  } else if (kept_.size() < kMaxKept) {
    kept_.push_back(PageEvent{name, payload});
  }
  return true;
}

std::vector<PageEvent> PendingEvents::start_listening() {
  listening_ = true;
  return std::exchange(kept_, {});
}

}  // namespace vellumtide
