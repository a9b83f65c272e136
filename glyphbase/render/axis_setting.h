// One variation setting of a preview: an axis tag and the value to set it to.
#pragma once

#include <string>

namespace glyphbase {

// `tag` is applied only when it is exactly 4 bytes long (other lengths are
// dropped silently); `value` is in the axis's own units.
struct AxisSetting {
  std::string tag;
  float value = 0;
};

}  // namespace glyphbase
