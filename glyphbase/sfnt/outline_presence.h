// Whether a glyph has an outline, answered from the glyf/loca or CFF/CFF2
// tables without drawing it: a simple glyf glyph with data and contours (a
// composite gets no answer); a CFF charstring that draws (a moveto, line or curve operator, or
// an accented-character endchar) before it ends. A charstring that calls a
// subroutine before it draws is taken to draw (subroutines hold shared
// outline pieces; a glyph without an outline is a bare endchar), which is
// what FreeType finds for every glyph of the installed CFF fonts. A
// charstring that cannot be read gets no answer: callers ask the outline
// loader instead.
#pragma once

#include <cstdint>

#include "glyphbase/sfnt/byte_view.h"
#include "glyphbase/sfnt/sfnt_reader.h"

namespace glyphbase {

enum class OutlineAnswer : uint8_t { kNo, kYes, kUnknown };

// Views into the face's bytes, which must outlive it. Const and thread-safe.
class OutlinePresence {
 public:
  explicit OutlinePresence(const SfntFace& face);

  OutlineAnswer has_outline(uint16_t glyph) const;

 private:
  OutlineAnswer glyf_answer(uint16_t glyph) const;
  OutlineAnswer charstring_answer(uint16_t glyph) const;

  enum class Kind : uint8_t { kNone, kGlyf, kCff, kCff2 };
  Kind kind_ = Kind::kNone;
  uint16_t num_glyphs_ = 0;
  ByteView glyf_, loca_;
  int16_t loca_format_ = 0;
  ByteView char_strings_;  // the CharStrings INDEX
};

}  // namespace glyphbase
