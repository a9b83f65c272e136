/*
 * Feeds FreeType's decomposition callbacks into a receiver, and separately replays a finished path
 * into cairo. During a walk the callbacks share one FtWalk through the user pointer. It remembers
 * the contour's start and holds back a line returning there until the next command shows whether
 * it was the last segment.
 */
#include "glyphbase/render/outline_draw.h"

#include FT_OUTLINE_H

#include <cmath>

namespace glyphbase {

namespace {

// Adds the closes that FreeType's walk leaves implicit, and drops the line
// back to a contour's start when it is the contour's last segment.
struct FtWalk {
  OutlineReceiver& receiver;
  FT_Vector start{};
  bool open = false;
  bool closing_line = false;  // a line back to `start`, held back

  // Runs before a further segment is delivered: a held line was not the last one after all, so it
  // must go out first to keep the order.
  void flush() {
    if (closing_line) receiver.line_to(start.x, start.y);
    closing_line = false;
  }
  // Discards a held line, because the close draws the same edge. The open flag prevents a close
  // before the first move or for an outline without contours.
  void end_contour() {
    if (open) receiver.close();
    open = false;
    closing_line = false;
  }
};

FtWalk& walk_of(void* user) { return *static_cast<FtWalk*>(user); }

int on_move(const FT_Vector* to, void* user) {
  FtWalk& w = walk_of(user);
  // FreeType has no callback for the end of a contour, so the next move is what reveals it.
  w.end_contour();
  w.start = *to;
  w.open = true;
  w.receiver.move_to(to->x, to->y);
  // Zero lets the decomposition continue; any other value would stop it with that error.
  return 0;
}

int on_line(const FT_Vector* to, void* user) {
  FtWalk& w = walk_of(user);
  // Flushing comes before the comparison, so of two successive lines to the start the first is
  // delivered and the second held.
  w.flush();
  if (to->x == w.start.x && to->y == w.start.y) {
    w.closing_line = true;
  } else {
    w.receiver.line_to(to->x, to->y);
  }
  return 0;
}

int on_conic(const FT_Vector* c, const FT_Vector* to, void* user) {
  FtWalk& w = walk_of(user);
  w.flush();
  w.receiver.quad_to(c->x, c->y, to->x, to->y);
  return 0;
}

int on_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  FtWalk& w = walk_of(user);
  w.flush();
  w.receiver.curve_to(c1->x, c1->y, c2->x, c2->y, to->x, to->y);
  return 0;
}

}  // namespace

bool walk_ft_outline(const FT_Outline& outline, OutlineReceiver& receiver) {
  // The two zeros are shift and delta, so coordinates arrive unchanged.
  static const FT_Outline_Funcs kFuncs = {on_move, on_line, on_conic, on_cubic, 0, 0};
  FtWalk walk{receiver};
  // FT_Outline_Decompose only reads the outline.
  FT_Error error = FT_Outline_Decompose(const_cast<FT_Outline*>(&outline), &kFuncs, &walk);
  // No move follows the last contour, so it is closed here, also after an error partway through.
  walk.end_contour();
  return error == 0;
}

void append_path_to_cairo(cairo_t* cr, const GlyphPath& path) {
  size_t i = 0;
  PathPoint current{0, 0};
  PathPoint start{0, 0};
  for (PathVerb verb : path.verbs) {
    switch (verb) {
      case PathVerb::kMove:
        current = start = path.points[i++];
        cairo_move_to(cr, current.x, current.y);
        break;
      case PathVerb::kLine:
        current = path.points[i++];
        cairo_line_to(cr, current.x, current.y);
        break;
      case PathVerb::kQuad: {
        // From (0, 0) with control (3, 3) to (6, 0), the cubic controls become (2, 2) and (4, 2).
        // The start point comes from current, which is why the other verbs keep it up to date.
        PathPoint c = path.points[i];
        PathPoint p = path.points[i + 1];
        i += 2;
        // The cubic with the same curve: controls two thirds of the way to c.
        double c1x = current.x + 2.0 / 3.0 * (c.x - current.x);
        double c1y = current.y + 2.0 / 3.0 * (c.y - current.y);
        double c2x = p.x + 2.0 / 3.0 * (c.x - p.x);
        double c2y = p.y + 2.0 / 3.0 * (c.y - p.y);
        cairo_curve_to(cr, c1x, c1y, c2x, c2y, p.x, p.y);
        current = p;
        break;
      }
      case PathVerb::kCubic: {
        PathPoint c1 = path.points[i];
        PathPoint c2 = path.points[i + 1];
        PathPoint p = path.points[i + 2];
        i += 3;
        cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, p.x, p.y);
        current = p;
        break;
      }
      case PathVerb::kClose:
        cairo_close_path(cr);
        // Closing returns to the contour's start, and a following quadratic must be computed from
        // there.
        current = start;
        break;
    }
  }
}

}  // namespace glyphbase
