// The IPC command dispatcher: every call from the page arrives here on the UI
// thread, by name with JSON arguments, and is answered exactly once with a
// JSON result or an error text.
#pragma once

#include <memory>
#include <string>

#include "app/state/app_handle.h"

namespace vellumtide {

// Answers one call. Implementations hold whatever the shell needs to reply
// and may be answered on the UI thread only.
class IpcResponder {
 public:
  virtual ~IpcResponder() = default;
  virtual void resolve(std::string json) = 0;
  virtual void reject(std::string error) = 0;
};

// One incoming call, copied out of the shell's message.
struct CommandCall {
  std::string name;
  std::string args_json;  // the arguments object as JSON text, "{}" when absent
  std::string window_label;
  std::shared_ptr<IpcResponder> responder;
};

// Runs the named command and answers through the call's responder. UI thread.
void dispatch_command(AppHandle& app, CommandCall call);

}  // namespace vellumtide
