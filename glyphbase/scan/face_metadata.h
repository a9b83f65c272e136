// Describing one parsed face as a FaceInfo record: names, weight, width and
// slope, variation axes, counts, scripts, outline kind and colour. A pure
// function of the font bytes; never fails: whatever the font does not supply
// takes its default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "glyphbase/model/face_info.h"
#include "glyphbase/sfnt/sfnt_reader.h"

namespace glyphbase {

// The best text of name ID `name_id`, or none. Records are visited in table
// order up to the first unreadable one; only platform 0 and platform 3 with
// encoding 0 or 1 carry text (UTF-16BE, a trailing odd byte ignored, an
// unpaired surrogate gives no text). Texts are trimmed of Unicode white space
// and then of NULs at both ends; empty ones, and ones made only of white
// space and NULs, are skipped. The first Windows
// en-US (0x0409) text wins at once; else the last platform-0 text; else the
// first Windows text of another language. At most 1 MiB of string bytes is
// examined per call (extract_face_info reads all its names in one such pass),
// which bounds the work of a hostile name table; records past that are not
// seen. Thread-safe.
std::optional<std::string> read_name(const SfntFace& face, uint16_t name_id);

// OS/2 fields read straight from the table bytes, each 0 (the vendor empty)
// when the table is missing or too short to hold it. The vendor is achVendID
// decoded as UTF-8 (each invalid sequence becomes U+FFFD) and trimmed as a
// name text.
struct Os2Raw {
  uint16_t fsType = 0;
  uint16_t sFamilyClass = 0;  // IBM class in the high byte, subclass in the low
  uint8_t bFamilyType = 0;    // PANOSE
  uint8_t bSerifStyle = 0;    // PANOSE
  std::string achVendID;
};
Os2Raw read_os2_raw(const SfntFace& face);

// The record of `face`, which sits at `face_index` in its file. `category` is
// set last by classify_face from the final names and flags (the outlines are
// read only when its rules need them). Thread-safe; each call builds its own
// record.
FaceInfo extract_face_info(const SfntFace& face, uint32_t face_index);

}  // namespace glyphbase
