// The application handle: what threads started by the application (scan,
// restore) and the commands need of the running program. The shell provides
// the real one; tests use a fake that records events.
#pragma once

#include <memory>
#include <string>

#include "app/state/app_state.h"

namespace vellumtide {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // The registered state. Valid for the life of the process once setup_app
  // has built it.
  virtual AppState& state() = 0;

  // Sends an event with a JSON payload to the page. Callable from any thread;
  // delivery happens later on the UI thread. The payload is passed to the
  // page as data, never pasted into script text.
  virtual void emit_event(const std::string& name, std::string json_payload) = 0;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace vellumtide
