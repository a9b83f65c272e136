// Turning the library's active faces into font registrations: the service
// behind the activation commands, and the restore of active fonts at start-up.
//
// Activation works per font file: switching one face of a collection file on
// or off switches every face of that file. Lock order: AppState's db lock
// before the session table's mutex.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/state/app_handle.h"
#include "app/state/app_state.h"
#include "glyphbase/util/result.h"

namespace vellumtide {

inline constexpr const char* kActivationRestoredEvent = "activation://restored";

// The answer of set_faces_active.
struct ActivationResult {
  uint64_t changed = 0;             // font files whose faces' active column was written
  std::vector<std::string> failed;  // paths the system refused; empty for deactivation
};

// Payload of "activation://restored".
struct RestoreSummary {
  uint64_t loaded = 0;   // font files counted as registered after the restore
  uint64_t refused = 0;  // font files the system refused
};

// Registers (on) or unregisters (off) the font files of the given faces and
// sets the active column of every face of each file the system did not
// refuse. Ids without a face row are skipped. Holds the db lock for the whole
// call, registrations and font-change broadcast included. Returns the
// database's error text when the active column cannot be written (nothing of
// it is then changed; the registrations stay as they are). UI thread.
glyphbase::Result<ActivationResult> set_faces_active(AppState& state,
                                                     const std::vector<int64_t>& face_ids,
                                                     bool on);

// The restore thread's body: first drops every registration of the session
// that no active face holds (left by a kill during an activation), then
// registers again the font file of every active face and emits
// "activation://restored" with [loaded,refused]; when no face is active, or
// the query fails, it registers and emits nothing. Holds the db lock only
// around its queries and the dropping, not while it registers; afterwards it
// drops again what a command switched off meanwhile. Does not write the
// active column.
void restore_activation(AppHandlePtr app);

// Starts restore_activation on a detached thread; "failed to spawn thread"
// when the thread cannot be created.
glyphbase::Status start_restore_thread(AppHandlePtr app);

// "[loaded,refused]".
std::string restore_summary_json(const RestoreSummary& summary);

}  // namespace vellumtide
