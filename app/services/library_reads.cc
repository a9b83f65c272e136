#include "app/services/library_reads.h"

#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "glyphbase/db/list_cache.h"
#include "glyphbase/db/user_data.h"

namespace vellumtide {
namespace {

constexpr auto kLongestWait = std::chrono::seconds(10);

}  // namespace

void settle_library_reads(AppState& state) {
  std::vector<std::shared_future<void>> reads;
  {
    std::lock_guard<std::mutex> lock(state.db_mutex);
    if (!state.db) return;
    auto list = glyphbase::refresh_list_cache(*state.db);
    if (list && *list) reads.push_back(std::move(**list));
    auto counts = glyphbase::read_small_reads_ahead(*state.db);
    if (counts && *counts) reads.push_back(std::move(**counts));
  }
  const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
  for (const auto& read : reads) {
    if (read.wait_until(deadline) != std::future_status::ready) return;
  }
}

}  // namespace vellumtide
