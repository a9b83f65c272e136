// One variation setting of a preview: an axis tag and its value.
#pragma once

#include <string>

namespace glyphbase {

// `tag` is text as the request wrote it; only a tag of exactly 4 bytes is
// applied (the first byte most significant). `value` is in the axis's own
// design units (wght 100..900).
struct AxisSetting {
  std::string tag;
  float value = 0;
};

}  // namespace glyphbase
