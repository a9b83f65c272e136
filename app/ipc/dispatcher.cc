#include "app/ipc/dispatcher.h"

namespace vellumtide {

void dispatch_command(AppHandle& app, CommandCall call) {
  // The commands join this table as the command layer is built; until then
  // every call is refused by name.
  call.responder->reject("command " + call.name + " not found");
}

}  // namespace vellumtide
