// Opening the shaping fixtures (tests/fixtures/shaping) and system fonts as
// shaping faces in tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "glyphbase/render/shaping_face.h"
#include "tests/support/file_bytes.h"

namespace glyphbase {

// A shaping face with the bytes it borrows.
struct OpenedFace {
  std::vector<uint8_t> bytes;
  std::unique_ptr<ShapingFace> face;

  const ShapingFace& operator*() const { return *face; }
  const ShapingFace* operator->() const { return face.get(); }
};

inline OpenedFace open_face_file(const std::string& path, uint32_t index = 0,
                                 std::vector<AxisSetting> axes = {}) {
  OpenedFace opened;
  opened.bytes = read_file_bytes(path);
  opened.face = open_shaping_face(opened.bytes, index, axes);
  return opened;
}

// A font of tests/fixtures/shaping by file name; fails the test when it does
// not open.
inline OpenedFace shaping_fixture(const std::string& name, std::vector<AxisSetting> axes = {}) {
  OpenedFace opened = open_face_file(std::string(VT_FIXTURE_DIR) + "/shaping/" + name, 0, std::move(axes));
  EXPECT_TRUE(opened.face) << name;
  return opened;
}

// The glyph ids of a glyph list, for comparisons.
template <class Glyphs>
std::vector<uint16_t> glyph_ids(const Glyphs& glyphs) {
  std::vector<uint16_t> ids;
  for (const auto& g : glyphs) ids.push_back(g.glyph);
  return ids;
}

}  // namespace glyphbase
