// The preview server behind the `ts` scheme. The shell hands each request to
// preview_protocol on the UI thread, which queues a job on the worker pool
// and returns; on a worker, serve_preview parses the path and the query,
// finds the face's file in the library, takes the font bytes from the cache,
// renders a line or a glyph and answers the responder once, with a PNG or a
// plain-text error.
//
// Routes (only the path and the query count; host, method, headers and body
// are ignored):
//   /line/{face id}?t=&v=&s=&c=&w=&r=&d=&h=     a line or block of text
//   /glyph/{face id}/{glyph id}?s=&c=           one glyph in a square cell
// Segments beyond those and unknown query keys are ignored.
//
// Responses, in the order the checks run:
//   400 "face id"        fewer than two segments, or the face id is not a
//                        signed 64-bit integer
//   500 <database text>  the face lookup failed
//   404 "no such face"   the face id has no row
//   404 <system text>    the font file could not be read
//   400 "unknown route"  the first segment is neither "line" nor "glyph"
//   400 "glyph id"       glyph route without a third segment, or it is not
//                        an unsigned 16-bit integer
//   422 <display text>   the renderer returned a RenderError
//   200 <PNG bytes>      "Content-Type: image/png", "Cache-Control:
//                        max-age=600", "Access-Control-Allow-Origin: *"
// Every error has "Content-Type: text/plain" and "Access-Control-Allow-Origin:
// *", and a UTF-8 body without a line end. No other header is ever set.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/state/app_handle.h"
#include "glyphbase/db/user_data.h"
#include "glyphbase/util/result.h"

#include "glyphbase/render/font_file_cache.h"
#include "glyphbase/render/preview_types.h"

namespace vellumtide {

using glyphbase::AxisSetting;
using glyphbase::LineParams;
using glyphbase::PreviewImage;
using glyphbase::RenderError;
using glyphbase::RenderResult;

// The shared, read-only bytes of one font file, as the font-file cache hands
// them out.
using glyphbase::FontBytes;

// What the server needs of the rest of the program. The real one works on
// AppState and the renderers; tests use a fake. Called from several worker
// threads at once.
class PreviewBackend {
 public:
  virtual ~PreviewBackend() = default;
  // The file and face index of a face; none when the id has no row. Holds the
  // db lock only for the lookup.
  virtual glyphbase::Result<std::optional<glyphbase::FaceLocation>> locate_face(int64_t face_id) = 0;
  // The whole file at `path`, or the system's read error. Never called with
  // the db lock held.
  virtual glyphbase::Result<FontBytes> font_bytes(const std::string& path) = 0;
  virtual RenderResult<PreviewImage> render_line(const FontBytes& bytes, uint32_t face_index,
                                                 const std::string& text, const LineParams& params) = 0;
  virtual RenderResult<PreviewImage> render_glyph(const FontBytes& bytes, uint32_t face_index,
                                                  uint16_t glyph_id, uint32_t cell, uint32_t color) = 0;
};

// A backend on the application's state: the db connection under its lock,
// its font-file cache, render_text_preview and render_glyph. Holds `app`.
std::shared_ptr<PreviewBackend> make_app_preview_backend(AppHandlePtr app);

using PreviewHeaders = std::vector<std::pair<std::string, std::string>>;

struct PreviewResponse {
  int status = 200;
  PreviewHeaders headers;
  std::vector<uint8_t> body;
};

// Takes exactly one response. respond may be called from any thread; an
// implementation whose respond was never called answers on its own when it
// is destroyed, so that no request is left without a reply.
class PreviewResponder {
 public:
  virtual ~PreviewResponder() = default;
  virtual void respond(PreviewResponse response) = 0;
};

// One request, from preview_protocol until serve_preview has answered.
struct PreviewJob {
  std::string uri;  // the whole request URI; only its path and query count
  std::shared_ptr<PreviewBackend> backend;
  std::unique_ptr<PreviewResponder> responder;
};

// Runs on a worker. Answers job.responder exactly once, then drops the job.
void serve_preview(PreviewJob job);

// UI thread: builds the job on the application's backend and queues it on
// the worker arena of AppState (the job holds a reference on the arena while
// it waits), counted by AppState's preview_trim: the job that ends the last
// one in flight trims the allocator's free memory after it has answered.
// Returns at once.
void preview_protocol(AppHandlePtr app, std::string uri, std::unique_ptr<PreviewResponder> responder);

// --- The parsing rules, exposed for tests and the benchmark.

// The path of `uri` (text after the scheme and authority, up to "?" or "#";
// empty counts as "/") and its query (after "?", up to "#"; empty when none).
struct UriParts {
  std::string_view path;
  std::string_view query;
};
UriParts split_uri(std::string_view uri);

// Strips every "/" at both ends of `path` and splits the rest at each "/".
// Empty segments inside remain; an empty remainder gives one empty segment.
std::vector<std::string_view> path_segments(std::string_view path);

// A query value: "+" is a space, "%" and two characters that read as a
// hexadecimal number (a leading "+" allowed) is that byte, any other "%" is
// literal; the bytes are then read as UTF-8 with each ill-formed sequence
// replaced by U+FFFD.
std::string decode_query_value(std::string_view raw);

// Pieces split at "&"; a piece without "=" is skipped; the key is the raw text
// before its first "=" (not decoded), the value decoded. A later key wins.
std::map<std::string, std::string, std::less<>> parse_query(std::string_view query);

// Decimal integers with an optional "+" ("-" too for the signed one), digits
// only, within the type's range; anything else is none.
std::optional<int64_t> parse_face_id(std::string_view text);
std::optional<uint32_t> parse_u32(std::string_view text);
std::optional<uint16_t> parse_u16(std::string_view text);

// An optional sign and either a decimal number (digits with an optional
// point, at least one digit, an optional exponent) or "inf", "infinity" or
// "nan" in any letter case; rounded to the nearest 32-bit float (too large
// gives infinity, too small 0). Nothing else, no spaces.
std::optional<float> parse_f32(std::string_view text);

// The colour of `c` packed as R | G << 8 | B << 16 | A << 24: leading "#"
// removed, byte pairs 0-1, 2-3, 4-5 and, when there are at least 8 bytes,
// 6-7 (else alpha 255); a pair that is missing or splits a character reads
// "00", a pair that is not hexadecimal gives 0.
uint32_t parse_color(std::string_view text);

// Axis settings "tag:value,..." in text order, duplicates kept. An item
// without ":" or whose value does not parse as parse_f32 is skipped. The tag
// is the raw text before the first ":".
std::vector<AxisSetting> parse_axis_settings(std::string_view text);

// The next good item of `text` from `pos` on (pos advances past it); none
// when no good item remains. Start with pos 0.
std::optional<AxisSetting> next_axis_setting(std::string_view text, size_t& pos);

// The options of the line route from its query, with every default and
// clamp applied; padding is 6.
LineParams line_params_from_query(const std::map<std::string, std::string, std::less<>>& query);

// The cell size of the glyph route: `s`, 96 when absent or unparsable,
// clamped to 16..1024.
uint32_t glyph_cell_from_query(const std::map<std::string, std::string, std::less<>>& query);

// The text of the line route: `t` as decoded (an empty value stays empty),
// the default pangram when absent.
inline constexpr std::string_view kDefaultPreviewText = "The quick brown fox jumps over the lazy dog";

// The answer to one request, without answering anyone: what serve_preview
// sends. Never throws on any input.
PreviewResponse answer_preview(PreviewBackend& backend, std::string_view uri);

}  // namespace vellumtide
