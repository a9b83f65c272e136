// The records that pass between the preview server and the renderers: the
// options of a line preview, the rendered image, and the one error type of
// every renderer (which the char_map command also meets).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "glyphbase/render/axis_setting.h"

namespace glyphbase {

// The options of a line preview, passed by reference. Copies are independent
// (the axis list is copied with its tags).
struct LineParams {
  std::vector<AxisSetting> axes;  // in the order of the query
  float size = 0;                 // pixels per em
  uint32_t color = 0;             // R | G << 8 | B << 16 | A << 24, not premultiplied
  uint32_t width = 0;             // the largest image width in pixels
  uint32_t padding = 6;           // vertical padding of each drawn line
  uint32_t max_height = 0;        // a single unwrapped line taller than this shrinks; 0: no limit
  bool wrap = false;              // break the text into several lines when too wide
  bool sample = false;            // the text is the interface's sample text
};

// An independent copy of `params`.
LineParams clone_line_params(const LineParams& params);

// The result of every preview renderer. The preview server sends only `png`.
struct PreviewImage {
  std::vector<uint8_t> png;  // the encoded image
  uint64_t missing = 0;      // missing glyphs of the drawn sample; 0 for a glyph preview
  uint32_t width = 0;
  uint32_t height = 0;
};

// The one error of the renderers. Display texts (format_render_error):
//   Unreadable  "font could not be read"   the face does not parse at its
//               index or cannot be prepared for shaping;
//   Empty       "nothing to draw"          an image of the computed size
//               cannot be created;
//   Encode      "png: " + message          the PNG encoder failed.
struct RenderError {
  struct Unreadable {};
  struct Empty {};
  struct Encode {
    std::string message;
  };
  std::variant<Unreadable, Empty, Encode> kind;

  static RenderError unreadable() { return {Unreadable{}}; }
  static RenderError empty() { return {Empty{}}; }
  static RenderError encode(std::string message) { return {Encode{std::move(message)}}; }

  bool is_unreadable() const { return std::holds_alternative<Unreadable>(kind); }
  bool is_empty() const { return std::holds_alternative<Empty>(kind); }
  bool is_encode() const { return std::holds_alternative<Encode>(kind); }
};

// The display text of `error`, as in the table above.
std::string format_render_error(const RenderError& error);

// A renderer's result: the value, or the RenderError.
template <class T>
using RenderResult = std::variant<T, RenderError>;

}  // namespace glyphbase
