// Events on their way to the page, kept while nobody there listens.
//
// The page's listener appears only once its script has run and its state has
// started, well after the window opens and the restore thread and the first
// scan have begun. An event sent before then (the restore's outcome, a scan
// that fails at once) would reach nobody: the shell keeps it here and hands it
// over when the page says that it listens. A new page load starts keeping
// again. UI thread only; not thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vellumtide {

struct PageEvent {
  std::string name;
  std::string payload;  // JSON text
};

class PendingEvents {
 public:
  // The most events kept for a page that does not listen; later ones are
  // dropped, so that a page that never listens costs a bounded amount.
  static constexpr size_t kMaxKept = 256;

  // True when the page does not listen: the event is kept (or dropped past
  // kMaxKept) and must not be sent. False when the page listens: the caller
  // sends it. A "scan://progress" kept right after another replaces it: the
  // page needs only the latest.
  bool hold(const std::string& name, const std::string& payload);

  // The page listens now: answers the kept events, oldest first, to be sent
  // in that order before any other; from now on hold() answers false.
  std::vector<PageEvent> start_listening();

  // A new page is loading and its listener is not there yet: events are kept
  // again until it says that it listens.
  void stop_listening() { listening_ = false; }

  bool listening() const { return listening_; }

 private:
  bool listening_ = false;
  std::vector<PageEvent> kept_;
};

}  // namespace vellumtide
