// The IPC command dispatcher: every call from the page arrives here on the UI
// thread, by name with JSON arguments, and is answered exactly once with a
// JSON result or an error text.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// Runs the command named exactly (byte for byte, case-sensitive) `call.name`:
// reads its arguments, runs it and answers through the call's responder,
// after every lock it took has been released. Returns true when the name is
// one of the 27 commands (the call has then been answered, also when an
// argument was refused and the command did not run); false when it names
// none, and the call is left unanswered for the shell to refuse. UI thread.
//
// Nothing thrown leaves it: a call whose command throws is rejected with
// "internal error: " and the exception's text (see reject_thrown).
bool dispatch_command(const AppHandlePtr& app, CommandCall call);

// Rejects a call whose handling threw `error`: "internal error: " followed by
// what() of a std::exception, or by "unknown exception" for anything else.
// Never throws; when not even that text can be made, the responder is left to
// give its own last answer. UI thread.
void reject_thrown(IpcResponder& responder, const std::exception_ptr& error) noexcept;

// The 27 command names, in table order.
std::vector<std::string_view> command_names();

}  // namespace vellumtide
