#include "app/commands/dispatcher.h"

#include <array>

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
  return true;
}

}  // namespace vellumtide
