// One running instance per user and data folder. Two instances would write
// the same library, state file and font links at once, so a second start
// hands over to the running one, which brings its window to the front, and
// ends.
#pragma once

#include <functional>
#include <string>

namespace vellumtide {

// Takes the lock file `lock_path` (in the data folder, whose missing parents
// are made) for the life of the process and returns, when no other process
// holds it. Otherwise ends the process: with status 0 after asking the
// running instance, through the session bus, to show itself, or with status 1
// and "Vellumtide is already running." on standard error when no bus reaches
// it. In the running instance, `on_activate` runs on the UI thread for every
// later start. A lock file that cannot be made is no obstacle (setting up
// the data folder then reports the problem). UI thread, once, before the
// event loop runs.
void claim_single_instance(const std::string& application_id, const std::string& lock_path,
                           std::function<void()> on_activate);

}  // namespace vellumtide
