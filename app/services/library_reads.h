// Reads of the library that the command connection keeps ready: after a
// scan, they are brought up to the library's newest moment before the scan
// reports its end, so that the interface's refresh on "scan://done" sees
// every batch the scan wrote.
#pragma once

#include "app/state/app_state.h"

namespace vellumtide {

// Starts the reads of the newest moment under db_mutex, in one call to the
// connection's background reader (read_library_ahead), releases it, then
// waits for them (at most a few seconds in all). A read that fails or takes
// longer is left to the next call, which reads again as it always does.
// Called on the scan thread, never with db_mutex held.
void settle_library_reads(AppState& state);

}  // namespace vellumtide
