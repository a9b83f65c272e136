/*
 * Checks the preview server at three levels. Most tests call answer_preview and the parsing
 * functions directly; FakeBackend records its arguments, which shows what a query turned into, and
 * counts calls, which shows how far a request got. ServePreviewAnswersExactlyOnce adds a responder
 * and runs the job on the test's own thread. The AppBackendTest cases go through preview_protocol,
 * so a job crosses to a worker and uses a real library and real files; the answers come back
 * through CountingResponder::Shared, which is guarded by its mutex and outlives the responder.
 */
#include "app/services/preview_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <random>
#include <stdexcept>

#include "glyphbase/db/library.h"
#include "tests/support/fake_app_handle.h"
#include "tests/support/library_builder.h"
#include "tests/support/png_check.h"
#include "tests/support/temp_dir.h"

namespace vellumtide {
namespace {

using glyphbase::Error;
using glyphbase::FaceLocation;
using glyphbase::Result;

// Faces: 12 and 13 in "/lib/a.ttf" (indices 0 and 1), 7 in a file that
// cannot be read; face 666 makes the database fail; everything else has no
// row. The renderers record what they were asked and answer "PNG:line" or
// "PNG:glyph", or the error set in `render_error`.
class FakeBackend : public PreviewBackend {
 public:
  // Gives three kinds of result, as the real backend does: an error, a success with no row behind
  // it and a success with a location. An empty optional isn't an error, and answer_preview answers
  // it with 404 instead of 500.
  Result<std::optional<FaceLocation>> locate_face(int64_t face_id) override {
    ++lookups;
    // The line end is there to be stripped: the expected body in the table of routes has none.
    if (face_id == 666) return Error{"database disk image is malformed\n"};
    if (face_id == 12) return std::optional<FaceLocation>(FaceLocation{"/lib/a.ttf", 0});
    if (face_id == 13) return std::optional<FaceLocation>(FaceLocation{"/lib/a.ttf", 1});
    if (face_id == 7) return std::optional<FaceLocation>(FaceLocation{"/lib/gone.ttf", 0});
    return std::optional<FaceLocation>();
  }
  Result<FontBytes> font_bytes(const std::string& path) override {
    read_path = path;
    if (path != "/lib/a.ttf") return Error{"No such file or directory"};
    return FontBytes(std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{'O', 'T', 'T', 'O'}));
  }
  RenderResult<PreviewImage> render_line(const FontBytes& bytes, uint32_t face_index, const std::string& text,
                                         const LineParams& params) override {
    // The arguments are recorded before a throw or an error, so they can be checked for a failed
    // render as well. A member with the same name as a parameter needs this-> to be reached.
    ++renders;
    this->face_index = face_index;
    line_text = text;
    line = params;
    if (throw_in_render) throw std::runtime_error("boom");
    if (render_error) return *render_error;
    return PreviewImage{{'P', 'N', 'G', ':', 'l', 'i', 'n', 'e'}, 0, 1, 1};
  }
  RenderResult<PreviewImage> render_glyph(const FontBytes& bytes, uint32_t face_index, uint16_t glyph_id,
                                          uint32_t cell, uint32_t color) override {
    ++renders;
    this->face_index = face_index;
    glyph = glyph_id;
    this->cell = cell;
    this->color = color;
    if (render_error) return *render_error;
    return PreviewImage{{'P', 'N', 'G', ':', 'g', 'l', 'y', 'p', 'h'}, 0, cell, cell};
  }

  int lookups = 0;
  int renders = 0;
  std::string read_path;
  uint32_t face_index = 99;
  std::string line_text;
  LineParams line;
  uint16_t glyph = 0;
  uint32_t cell = 0;
  uint32_t color = 0;
  std::optional<RenderError> render_error;
  bool throw_in_render = false;
};

std::string body_text(const PreviewResponse& response) {
  return std::string(response.body.begin(), response.body.end());
}

// Headers are compared as a vector of pairs, so their order counts as well as their contents, and
// an extra header fails the comparison.
const PreviewHeaders kErrorHeaders = {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}};
const PreviewHeaders kImageHeaders = {
    {"Content-Type", "image/png"}, {"Cache-Control", "max-age=600"}, {"Access-Control-Allow-Origin", "*"}};

