/*
 * Checks that asset lookup falls back to the page, and pins the compiled-in window settings,
 * content policy and origin test.
 */
#include "app/shell/assets.h"

#include <gtest/gtest.h>

#include "app/shell/config.h"

namespace vellumtide {
namespace {

TEST(AssetsTest, UnknownPathsAnswerWithThePage) {
  auto page = serve_asset("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mime_type, "text/html");
  EXPECT_NE(page->body.find("<html"), std::string::npos);
  // The root, unknown paths, a query and a path that climbs upwards all give the same page: the
  // path is only compared with the table and opens no file.
  for (const char* path : {"/", "/settings", "/assets/missing.js", "/index.html?x=1", "/../etc/passwd"}) {
    auto served = serve_asset(path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->body, page->body) << path;
  }
}

TEST(ConfigTest, WindowAndPolicy) {
  AppConfig config = build_app_config();
  EXPECT_EQ(config.identifier, "com.mirefenworks.vellumtide");
  ASSERT_EQ(config.windows.size(), 1u);
  const WindowConfig& main = config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Vellumtide");
  // Packs both sizes into one number, 1440 and 900 giving 14400900, so a single check covers the
  // pair.
  EXPECT_EQ(main.width * 10000 + main.height, 1440 * 10000 + 900);
  EXPECT_EQ(main.min_width * 10000 + main.min_height, 980 * 10000 + 620);
  EXPECT_EQ(main.background_rgb, 0x091527u);
  EXPECT_FALSE(main.decorations);
  EXPECT_EQ(config.content_security_policy,
            "default-src 'self'; img-src 'self' ts: ts://localhost data: blob:; "
            "style-src 'self' 'unsafe-inline'; font-src 'self' data:; connect-src ipc: ipc://localhost");
}

TEST(ConfigTest, OnlyTheOwnOriginIsTheApp) {
  struct Case {
    const char* url;
    bool own;
  };
  // The ".evil", ":8080" and "x" cases begin with the whole origin and fail on the character after
  // it; the other false ones fail on the prefix.
  const Case cases[] = {
      {"app://localhost", true},         {"app://localhost/", true},
      {"app://localhost/index.html", true}, {"app://localhost?x", true},
      {"app://localhost.evil/", false},  {"app://localhost:8080/", false},
      {"app://localhostx/", false},      {"https://localhost/", false},
      {"file:///etc/passwd", false},     {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_app_url(c.url), c.own) << c.url;
}

}  // namespace
}  // namespace vellumtide
