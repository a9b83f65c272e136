/*
 * Turns a request URI into a PNG or a plain-text error on a worker thread. preview_protocol queues
 * a job and serve_preview runs it, turning exceptions into a 500. In between, answer_preview
 * splits the URI, looks up the face, reads the font and hands the decoded options to a render call
 * of the backend. The URI and path helpers return views into their input, which therefore has to
 * outlive them. What the workers share is AppState: the database connection under db_mutex, the
 * font cache, the arena and the trim counter.
 */
#include "app/services/preview_server.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>

#include <oneapi/tbb/task_arena.h>

#include "glyphbase/render/glyph_preview.h"
#include "glyphbase/render/text_preview.h"
#include "glyphbase/util/utf8.h"

namespace vellumtide {
namespace {

using glyphbase::Error;
using glyphbase::Result;
using Query = std::map<std::string, std::string, std::less<>>;

constexpr int kHexInvalid = -1;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return kHexInvalid;
}

// Two characters read as a hexadecimal number; a leading "+" is accepted
// (so "+5" is 5), as an unsigned number parser does.
std::optional<uint8_t> hex_pair(char first, char second) {
  // The second character has to be a digit in both forms, so it is checked before the "+" case:
  // "+5" gives 5, while "5+" gives none.
  int low = hex_digit(second);
  if (low == kHexInvalid) return std::nullopt;
  if (first == '+') return static_cast<uint8_t>(low);
  int high = hex_digit(first);
  if (high == kHexInvalid) return std::nullopt;
  return static_cast<uint8_t>(high * 16 + low);
}

// Text that is already valid is returned as it came. Otherwise it is rebuilt one code point at a
// time while next_code_point moves pos on, so "a" followed by a lone 0xC3 becomes "a" and U+FFFD.
std::string to_valid_utf8(std::string bytes) {
  if (glyphbase::is_valid_utf8(bytes)) return bytes;
  std::string out;
  out.reserve(bytes.size() + 8);
  for (size_t pos = 0; pos < bytes.size();) glyphbase::append_utf8(out, glyphbase::next_code_point(bytes, pos));
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits only (after the sign the caller removed), at least one, at most
// `max`.
std::optional<uint64_t> parse_digits(std::string_view digits, uint64_t max) {
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests value * 10 + digit <= max without computing it, so nothing overflows. With max 65535
    // and value 6553, a 5 passes because (65535 - 5) / 10 is 6553, and a 6 fails because (65535 -
    // 6) / 10 is 6552. max has to be at least 9, or the subtraction could wrap.
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

template <class T>
std::optional<T> parse_unsigned(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  auto value = parse_digits(text, std::numeric_limits<T>::max());
  if (!value) return std::nullopt;
  return static_cast<T>(*value);
}

// `text` in ASCII lower case, cut after 9 bytes: enough to compare it with
// the words "inf", "infinity" and "nan".
std::string short_lower_word(std::string_view text) {
  std::string word(text.substr(0, 9));
  for (char& c : word) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
  return word;
}

// The decimal exponent of the first significant digit of a well-formed
// unsigned decimal number, plus one: positive means at least 1. Used only to
// tell an overflow from an underflow.
int64_t decimal_magnitude(std::string_view number) {
  size_t e = number.find_first_of("eE");
  std::string_view mantissa = number.substr(0, e);
  int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = number.substr(e + 1);
    bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
    for (char c : digits) {
      // The cap of 2^40 keeps the multiplication within 64 bits however many digits follow.
      exponent = std::min<int64_t>(exponent * 10 + (c - '0'), int64_t{1} << 40);
    }
    if (negative) exponent = -exponent;
  }
  size_t point = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
  size_t first = whole.find_first_not_of('0');
  // "1e39" has one digit before the point, so it gives 39 + 1 = 40. "0.001" falls through to the
  // end and gives 0 - 2 = -2.
  if (first != std::string_view::npos) return exponent + static_cast<int64_t>(whole.size() - first);
  size_t zeros = fraction.find_first_not_of('0');
  if (zeros == std::string_view::npos) zeros = fraction.size();
  return exponent - static_cast<int64_t>(zeros);
}

// True when `text` is digits with an optional point (at least one digit on
// either side) and an optional exponent ("e" or "E", a sign, digits).
bool is_decimal_number(std::string_view text) {
  size_t i = 0, digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  // Digits on both sides count together, so "1." and ".5" pass and "." alone does not.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == text.size();
}

std::string_view query_value(const Query& query, std::string_view key, std::string_view fallback) {
  auto it = query.find(key);
  return it == query.end() ? fallback : std::string_view(it->second);
}

std::vector<uint8_t> bytes_of(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

PreviewResponse error_response(int status, std::string text) {
  // Bodies are UTF-8 without a line end, whatever the database or the system
  // put into their texts.
  text = to_valid_utf8(std::move(text));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return PreviewResponse{status,
                         {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}},
                         bytes_of(text)};
}

PreviewResponse image_response(std::vector<uint8_t> png) {
  return PreviewResponse{200,
                         {{"Content-Type", "image/png"},
                          {"Cache-Control", "max-age=600"},
                          {"Access-Control-Allow-Origin", "*"}},
                         std::move(png)};
}

PreviewResponse rendered_response(RenderResult<PreviewImage> result) {
  if (auto* error = std::get_if<RenderError>(&result)) return error_response(422, format_render_error(*error));
  return image_response(std::move(std::get<PreviewImage>(result).png));
}

// --- The backend on AppState.

class AppPreviewBackend final : public PreviewBackend {
 public:
  explicit AppPreviewBackend(AppHandlePtr app) : app_(std::move(app)) {}

  // Has three outcomes that answer_preview tells apart: an error (500), success without a location
  // (404) and a location.
  Result<std::optional<glyphbase::FaceLocation>> locate_face(int64_t face_id) override {
    AppState& state = app_->state();
    std::lock_guard<std::mutex> lock(state.db_mutex);
    if (!state.db) return Error{"library is not open"};
    return glyphbase::query_face_location(*state.db, face_id);
  }

  Result<FontBytes> font_bytes(const std::string& path) override {
    return glyphbase::font_bytes_cache_get(app_->state().font_cache, path);
  }

  RenderResult<PreviewImage> render_line(const FontBytes& bytes, uint32_t face_index, const std::string& text,
                                         const LineParams& params) override {
    return glyphbase::render_text_preview(*bytes, face_index, text, params);
  }

  RenderResult<PreviewImage> render_glyph(const FontBytes& bytes, uint32_t face_index, uint16_t glyph_id,
                                          uint32_t cell, uint32_t color) override {
    return glyphbase::render_glyph(*bytes, face_index, glyph_id, cell, color);
  }

 private:
  AppHandlePtr app_;
};

}  // namespace

// --- Parsing.

UriParts split_uri(std::string_view uri) {
  size_t start = 0;
  size_t colon = uri.find(':');
  size_t delimiter = uri.find_first_of("/?#");
  // A colon ends a scheme only when it comes before the first "/", "?" or "#"; in "/a:b" it
  // belongs to the path.
  if (colon != std::string_view::npos && (delimiter == std::string_view::npos || colon < delimiter)) {
    start = colon + 1;
  }
  if (uri.substr(start, 2) == "//") {
    size_t end = uri.find_first_of("/?#", start + 2);
    start = end == std::string_view::npos ? uri.size() : end;
  }
  size_t path_end = uri.find_first_of("?#", start);
  UriParts parts;
  parts.path = uri.substr(start, path_end == std::string_view::npos ? std::string_view::npos : path_end - start);
  if (parts.path.empty()) parts.path = "/";
  // A "?" after the "#" belongs to the fragment, so "/a#b?c=1" has no query.
  if (path_end != std::string_view::npos && uri[path_end] == '?') {
    size_t query_end = uri.find('#', path_end + 1);
    parts.query = uri.substr(path_end + 1, query_end == std::string_view::npos ? std::string_view::npos
                                                                               : query_end - path_end - 1);
  }
  return parts;
}

std::vector<std::string_view> path_segments(std::string_view path) {
  size_t first = path.find_first_not_of('/');
  if (first == std::string_view::npos) return {std::string_view()};
  // "///line//12//" is cut to "line//12" and gives "line", "" and "12", so the face id read from
  // the second segment is empty and refused.
  path = path.substr(first, path.find_last_not_of('/') - first + 1);
  std::vector<std::string_view> segments;
  for (;;) {
    size_t slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

std::string decode_query_value(std::string_view raw) {
  std::string bytes;
  bytes.reserve(raw.size());
  for (size_t i = 0; i < raw.size();) {
    char c = raw[i];
    if (c == '+') {
      bytes.push_back(' ');
      ++i;
    } else if (c == '%' && i + 2 < raw.size() && hex_pair(raw[i + 1], raw[i + 2])) {
      bytes.push_back(static_cast<char>(*hex_pair(raw[i + 1], raw[i + 2])));
      i += 3;
    } else {
      // A "%" without two usable characters behind it stands for itself and moves on by one, so
      // "%%41" is "%A".
      bytes.push_back(c);
      ++i;
    }
  }
  // Checked after the whole value is decoded, since one character can be spread over several
  // escapes, as in "%e2%82%ac".
  return to_valid_utf8(std::move(bytes));
}

Query parse_query(std::string_view query) {
  Query map;
  for (;;) {
    // Splitting comes before decoding, so an encoded "%26" stays part of its value.
    size_t amp = query.find('&');
    std::string_view piece = query.substr(0, amp);
    size_t eq = piece.find('=');
    if (eq != std::string_view::npos) {
      map.insert_or_assign(std::string(piece.substr(0, eq)), decode_query_value(piece.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return map;
}

std::optional<int64_t> parse_face_id(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // The negative range reaches one further: 9223372036854775808 is accepted behind a "-" and
  // refused without it.
  auto magnitude = parse_digits(text, negative ? kMax + 1 : kMax);
  if (!magnitude) return std::nullopt;
  if (!negative) return static_cast<int64_t>(*magnitude);
  // 2^63 doesn't fit in int64_t, so the lowest value is returned directly instead of being made by
  // negation.
  return *magnitude == kMax + 1 ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(*magnitude);
}

std::optional<uint32_t> parse_u32(std::string_view text) { return parse_unsigned<uint32_t>(text); }
std::optional<uint16_t> parse_u16(std::string_view text) { return parse_unsigned<uint16_t>(text); }

std::optional<float> parse_f32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  constexpr float kInf = std::numeric_limits<float>::infinity();
  std::string word = short_lower_word(text);
  if (word == "inf" || word == "infinity") return negative ? -kInf : kInf;
  if (word == "nan") return std::numeric_limits<float>::quiet_NaN();
  // from_chars alone would let through forms that aren't wanted here, such as the second sign in
  // "+-1" or "nan(1)".
  if (!is_decimal_number(text)) return std::nullopt;
  float value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves value untouched when the number is out of range and doesn't say in which
    // direction, so the magnitude decides: "1e39" gives infinity, "1e-99999" gives 0.
    value = decimal_magnitude(text) > 0 ? kInf : 0.0f;
  } else if (ec != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

uint32_t parse_color(std::string_view text) {
  while (!text.empty() && text[0] == '#') text.remove_prefix(1);
  // A UTF-8 continuation byte has the top bits 10, so a position on one lies inside a character.
  // The end of the text is tested first, so that text[i] isn't read there.
  auto on_boundary = [&](size_t i) {
    return i == text.size() || (static_cast<uint8_t>(text[i]) & 0xC0) != 0x80;
  };
  auto channel = [&](size_t at) -> uint32_t {
    if (at + 2 > text.size() || !on_boundary(at) || !on_boundary(at + 2)) return 0;  // reads as "00"
    auto value = hex_pair(text[at], text[at + 1]);
    return value ? *value : 0;
  };
  uint32_t alpha = text.size() >= 8 ? channel(6) : 255;
  // Red is in the lowest byte: "16161a" gives 0xFF1A1616.
  return channel(0) | channel(2) << 8 | channel(4) << 16 | alpha << 24;
}

// pos doubles as the end mark: once it is npos, later calls return none. The test with <= admits a
// pos at the very end, left by a trailing comma, where the item is empty and skipped.
std::optional<AxisSetting> next_axis_setting(std::string_view text, size_t& pos) {
  while (pos != std::string_view::npos && pos <= text.size()) {
    size_t comma = text.find(',', pos);
    std::string_view item = text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    // Moved on before the item is judged, so that a skipped item still makes progress.
    pos = comma == std::string_view::npos ? std::string_view::npos : comma + 1;
    size_t colon = item.find(':');
    if (colon == std::string_view::npos) continue;
    auto value = parse_f32(item.substr(colon + 1));
    if (!value) continue;
    return AxisSetting{std::string(item.substr(0, colon)), *value};
  }
  pos = std::string_view::npos;
  return std::nullopt;
}

std::vector<AxisSetting> parse_axis_settings(std::string_view text) {
  std::vector<AxisSetting> settings;
  size_t pos = 0;
  while (auto setting = next_axis_setting(text, pos)) settings.push_back(std::move(*setting));
  return settings;
}

LineParams line_params_from_query(const Query& query) {
  LineParams params;
  if (auto it = query.find("v"); it != query.end()) params.axes = parse_axis_settings(it->second);
  // 40 stands for both a missing and an unreadable size, while a readable one out of range goes to
  // the nearest limit: "s=abc" gives 40, "s=1000" gives 400.
  float size = 40;
  if (auto it = query.find("s"); it != query.end()) size = parse_f32(it->second).value_or(40.0f);
  // Not-a-number passes both comparisons unchanged; the renderer copes.
  if (size < 6) size = 6;
  if (size > 400) size = 400;
  params.size = size;
  params.color = parse_color(query_value(query, "c", "16161a"));
  uint32_t width = 2400;
  if (auto it = query.find("w"); it != query.end()) width = parse_u32(it->second).value_or(2400);
  params.width = std::clamp<uint32_t>(width, 16, 8000);
  params.padding = 6;
  uint32_t max_height = 0;
  if (auto it = query.find("h"); it != query.end()) max_height = parse_u32(it->second).value_or(0);
  // Has no lower limit, so 0, the value for a missing "h", passes through.
  params.max_height = std::min<uint32_t>(max_height, 4000);
  params.wrap = query_value(query, "r", "") == "1";
  params.sample = query_value(query, "d", "") == "1";
  return params;
}

// Takes whole numbers, unlike the size of the line route: "1e2" doesn't parse here and gives 96.
uint32_t glyph_cell_from_query(const Query& query) {
  uint32_t cell = 96;
  if (auto it = query.find("s"); it != query.end()) cell = parse_u32(it->second).value_or(96);
  return std::clamp<uint32_t>(cell, 16, 1024);
}

// --- Serving.

PreviewResponse answer_preview(PreviewBackend& backend, std::string_view uri) {
  UriParts parts = split_uri(uri);
  std::vector<std::string_view> segments = path_segments(parts.path);
  Query query = parse_query(parts.query);

  std::optional<int64_t> face_id = segments.size() >= 2 ? parse_face_id(segments[1]) : std::nullopt;
  if (!face_id) return error_response(400, "face id");

  // The db lock is held inside locate_face only; it is released before the
  // font file is touched.
  auto location = backend.locate_face(*face_id);
  if (!location) return error_response(500, location.message());
  if (!*location) return error_response(404, "no such face");
  const glyphbase::FaceLocation& face = **location;

  auto bytes = backend.font_bytes(face.path);
  if (!bytes) return error_response(404, bytes.message());

  if (segments[0] == "line") {
    LineParams params = line_params_from_query(query);
    auto text = query.find("t");
    std::string drawn = text == query.end() ? std::string(kDefaultPreviewText) : text->second;
    return rendered_response(backend.render_line(*bytes, face.face_index, drawn, params));
  }
  if (segments[0] == "glyph") {
    std::optional<uint16_t> glyph_id = segments.size() >= 3 ? parse_u16(segments[2]) : std::nullopt;
    if (!glyph_id) return error_response(400, "glyph id");
    uint32_t color = parse_color(query_value(query, "c", "16161a"));
    return rendered_response(
        backend.render_glyph(*bytes, face.face_index, *glyph_id, glyph_cell_from_query(query), color));
  }
  return error_response(400, "unknown route");
}

void serve_preview(PreviewJob job) {
  PreviewResponse response;
  try {
    response = job.backend ? answer_preview(*job.backend, job.uri) : error_response(500, "no preview backend");
  } catch (const std::bad_alloc&) {
    response = error_response(500, "out of memory");
  } catch (const std::exception& e) {
    response = error_response(500, e.what());
  }
  // Sent outside the try block, so an exception from respond can't lead to a second answer.
  if (job.responder) job.responder->respond(std::move(response));
}

std::shared_ptr<PreviewBackend> make_app_preview_backend(AppHandlePtr app) {
  return std::make_shared<AppPreviewBackend>(std::move(app));
}

void preview_protocol(AppHandlePtr app, std::string uri, std::unique_ptr<PreviewResponder> responder) {
  // Both pointers are copied before app is moved into the backend below, and the task keeps its
  // own references to them.
  std::shared_ptr<tbb::task_arena> pool = app->state().workers;
  std::shared_ptr<IdleTrim> trim = app->state().preview_trim;
  // Held by shared_ptr so that the lambda can be copied; PreviewJob itself, with its unique_ptr,
  // can only be moved.
  auto job = std::make_shared<PreviewJob>(
      PreviewJob{std::move(uri), make_app_preview_backend(std::move(app)), std::move(responder)});
  // Fire and forget; the task holds the job and a reference on the pool. The
  // job is answered before the last one to end trims.
  trim->job_queued();
  try {
    pool->enqueue([job, pool, trim] {
      // The job is moved into serve_preview, so its responder and backend are released before
      // job_ended may trim.
      serve_preview(std::move(*job));
      trim->job_ended();
    });
  } catch (...) {
    // The count was raised before enqueue; a task that was not queued can't lower it, so it is
    // lowered here.
    trim->job_ended();
    throw;
  }
}

}  // namespace vellumtide
