/*
 * Checks the web view's rules as tables of inputs and expected answers, without a window. Two
 * tests loop over rows and put each row in a SCOPED_TRACE, so that a failure names its input; the
 * third gives is_external_link plain lists of accepted and refused links. The checks are EXPECTs,
 * so one failing row does not hide the later ones.
 */
#include "app/shell/web_policy.h"

#include <gtest/gtest.h>

namespace vellumtide {
namespace {

TEST(WebPolicyTest, OnlyTheOwnPageMayCallTheNativeSide) {
  struct Case {
    const char* page;
    bool accepted;
  };
  const Case cases[] = {
      {"app://localhost/index.html", true},
      {"app://localhost", true},
      {"app://localhost/?q=1#x", true},
      {nullptr, false},
      {"", false},
      {"app://localhost.evil.example/", false},
      {"app://localhost:8080/", false},
      {"app://localhostx/", false},
      {"http://localhost/", false},
      {"ts://localhost/line/1", false},
      {"about:blank", false},
      {"data:text/html,<script>", false},
      {"APP://localhost/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page ? c.page : "(null)");
    EXPECT_EQ(accepts_messages_from(c.page), c.accepted);
  }
}

TEST(WebPolicyTest, NavigationStaysOnTheOwnOriginAndLinksOpenOutside) {
  using V = NavigationVerdict;
  struct Case {
    const char* uri;
    bool new_window;
    bool gesture;
    V verdict;
  };
  // The foreign schemes are tried with gesture set, so that the scheme, not a missing click, is
  // what denies them.
  const Case cases[] = {
      {"app://localhost/index.html", false, false, V::kAllow},
      {"app://localhost/index.html", true, true, V::kDeny},  // no second window
      {"https://example.com/licence", false, true, V::kOpenOutside},
      {"https://example.com/licence", true, true, V::kOpenOutside},
      {"http://example.com/", false, true, V::kOpenOutside},
      {"mailto:type@example.com", false, true, V::kOpenOutside},
      {"tel:+441234", false, true, V::kOpenOutside},
      {"https://example.com/", false, false, V::kDeny},  // script, not the user
      {"file:///home/user/font.ttf", false, true, V::kDeny},  // a dropped file
      {"ftp://example.com/", false, true, V::kDeny},
      {"javascript:alert(1)", false, true, V::kDeny},
      {"app://localhost.evil/", false, true, V::kDeny},
      {"ts://localhost/line/1", false, true, V::kDeny},
      {"", false, true, V::kDeny},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.uri << " new_window=" << c.new_window << " gesture=" << c.gesture);
    EXPECT_EQ(decide_navigation(c.uri, c.new_window, c.gesture), c.verdict);
  }
}

TEST(WebPolicyTest, TheFourLinkSchemes) {
  for (const char* uri : {"http://a", "https://a", "mailto:a@b", "tel:1"}) EXPECT_TRUE(is_external_link(uri)) << uri;
  for (const char* uri : {"file:///etc/passwd", "ftp://a", "javascript:x", "sms:1", "httpx://a", "", "HTTP"})
    EXPECT_FALSE(is_external_link(uri)) << uri;
}

}  // namespace
}  // namespace vellumtide
