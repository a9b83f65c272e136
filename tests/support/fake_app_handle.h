// An application handle for tests: owns an AppState and records every event
// it is given. Header-only, so that the test-support library needs nothing
// of the application's code.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/state/app_handle.h"

namespace vellumtide {

class FakeAppHandle : public AppHandle {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };

  AppState& state() override { return state_; }

  // Records the event (thread-safe). The hook, when set, runs first, on the
  // emitting thread.
  void emit_event(const std::string& name, std::string json_payload) override {
    Event event{name, std::move(json_payload)};
    std::function<void(const Event&)> hook;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      hook = on_event_;
    }
    if (hook) hook(event);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back(std::move(event));
    }
    changed_.notify_all();
  }

  void set_on_event(std::function<void(const Event&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    on_event_ = std::move(hook);
  }

  // Waits until `count` events named `name` have arrived; false on timeout.
  bool wait_for(const std::string& name, size_t count = 1,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return count_locked(name) >= count; });
  }

  // Payloads of the events named `name`, in arrival order.
  std::vector<std::string> payloads(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const Event& event : events_) {
      if (event.name == name) out.push_back(event.payload);
    }
    return out;
  }

  void clear_events() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }

 private:
  size_t count_locked(const std::string& name) const {
    size_t n = 0;
    for (const Event& event : events_) n += event.name == name;
    return n;
  }

  AppState state_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;                // guarded by mutex_
  std::function<void(const Event&)> on_event_;  // guarded by mutex_
};

}  // namespace vellumtide
