#include "app/commands/dispatcher.h"

#include <array>
#include <exception>
#include <string>

#include "app/commands/command.h"

namespace vellumtide {
namespace {

// Command names are 6 to 17 bytes long; no other length is compared.
constexpr size_t kShortestName = 6;
constexpr size_t kLongestName = 17;

const CommandSpec* find_command(std::string_view name) {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  for (auto family :
       {library_commands(), collection_commands(), activation_commands(), folder_commands()}) {
    for (const CommandSpec& spec : family) {
      if (spec.name == name) return &spec;
    }
  }
  return nullptr;
}

}  // namespace

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (auto family :
       {library_commands(), collection_commands(), activation_commands(), folder_commands()}) {
    for (const CommandSpec& spec : family) names.push_back(spec.name);
  }
  return names;
}

bool dispatch_command(const AppHandlePtr& app, CommandCall call) {
  const CommandSpec* spec = find_command(call.name);
  if (!spec) return false;
  // The shell calls this from the web view's signal, through C: nothing may
  // unwind out of it. A command that throws has failed, and says so.
  try {
    auto args = read_arguments(spec->name, spec->args, call.args_json);
    if (!args) {
      call.responder->reject(args.message());
      return true;
    }
    CommandContext context{app, app->state(), *args};
    Reply reply = spec->body(context);
    if (reply) {
      call.responder->resolve(std::move(*reply));
    } else {
      call.responder->reject(reply.message());
    }
  } catch (...) {
    reject_thrown(*call.responder, std::current_exception());
  }
  return true;
}

void reject_thrown(IpcResponder& responder, const std::exception_ptr& error) noexcept {
  try {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      responder.reject(std::string("internal error: ") + e.what());
    } catch (...) {
      responder.reject("internal error: unknown exception");
    }
  } catch (...) {
    // Not even the text could be made; the responder answers when it goes.
  }
}

}  // namespace vellumtide
