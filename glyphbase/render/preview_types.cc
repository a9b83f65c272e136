/*
 * Maps each kind of RenderError to its display text through a visitor, so a new alternative
 * without an overload here fails to compile.
 */
#include "glyphbase/render/preview_types.h"

namespace glyphbase {

LineParams clone_line_params(const LineParams& params) { return params; }

std::string format_render_error(const RenderError& error) {
  struct Text {
    std::string operator()(const RenderError::Unreadable&) const { return "font could not be read"; }
    std::string operator()(const RenderError::Empty&) const { return "nothing to draw"; }
    std::string operator()(const RenderError::Encode& e) const { return "png: " + e.message; }
  };
  return std::visit(Text{}, error.kind);
}

}  // namespace glyphbase
