/*
 * Pins the exact display text of each render error and checks that a copied LineParams owns its
 * axis list.
 */
#include "glyphbase/render/preview_types.h"

#include <gtest/gtest.h>

#include <memory>

namespace glyphbase {
namespace {

TEST(PreviewTypesTest, DisplayTexts) {
  EXPECT_EQ(format_render_error(RenderError::unreadable()), "font could not be read");
  EXPECT_EQ(format_render_error(RenderError::empty()), "nothing to draw");
  EXPECT_EQ(format_render_error(RenderError::encode("Write Error")), "png: Write Error");
  // An empty message still keeps the prefix with its trailing blank.
  EXPECT_EQ(format_render_error(RenderError::encode("")), "png: ");
}

TEST(PreviewTypesTest, CopyKeepsAxesAfterTheOriginalIsDropped) {
  auto original = std::make_unique<LineParams>();
  original->axes = {{"wght", 900}, {"wdth", 75.5f}};
  original->size = 40;
  original->color = 0xFF112233;
  LineParams copy = clone_line_params(*original);
  // Freeing the original before any check means that the copy cannot lean on its axis vector or
  // tag storage.
  original.reset();
  ASSERT_EQ(copy.axes.size(), 2u);
  EXPECT_EQ(copy.axes[0].tag, "wght");
  EXPECT_EQ(copy.axes[0].value, 900);
  EXPECT_EQ(copy.axes[1].tag, "wdth");
  EXPECT_EQ(copy.size, 40);
  EXPECT_EQ(copy.color, 0xFF112233u);
  EXPECT_EQ(copy.padding, 6u);
}

}  // namespace
}  // namespace glyphbase