TEST(PreviewServerTest, StatusesBodiesAndHeadersOfEveryRoute) {
  struct Case {
    std::string uri;
    int status;
    std::string body;
  };
  // "///line//12//" has an empty second segment, so the face id is refused although 12 stands in
  // the path. ".." is a plain segment and isn't resolved, so "/../line/12" reads "line" as the
  // face id. "line/12" needs neither scheme nor leading slash. Ids at both ends of the 64-bit
  // range parse and give 404 for want of a row, while one further gives 400. The row with a NUL
  // byte passes a length, because a string cut at the NUL would end in the good id 1 and answer
  // 404.
  const std::vector<Case> cases = {
      {"ts://localhost/line/12", 200, "PNG:line"},
      {"ts://localhost/line/12?t=hi&s=30", 200, "PNG:line"},
      {"http://ts.localhost/line/12", 200, "PNG:line"},
      {"ts://localhost///line//12//", 400, "face id"},
      {"ts://localhost/line/abc", 400, "face id"},
      {"ts://localhost/line/", 400, "face id"},
      {"ts://localhost/line", 400, "face id"},
      {"ts://localhost/", 400, "face id"},
      {"ts://localhost", 400, "face id"},
      {"ts://localhost?t=x", 400, "face id"},
      {"ts://localhost/line/+12", 200, "PNG:line"},
      {"ts://localhost/line/-3", 404, "no such face"},
      {"ts://localhost/line/ 12", 400, "face id"},
      {"ts://localhost/line/12x", 400, "face id"},
      {"ts://localhost/line/+", 400, "face id"},
      {"ts://localhost/line/-", 400, "face id"},
      {"ts://localhost/line/%31%32", 400, "face id"},  // segments are not decoded
      {"ts://localhost/line/9223372036854775807", 404, "no such face"},
      {"ts://localhost/line/9223372036854775808", 400, "face id"},
      {"ts://localhost/line/-9223372036854775808", 404, "no such face"},
      {"ts://localhost/line/-9223372036854775809", 400, "face id"},
      {"ts://localhost/line/0000000000000000000000000000012", 200, "PNG:line"},
      {"ts://localhost/line/99999999999999999999999999999999999", 400, "face id"},
      {"ts://localhost/line/666", 500, "database disk image is malformed"},
      {"ts://localhost/line/7", 404, "No such file or directory"},
      {"ts://localhost/thumb/12", 400, "unknown route"},
      {"ts://localhost/thumb/99999", 404, "no such face"},
      {"ts://localhost/thumb/x", 400, "face id"},
      {"ts://localhost/Line/12", 400, "unknown route"},
      {"ts://localhost/line/12/extra/more", 200, "PNG:line"},
      {"ts://localhost/glyph/12", 400, "glyph id"},
      {"ts://localhost/glyph/12/", 400, "glyph id"},
      {"ts://localhost/glyph/12/65536", 400, "glyph id"},
      {"ts://localhost/glyph/12/-1", 400, "glyph id"},
      {"ts://localhost/glyph/12/65/extra", 200, "PNG:glyph"},
      {"ts://localhost/glyph/12/+65535", 200, "PNG:glyph"},
      {"ts://localhost/glyph/99999/65", 404, "no such face"},
      {"ts://localhost/glyph/7/65", 404, "No such file or directory"},
      {"ts://localhost/../line/12", 400, "face id"},
      {"ts://localhost/line/../12", 400, "face id"},
      {"ts://localhost/line/12/../../glyph/12/3", 200, "PNG:line"},
      {"ts://localhost/line/12#fragment", 200, "PNG:line"},
      {std::string("ts://localhost/line/1\0" "2", 22), 400, "face id"},
      {"ts://localhost/line/\xff\xfe", 400, "face id"},
      {"ts://localhost/line/12?\xff=\xfe&t=\xc3", 200, "PNG:line"},
      {"", 400, "face id"},
      {"/line/12", 200, "PNG:line"},
      {"line/12", 200, "PNG:line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    FakeBackend backend;
    PreviewResponse response = answer_preview(backend, c.uri);
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(body_text(response), c.body);
    EXPECT_EQ(response.headers, c.status == 200 ? kImageHeaders : kErrorHeaders);
  }
}

TEST(PreviewServerTest, TheLookupComesBeforeTheRouteAndTheFileBeforeTheGlyphId) {
  FakeBackend backend;
  // A bad face id answers 400 too, so the status alone proves nothing about the order; the lookup
  // count and the path read show that both steps ran before the route was refused.
  EXPECT_EQ(answer_preview(backend, "ts://localhost/thumb/12").status, 400);
  EXPECT_EQ(backend.lookups, 1);
  EXPECT_EQ(backend.read_path, "/lib/a.ttf");
  EXPECT_EQ(backend.renders, 0);

  FakeBackend bad_id;
  EXPECT_EQ(answer_preview(bad_id, "ts://localhost/line/x").status, 400);
  EXPECT_EQ(bad_id.lookups, 0);
}

TEST(PreviewServerTest, RenderErrorsAnswer422WithTheirDisplayText) {
  struct Case {
    RenderError error;
    std::string body;
  };
  const std::vector<Case> cases = {{RenderError::unreadable(), "font could not be read"},
                                   {RenderError::empty(), "nothing to draw"},
                                   {RenderError::encode("write error"), "png: write error"}};
  for (const Case& c : cases) {
    for (const char* uri : {"ts://localhost/line/12", "ts://localhost/glyph/12/3"}) {
      SCOPED_TRACE(std::string(uri) + " " + c.body);
      FakeBackend backend;
      backend.render_error = c.error;
      PreviewResponse response = answer_preview(backend, uri);
      EXPECT_EQ(response.status, 422);
      EXPECT_EQ(body_text(response), c.body);
      EXPECT_EQ(response.headers, kErrorHeaders);
    }
  }
}

TEST(PreviewServerTest, QueryValuesAreDecodedByteByByte) {
  struct Case {
    std::string raw;
    std::string decoded;
  };
  // The decoder looks at one position at a time. In "%%41" the first "%" is followed by "%4",
  // which is no number, so it stays and the next three bytes give "A". In "%+5" the plus sign
  // belongs to the number and gives byte 5. "%ff" and the unfinished "%e2%82" decode to bytes that
  // aren't UTF-8, and each ends as a single U+FFFD. The "%00" row gives its length so that the NUL
  // counts.
  const std::vector<Case> cases = {
      {"a+b%20c%2", "a b c%2"},
      {"%zz", "%zz"},
      {"%e2%82%ac", "\xe2\x82\xac"},
      {"%E2%82%AC", "\xe2\x82\xac"},
      {"%ff", "\xef\xbf\xbd"},
      {"%+5", "\x05"},
      {"%5+", "%5 "},  // a literal "%", then "+" is a space
      {"%-5", "%-5"},
      {"%", "%"},
      {"%4", "%4"},
      {"%41", "A"},
      {"%%41", "%A"},
      {"%2B", "+"},
      {"%00", std::string("\0", 1)},
      {"a%c3", "a\xef\xbf\xbd"},
      {"%c3%a9", "\xc3\xa9"},
      {"\xff", "\xef\xbf\xbd"},
      {"%e2%82", "\xef\xbf\xbd"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(decode_query_value(c.raw), c.decoded);
  }
}

TEST(PreviewServerTest, QueryKeysAreRawAndTheLaterOneWins) {
  auto query = parse_query("t=one&t=two&T=three&%74=four&novalue&=empty&a=b=c&&x=");
  EXPECT_EQ(query.at("t"), "two");
  EXPECT_EQ(query.at("T"), "three");
  EXPECT_EQ(query.at("%74"), "four");
  EXPECT_EQ(query.count("novalue"), 0u);
  EXPECT_EQ(query.at(""), "empty");
  EXPECT_EQ(query.at("a"), "b=c");
  EXPECT_EQ(query.at("x"), "");

  FakeBackend backend;
  answer_preview(backend, "ts://localhost/line/12?t=one&t=two");
  EXPECT_EQ(backend.line_text, "two");
  answer_preview(backend, "ts://localhost/line/12?T=upper&%74=encoded");
  // Neither "T" nor "%74" is the key "t", so the default text is drawn.
  EXPECT_EQ(backend.line_text, kDefaultPreviewText);
  answer_preview(backend, "ts://localhost/line/12?t=");
  // A key with an empty value isn't a missing key: the empty text reaches the renderer.
  EXPECT_EQ(backend.line_text, "");
  answer_preview(backend, "ts://localhost/line/12?t=a+b%20c%2");
  EXPECT_EQ(backend.line_text, "a b c%2");
  answer_preview(backend, "ts://localhost/line/12?t=%e2%82%ac%ff");
  EXPECT_EQ(backend.line_text, "\xe2\x82\xac\xef\xbf\xbd");
}

TEST(PreviewServerTest, PathSegments) {
  struct Case {
    std::string path;
    std::vector<std::string_view> segments;
  };
  const std::vector<Case> cases = {
      {"/line/12", {"line", "12"}},
      {"///line//12//", {"line", "", "12"}},
      {"/", {""}},
      {"", {""}},
      {"////", {""}},
      {"line", {"line"}},
      {"/a/b/c/", {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_segments(c.path), c.segments);
  }
  EXPECT_EQ(split_uri("ts://localhost/line/12?t=a#frag").path, "/line/12");
  EXPECT_EQ(split_uri("ts://localhost/line/12?t=a#frag").query, "t=a");
  // The "?" ends the authority here, and the empty path between them is reported as "/".
  EXPECT_EQ(split_uri("ts://localhost?x=1").path, "/");
  EXPECT_EQ(split_uri("ts://localhost/a").query, "");
}

TEST(PreviewServerTest, LineOptionsWithDefaultsAndClamps) {
  struct Case {
    std::string query;
    float size;
    uint32_t width;
    uint32_t max_height;
    bool wrap;
    bool sample;
  };
  // A number that can't be read falls back to the default, and one that can but lies outside the
  // range goes to the nearest limit. So "w=4294967296", one more than 32 bits hold, gives 2400,
  // while "w=4294967295" gives 8000. "s=1e999999999999" overflows to infinity and ends at 400.
  // "s=%2B.5e2" is "+.5e2", which is 50, but "s=+54" decodes to " 54", and the space makes it
  // unreadable. "r=%2B1" is "+1", which isn't the "1" that sets wrap.
  const std::vector<Case> cases = {
      {"", 40, 2400, 0, false, false},
      {"s=3", 6, 2400, 0, false, false},
      {"s=1000", 400, 2400, 0, false, false},
      {"s=abc", 40, 2400, 0, false, false},
      {"s=inf", 400, 2400, 0, false, false},
      {"s=-inf", 6, 2400, 0, false, false},
      {"s=-Infinity", 6, 2400, 0, false, false},
      {"s=54", 54, 2400, 0, false, false},
      {"s=54.5", 54.5f, 2400, 0, false, false},
      {"s=%2B.5e2", 50, 2400, 0, false, false},
      {"s=+54", 40, 2400, 0, false, false},  // "+" is a space
      {"s=1e999999999999", 400, 2400, 0, false, false},
      {"s=%2054", 40, 2400, 0, false, false},
      {"s=", 40, 2400, 0, false, false},
      {"w=0", 40, 16, 0, false, false},
      {"w=9000", 40, 8000, 0, false, false},
      {"w=-5", 40, 2400, 0, false, false},
      {"w=%2B1024", 40, 1024, 0, false, false},
      {"w=4294967295", 40, 8000, 0, false, false},
      {"w=4294967296", 40, 2400, 0, false, false},
      {"w=1e3", 40, 2400, 0, false, false},
      {"h=5000", 40, 2400, 4000, false, false},
      {"h=81", 40, 2400, 81, false, false},
      {"h=x", 40, 2400, 0, false, false},
      {"r=1&d=1", 40, 2400, 0, true, true},
      {"r=true&d=11", 40, 2400, 0, false, false},
      {"r=%2B1&d=%31", 40, 2400, 0, false, true},
      {"t=x&s=54&c=f2f7fc&w=1024&d=1&h=81", 54, 1024, 81, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    FakeBackend backend;
    // Face 13 is used because its index is 1, which a dropped index of 0 would not match.
    PreviewResponse response = answer_preview(backend, "ts://localhost/line/13?" + c.query);
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(backend.face_index, 1u);
    EXPECT_EQ(backend.line.size, c.size);
    EXPECT_EQ(backend.line.width, c.width);
    EXPECT_EQ(backend.line.max_height, c.max_height);
    EXPECT_EQ(backend.line.wrap, c.wrap);
    EXPECT_EQ(backend.line.sample, c.sample);
    EXPECT_EQ(backend.line.padding, 6u);
  }
  FakeBackend backend;
  EXPECT_EQ(answer_preview(backend, "ts://localhost/line/12?s=nan").status, 200);
  EXPECT_TRUE(std::isnan(backend.line.size));
  EXPECT_EQ(backend.line.color, 0xFF1A1616u);  // the default 16161a
}

TEST(PreviewServerTest, Colours) {
  struct Case {
    std::string text;
    uint32_t r, g, b, a;
  };
  // Positions are bytes, not characters. "1234567" has seven, one too few for alpha, so the last
  // is ignored; "123456789a" uses the first eight. In "+f+f+f" each pair is a plus sign and a
  // digit, which hex_pair reads as 15. The last row starts with a three-byte character that spoils
  // the pairs 0-1 and 2-3 and leaves bytes 4 and 5 for blue.
  const std::vector<Case> cases = {
      {"#ff0000", 255, 0, 0, 255},
      {"##ff0000", 255, 0, 0, 255},
      {"ff000080", 255, 0, 0, 128},
      {"ff00", 255, 0, 0, 255},
      {"zz0000", 0, 0, 0, 255},
      {"1234567", 0x12, 0x34, 0x56, 255},
      {"123456789a", 0x12, 0x34, 0x56, 0x78},
      {"16161a", 0x16, 0x16, 0x1a, 255},
      {"F2F7FC", 0xf2, 0xf7, 0xfc, 255},
      {"", 0, 0, 0, 255},
      {"#", 0, 0, 0, 255},
      {"+f+f+f", 15, 15, 15, 255},
      {"ff\xc3\xa9" "00", 255, 0, 0, 255},      // é fills the green pair: not hexadecimal
      {"f\xc3\xa9" "0000", 0, 0, 0, 255},       // the pairs 0-1 and 2-3 split é: "00"
      {"ffffff\xe2\x82\xac", 255, 255, 255, 0},  // the alpha pair splits the euro sign
      {"\xef\xbf\xbd" "ffff", 0, 0, 0xff, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_color(c.text), c.r | c.g << 8 | c.b << 16 | c.a << 24);
  }
  FakeBackend backend;
  // The "#" has to be sent as "%23"; a plain one would start the fragment and end the query after
  // "c=".
  answer_preview(backend, "ts://localhost/line/12?c=%23ff000080");
  EXPECT_EQ(backend.line.color, 0x800000FFu);
  answer_preview(backend, "ts://localhost/glyph/12/5?c=00ff00");
  EXPECT_EQ(backend.color, 0xFF00FF00u);
}

TEST(PreviewServerTest, AxisSettings) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, float>> settings;
  };
  // Tags are taken as they stand, whether they hold spaces, capitals or nothing. The value
  // decides: " 700" has a space, and "b:1", the part behind the first colon of "a:b:1", isn't a
  // number, so these items are dropped. A dropped item leaves its neighbours alone, as
  // "wght:bold,opsz:12" shows.
  const std::vector<Case> cases = {
      {"wght:700,wdth:75", {{"wght", 700}, {"wdth", 75}}},
      {"wght:bold,opsz:12", {{"opsz", 12}}},
      {"wght: 700", {}},
      {"slnt:-10", {{"slnt", -10}}},
      {"wght:700,", {{"wght", 700}}},
      {",,wght:1,,", {{"wght", 1}}},
      {"wght:1,wght:2", {{"wght", 1}, {"wght", 2}}},
      {" wg ht :3", {{" wg ht ", 3}}},
      {"WGHT:1e2", {{"WGHT", 100}}},
      {"a:b:1", {}},
      {":5", {{"", 5}}},
      {"wght", {}},
      {"wght:", {}},
      {"", {}},
      {"x:inf", {{"x", INFINITY}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::pair<std::string, float>> got;
    for (const AxisSetting& s : parse_axis_settings(c.text)) got.emplace_back(s.tag, s.value);
    EXPECT_EQ(got, c.settings);
  }
  // pos carries the place from one call to the next. The second call has to step over "also:bad"
  // to reach "wdth", and after the last item pos stays at its end mark, so asking again gives none
  // again.
  size_t pos = 0;
  std::string text = "bad,wght:1,also:bad,wdth:2";
  EXPECT_EQ(next_axis_setting(text, pos)->tag, "wght");
  EXPECT_EQ(next_axis_setting(text, pos)->tag, "wdth");
  EXPECT_FALSE(next_axis_setting(text, pos));
  EXPECT_FALSE(next_axis_setting(text, pos));

  FakeBackend backend;
  // Decoding comes before the list is split, so an encoded ":" or "," separates just as a plain
  // one does.
  answer_preview(backend, "ts://localhost/line/12?v=wght%3A700%2Cwdth:75");
  ASSERT_EQ(backend.line.axes.size(), 2u);
  EXPECT_EQ(backend.line.axes[1].tag, "wdth");
  EXPECT_EQ(backend.line.axes[1].value, 75);
}

TEST(PreviewServerTest, NumberSyntax) {
  struct FloatCase {
    std::string text;
    std::optional<float> value;
  };
  // The row with the long run of zeros has a mantissa below the smallest float and an exponent
  // that brings it back to 1e9, so the two must be read together. "1e39" is above the largest
  // float, about 3.4e38, and gives infinity instead of none. Of the refused rows, "nan(1)" and the
  // second sign of "--inf" are forms that std::from_chars would accept, while "1.2.3" and "1 "
  // begin with a good number but don't end with it.
  const std::vector<FloatCase> floats = {
      {"1", 1.0f},     {"+1", 1.0f},      {"-1", -1.0f},   {"1.", 1.0f},     {".5", 0.5f},
      {"1.5e2", 150},  {"1E+2", 100},     {"1e-2", 0.01f}, {"00012", 12},    {"inf", INFINITY},
      {"INF", INFINITY}, {"-Infinity", -INFINITY}, {"1e-99999", 0.0f}, {"1e39", INFINITY},
      {"0.000000000000000000000000000000000000000000000000001e60", 1e9f},
      {".", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},  {"-", std::nullopt},
      {"1e", std::nullopt}, {"1e+", std::nullopt}, {"e5", std::nullopt}, {" 1", std::nullopt},
      {"1 ", std::nullopt}, {"0x10", std::nullopt}, {"1,5", std::nullopt}, {"infin", std::nullopt},
      {"nan(1)", std::nullopt}, {"++1", std::nullopt}, {"1.2.3", std::nullopt}, {"--inf", std::nullopt},
  };
  for (const FloatCase& c : floats) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_f32(c.text), c.value);
  }
  // Tested with isnan, because not-a-number isn't equal even to itself.
  EXPECT_TRUE(std::isnan(*parse_f32("NaN")));
  EXPECT_TRUE(std::isnan(*parse_f32("-nan")));

  EXPECT_EQ(parse_u16("65535"), 65535);
  EXPECT_EQ(parse_u16("+0"), 0);
  EXPECT_FALSE(parse_u16("65536"));
  // The unsigned parsers refuse a minus sign even on zero; parse_face_id below accepts "-0" as 0.
  EXPECT_FALSE(parse_u16("-0"));
  EXPECT_FALSE(parse_u16(""));
  EXPECT_EQ(parse_u32("4294967295"), 4294967295u);
  EXPECT_FALSE(parse_u32("4294967296"));
  // This is 2^64 + 1, and the face id at the end of the test is 2^64: a sum that wrapped would
  // read them as 1 and 0 and accept both.
  EXPECT_FALSE(parse_u32("18446744073709551617"));
  EXPECT_EQ(parse_face_id("-0"), 0);
  EXPECT_EQ(parse_face_id("-9223372036854775808"), INT64_MIN);
  EXPECT_FALSE(parse_face_id("18446744073709551616"));
}

TEST(PreviewServerTest, GlyphCellAndId) {
  struct Case {
    std::string query;
    uint32_t cell;
  };
  // The cell is read as a whole number, so "s=1e2" gives the default 96 and not 100. 99999999999
  // is beyond 32 bits and gives 96 too, not the limit 1024.
  const std::vector<Case> cases = {{"", 96},          {"s=8", 16},      {"s=4096", 1024}, {"s=x", 96},
                                   {"s=-5", 96},      {"s=%2B200", 200},  {"s=1e2", 96},    {"s=16", 16},
                                   {"s=99999999999", 96}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    FakeBackend backend;
    ASSERT_EQ(answer_preview(backend, "ts://localhost/glyph/13/65?" + c.query).status, 200);
    EXPECT_EQ(backend.cell, c.cell);
    EXPECT_EQ(backend.glyph, 65);
    EXPECT_EQ(backend.face_index, 1u);
    EXPECT_EQ(backend.color, 0xFF1A1616u);
  }
}

// Inputs far outside the grammar: each gets a status of the table, never a
// crash, and the large ones stay linear.
TEST(PreviewServerTest, HostileUrisGetTheirStatus) {
  FakeBackend backend;
  std::string big_text(100 * 1024, 'a');
  PreviewResponse response = answer_preview(backend, "ts://localhost/line/12?t=" + big_text);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(backend.line_text.size(), big_text.size());

  std::string many_keys;
  // The keys all differ, so the map grows to 20000 entries; "%zz" isn't an escape and stays as
  // three plain bytes.
  for (int i = 0; i < 20000; ++i) many_keys += "k" + std::to_string(i) + "=%zz&";
  EXPECT_EQ(answer_preview(backend, "ts://localhost/line/12?" + many_keys).status, 200);

  // No "%" here has two hexadecimal characters behind it, so the text comes back unchanged. Read
  // as axis settings, the same bytes hold no ":" and give none.
  std::string percents(100 * 1024, '%');
  EXPECT_EQ(answer_preview(backend, "ts://localhost/line/12?t=" + percents + "&v=" + percents).status, 200);
  EXPECT_EQ(backend.line_text, percents);

  // The same digits end differently in each place: as a face id they are refused, as a size they
  // overflow to infinity and are clamped to 400, and as a width they don't fit 32 bits and give
  // the default 2400.
  std::string digits(100 * 1024, '9');
  EXPECT_EQ(answer_preview(backend, "ts://localhost/line/" + digits).status, 400);
  EXPECT_EQ(answer_preview(backend, "ts://localhost/line/12?s=" + digits + "&w=" + digits).status, 200);
  EXPECT_EQ(backend.line.size, 400);
  EXPECT_EQ(backend.line.width, 2400u);

  std::string slashes(100 * 1024, '/');
  EXPECT_EQ(answer_preview(backend, "ts://localhost" + slashes).status, 400);

  // Random bytes from the URI alphabet and beyond.
  std::mt19937 random(7);
  const std::string alphabet = std::string("/?&=%+#:.-0123456789abcdefxyzLINEGLYPH\xff\xc3\x80", 49) +
                               std::string(1, '\0');
  for (int round = 0; round < 3000; ++round) {
    // Odd rounds add to a face id and even ones to an empty glyph id, so the random bytes can
    // lengthen a number, start a query or a fragment, or add segments.
    std::string uri = round % 2 ? "ts://localhost/line/12" : "ts://localhost/glyph/12/";
    int length = random() % 40;
    for (int i = 0; i < length; ++i) uri += alphabet[random() % alphabet.size()];
    PreviewResponse r = answer_preview(backend, uri);
    // The fake renders without error here, and an id that starts with 12 can't be 666, so neither
    // 422 nor 500 is expected.
    EXPECT_TRUE(r.status == 200 || r.status == 400 || r.status == 404) << uri;
  }
}

// A responder that counts its answers and remembers the last.
class CountingResponder : public PreviewResponder {
 public:
  // Lives apart from the responder, because serve_preview destroys the responder with the job
  // while the test still has to read the answer. mutex guards answers and last.
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    int answers = 0;
    PreviewResponse last;
  };
  explicit CountingResponder(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  void respond(PreviewResponse response) override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    ++shared_->answers;
    shared_->last = std::move(response);
    shared_->changed.notify_all();
  }

  // Waits for the first answer; false after 20 s.
  static bool wait(Shared& shared) {
    std::unique_lock<std::mutex> lock(shared.mutex);
    // The condition is tested before waiting, so an answer that came before this call is seen as
    // well.
    return shared.changed.wait_for(lock, std::chrono::seconds(20), [&] { return shared.answers > 0; });
  }

 private:
  std::shared_ptr<Shared> shared_;
};

TEST(PreviewServerTest, ServePreviewAnswersExactlyOnce) {
  for (bool throws : {false, true}) {
    SCOPED_TRACE(throws);
    auto backend = std::make_shared<FakeBackend>();
    backend->throw_in_render = throws;
    auto shared = std::make_shared<CountingResponder::Shared>();
    // Runs on this thread and has answered when it returns, so the fields are read without waiting
    // or locking.
    serve_preview(PreviewJob{"ts://localhost/line/12", backend, std::make_unique<CountingResponder>(shared)});
    EXPECT_EQ(shared->answers, 1);
    EXPECT_EQ(shared->last.status, throws ? 500 : 200);
  }
}

// The real backend on AppState: the library file's lookup under db_mutex,
// the file read, and the job queued on the worker arena.
class AppBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_shared<FakeAppHandle>();
    AppState& state = app_->state();
    auto db = glyphbase::open_library_db(dir_.path() + "/library.db");
    ASSERT_TRUE(db) << db.message();
    state.db = std::move(*db);
    font_path_ = std::string(VT_FIXTURE_DIR) + "/fonts/vellum-test.ttf";
    int64_t folder = glyphbase::add_folder(*state.db, dir_.path());
    int64_t file = glyphbase::add_file(*state.db, folder, font_path_);
    glyphbase::StoredFace face;
    face.info = glyphbase::make_face_info("Vellum Test");
    face_id_ = glyphbase::add_face(*state.db, file, face);
    // This row names a file that isn't created, so its face is found in the library but reading
    // the file fails.
    int64_t gone = glyphbase::add_file(*state.db, folder, dir_.path() + "/gone.ttf");
    face.info = glyphbase::make_face_info("Gone");
    gone_face_id_ = glyphbase::add_face(*state.db, gone, face);
  }

  // Sends one request through the worker pool and waits for its answer, so a test can use it like
  // a plain call. The checks are EXPECT, since ASSERT can't be used in a function that returns a
  // value.
  PreviewResponse request(const std::string& uri) {
    auto shared = std::make_shared<CountingResponder::Shared>();
    preview_protocol(app_, uri, std::make_unique<CountingResponder>(shared));
    EXPECT_TRUE(CountingResponder::wait(*shared)) << uri;
    std::lock_guard<std::mutex> lock(shared->mutex);
    EXPECT_EQ(shared->answers, 1);
    return shared->last;
  }

  // Declared before app_ and so destroyed after it, which keeps the directory until the fixture
  // has let go of its handle on the open library.
  glyphbase::TempDir dir_;
  std::shared_ptr<FakeAppHandle> app_;
  std::string font_path_;
  int64_t face_id_ = 0;
  int64_t gone_face_id_ = 0;
};

