/*
 * Issues the reads while db_mutex is held, then waits on the returned handle after the lock is
 * released, so the connection isn't blocked during the wait.
 */
#include "app/services/library_reads.h"

#include <chrono>
#include <mutex>

#include "glyphbase/db/background_reader.h"

namespace vellumtide {
namespace {

constexpr auto kLongestWait = std::chrono::seconds(10);

}  // namespace

void settle_library_reads(AppState& state) {
  glyphbase::ReadsAhead reads;
  {
    std::lock_guard<std::mutex> lock(state.db_mutex);
    if (!state.db) return;
    reads = glyphbase::read_library_ahead(*state.db);
  }
  (void)reads.wait_until(std::chrono::steady_clock::now() + kLongestWait);
}

}  // namespace vellumtide
