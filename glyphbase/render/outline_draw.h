// Outlines between FreeType, the outline builders and cairo: the walk that
// delivers a FreeType outline to any receiver, and the drawing of a finished
// path into a cairo context.
#pragma once

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "glyphbase/render/outline_builder.h"

namespace glyphbase {

// Walks a FreeType outline (FT_Outline_Decompose) into `receiver`, points as
// stored in the outline (font units when the glyph was loaded with
// FT_LOAD_NO_SCALE). Every contour ends with a close; the closing line back to
// a contour's start that FreeType adds is left to that close. Returns false
// when FreeType finds the outline malformed (the receiver may have seen part
// of it). Safe on any thread that owns the outline's face.
bool walk_ft_outline(const FT_Outline& outline, OutlineReceiver& receiver);

// Appends `path` to the current path of `cr` under its current transform,
// quadratic curves raised to cubics. Does not fill.
void append_path_to_cairo(cairo_t* cr, const GlyphPath& path);

}  // namespace glyphbase