TEST_F(AppBackendTest, AnswersFromTheLibraryOnTheWorkerPool) {
  EXPECT_EQ(request("ts://localhost/line/" + std::to_string(face_id_ + 100)).status, 404);
  PreviewResponse gone = request("ts://localhost/line/" + std::to_string(gone_face_id_));
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(body_text(gone), "No such file or directory");
  EXPECT_EQ(app_->state().font_cache.size(), 0u);  // a failed read is not cached

  PreviewResponse glyph = request("ts://localhost/glyph/" + std::to_string(face_id_) + "/3?s=64&c=0000ff");
  ASSERT_EQ(glyph.status, 200) << body_text(glyph);
  EXPECT_EQ(glyph.headers, kImageHeaders);
  // The image is decoded again to show that "s" reached the renderer as the side of the square.
  auto png = glyphbase::decode_png_for_test(glyph.body);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 64u);
  EXPECT_EQ(png->height, 64u);
  EXPECT_EQ(app_->state().font_cache.size(), 1u);
}

// Every job is answered, and the job that ends the last one in flight trims
// (after it answered).
TEST_F(AppBackendTest, TheLastPreviewToEndTrims) {
  // Shared with the trims, which may outlive the test body otherwise.
  struct Trims {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t ran = 0;
  };
  auto trims = std::make_shared<Trims>();
  // Counts its runs instead of touching the allocator. The lambda holds a reference on trims, so a
  // run that comes late still has a place to count.
  auto trim = std::make_shared<IdleTrim>([trims] {
    std::lock_guard<std::mutex> lock(trims->mutex);
    ++trims->ran;
    trims->changed.notify_all();
  });
  // Has to be replaced before the first request, as preview_protocol copies the pointer for the
  // job it queues.
  app_->state().preview_trim = trim;
  std::vector<std::shared_ptr<CountingResponder::Shared>> answers;
  for (int i = 0; i < 24; ++i) {
    answers.push_back(std::make_shared<CountingResponder::Shared>());
    preview_protocol(app_, "ts://localhost/line/" + std::to_string(face_id_) + "?t=" + std::to_string(i),
                     std::make_unique<CountingResponder>(answers.back()));
  }
  for (auto& shared : answers) {
    // An answer goes out before its job is counted as ended, so having the answers doesn't yet
    // mean that the trim has run; that is waited for below.
    ASSERT_TRUE(CountingResponder::wait(*shared));
    std::lock_guard<std::mutex> lock(shared->mutex);
    EXPECT_EQ(shared->last.status, 200) << body_text(shared->last);
  }
  // Every trim begun has run, and no job is left in flight.
  std::unique_lock<std::mutex> lock(trims->mutex);
  EXPECT_TRUE(trims->changed.wait_for(lock, std::chrono::seconds(20), [&] {
    return trims->ran >= 1 && trims->ran == trim->trims() && trim->jobs_in_flight() == 0;
  }));
  // How far the jobs overlap depends on the workers. If they overlap throughout, one trim runs; if
  // each ends alone, each trims, which makes 24.
  EXPECT_LE(trims->ran, 24u);
}

