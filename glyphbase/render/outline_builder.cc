/*
 * Appends verbs and points in step while carrying two pieces of contour state between calls: the
 * index of the last contour's start, and whether the next segment needs a move first. Segments
 * consult that state before appending, and finish() resets it.
 */
#include "glyphbase/render/outline_builder.h"

#include <cmath>

namespace glyphbase {

void PathBuilder::inject_move_if_needed() {
  if (!move_required_) return;
  PathPoint start =
      last_move_index_ < path_.points.size() ? path_.points[last_move_index_] : PathPoint{0, 0};
  move_to(start);
}

void PathBuilder::move_to(PathPoint p) {
  if (!path_.verbs.empty() && path_.verbs.back() == PathVerb::kMove) {
    // The new point takes the slot last_move_index_ already refers to, so the index needs no
    // update.
    path_.points.back() = p;
    return;
  }
  last_move_index_ = path_.points.size();
  move_required_ = false;
  path_.verbs.push_back(PathVerb::kMove);
  path_.points.push_back(p);
}

void PathBuilder::line_to(PathPoint p) {
  inject_move_if_needed();
  path_.verbs.push_back(PathVerb::kLine);
  path_.points.push_back(p);
}

void PathBuilder::quad_to(PathPoint c, PathPoint p) {
  inject_move_if_needed();
  path_.verbs.push_back(PathVerb::kQuad);
  path_.points.push_back(c);
  path_.points.push_back(p);
}

void PathBuilder::curve_to(PathPoint c1, PathPoint c2, PathPoint p) {
  inject_move_if_needed();
  path_.verbs.push_back(PathVerb::kCubic);
  path_.points.push_back(c1);
  path_.points.push_back(c2);
  path_.points.push_back(p);
}

void PathBuilder::close() {
  if (!path_.verbs.empty() && path_.verbs.back() != PathVerb::kClose) {
    path_.verbs.push_back(PathVerb::kClose);
  }
  move_required_ = true;
}

std::optional<GlyphPath> PathBuilder::finish() {
  // The builder is reset ahead of the checks, so a rejected path leaves nothing behind for the
  // next outline.
  GlyphPath path = std::move(path_);
  path_ = GlyphPath{};
  last_move_index_ = 0;
  move_required_ = true;
  // A lone verb can only be a move, since segments bring their own.
  if (path.verbs.size() <= 1) return std::nullopt;
  for (const PathPoint& p : path.points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  }
  return path;
}

}  // namespace glyphbase
