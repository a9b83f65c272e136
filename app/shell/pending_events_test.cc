/*
 * Feeds events to PendingEvents by hand and checks what start_listening() hands back: the order,
 * the merging of progress events, the switch between keeping and passing on, and the limit.
 */
#include "app/shell/pending_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellumtide {
namespace {

// "name payload" per event, for readable comparisons.
std::vector<std::string> texts(const std::vector<PageEvent>& events) {
  std::vector<std::string> out;
  for (const PageEvent& e : events) out.push_back(e.name + " " + e.payload);
  return out;
}

TEST(PendingEventsTest, KeepsWhatCameBeforeThePageListenedInOrder) {
  PendingEvents events;
  EXPECT_FALSE(events.listening());
  EXPECT_TRUE(events.hold("activation://restored", "[0,2]"));
  EXPECT_TRUE(events.hold("scan://progress", R"({"done":1})"));
  EXPECT_TRUE(events.hold("scan://progress", R"({"done":2})"));  // replaces the one before
  EXPECT_TRUE(events.hold("scan://done", R"({"error":"x"})"));
  EXPECT_TRUE(events.hold("scan://progress", R"({"done":0})"));  // a new scan: kept apart
  EXPECT_TRUE(events.hold("drag://enter", "null"));
  EXPECT_TRUE(events.hold("drag://leave", "null"));

  EXPECT_EQ(texts(events.start_listening()),
            (std::vector<std::string>{"activation://restored [0,2]", R"(scan://progress {"done":2})",
                                      R"(scan://done {"error":"x"})", R"(scan://progress {"done":0})",
                                      "drag://enter null", "drag://leave null"}));
  // Listening: everything goes straight to the page, nothing is kept.
  EXPECT_TRUE(events.listening());
  EXPECT_FALSE(events.hold("scan://done", "{}"));
  // The first call emptied the buffer and hold() kept nothing since, so a second call has nothing
  // to repeat.
  EXPECT_TRUE(events.start_listening().empty());
}

TEST(PendingEventsTest, ANewPageLoadKeepsAgainUntilItListens) {
  PendingEvents events;
  EXPECT_TRUE(events.start_listening().empty());
  EXPECT_FALSE(events.hold("scan://done", "1"));
  events.stop_listening();
  // Event "1" was left to the caller to send, so only "2" comes back below.
  EXPECT_TRUE(events.hold("scan://done", "2"));
  EXPECT_EQ(texts(events.start_listening()), std::vector<std::string>{"scan://done 2"});
}

TEST(PendingEventsTest, APageThatNeverListensKeepsTheFirstEventsOnly) {
  PendingEvents events;
  const size_t sent = PendingEvents::kMaxKept + 40;
  // These events are not merged, so each takes a place. hold() answers true even for the 40 it
  // drops, since the caller must not send those either.
  for (size_t i = 0; i < sent; ++i) EXPECT_TRUE(events.hold("drag://drop", std::to_string(i)));
  std::vector<PageEvent> kept = events.start_listening();
  ASSERT_EQ(kept.size(), PendingEvents::kMaxKept);
  EXPECT_EQ(kept.front().payload, "0");
  // Of payloads 0 to 295 the kept ones are 0 to 255.
  EXPECT_EQ(kept.back().payload, std::to_string(PendingEvents::kMaxKept - 1));
}

}  // namespace
}  // namespace vellumtide