// The file changed after the scan: it is read to its real end, and a file
// that no longer parses answers the renderer's error.
TEST_F(AppBackendTest, AFileThatShrankOrVanishedSinceTheScan) {
  std::string copy = dir_.path() + "/shrunk.ttf";
  {
    std::ifstream in(font_path_, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The stream is a temporary, closed at the end of the statement, so the 40 bytes are in the
    // file before a request reads it.
    std::ofstream(copy, std::ios::binary) << bytes.substr(0, 40);
  }
  int64_t face = 0;
  {
    // Workers use this connection too, so the rows are written under db_mutex. The scope has to
    // end before the request, whose lookup needs the mutex; holding it would block the worker
    // until the wait gives up.
    std::lock_guard<std::mutex> lock(app_->state().db_mutex);
    int64_t file = glyphbase::add_file(*app_->state().db, glyphbase::add_folder(*app_->state().db, "/other"), copy);
    glyphbase::StoredFace stored;
    stored.info = glyphbase::make_face_info("Shrunk");
    face = glyphbase::add_face(*app_->state().db, file, stored);
  }
  // The read itself succeeds, since it takes the 40 bytes as the whole file; it is the renderer
  // that refuses them, hence 422 and not 404.
  for (const std::string& route : {"/line/" + std::to_string(face), "/glyph/" + std::to_string(face) + "/3"}) {
    PreviewResponse response = request("ts://localhost" + route);
    EXPECT_EQ(response.status, 422) << route;
    EXPECT_EQ(body_text(response), "font could not be read") << route;
  }

  // A pipe that took a font's place is refused at once; no worker waits on it.
  std::string fifo = dir_.path() + "/pipe.ttf";
  // Opening a pipe for reading normally blocks while it has no writer, and this one has none, so a
  // plain open would hold the worker past the test's time limit.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  {
    std::lock_guard<std::mutex> lock(app_->state().db_mutex);
    int64_t file = glyphbase::add_file(*app_->state().db, glyphbase::add_folder(*app_->state().db, "/pipes"), fifo);
    glyphbase::StoredFace stored;
    stored.info = glyphbase::make_face_info("Pipe");
    face = glyphbase::add_face(*app_->state().db, file, stored);
  }
  PreviewResponse piped = request("ts://localhost/line/" + std::to_string(face));
  EXPECT_EQ(piped.status, 404);
  EXPECT_EQ(body_text(piped), "not a regular file");
}

TEST_F(AppBackendTest, ADatabaseErrorAnswers500) {
  {
    std::lock_guard<std::mutex> lock(app_->state().db_mutex);
    // The connection stays open and the lookup itself fails, which is a different path from a
    // library that isn't open.
    ASSERT_TRUE(app_->state().db->exec("DROP TABLE faces"));
  }
  PreviewResponse response = request("ts://localhost/line/1");
  EXPECT_EQ(response.status, 500);
  EXPECT_NE(body_text(response).find("no such table"), std::string::npos) << body_text(response);
  // The lookup let go of the lock on its error path too.
  EXPECT_TRUE(app_->state().db_mutex.try_lock());
  // The successful try_lock above left the mutex with this thread, and it has to be released
  // before the state is destroyed.
  app_->state().db_mutex.unlock();
}

}  // namespace
}  // namespace vellumtide
