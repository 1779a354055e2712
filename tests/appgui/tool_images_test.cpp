// The main window's tool-bar pictures, pixel by pixel, against
// tool_images.txt: the pictures as the program drew them with its canvas
// before they became data (each pixel as rrggbb, "------" where the tool
// bar shows through).
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/main.h"
#include "tests/support/testsupport.h"

namespace tool_images_test {

// A picture of the list as rows of pixel texts, laid on a ground no picture
// uses so that transparent pixels show as such.
std::vector<std::string> Pixels(const TImageList& images, int index) {
  const TColor probe = RGB(1, 2, 3);
  TBitmap bitmap;
  bitmap.SetSize(16, 16);
  bitmap.Canvas().Brush().SetColor(probe);
  bitmap.Canvas().FillRect(Rect(0, 0, 16, 16));
  images.Draw(bitmap.Canvas(), 0, 0, index);
  std::vector<std::string> rows;
  for (int y = 0; y < 16; ++y) {
    std::string row;
    for (int x = 0; x < 16; ++x) {
      const TColor c = bitmap.Canvas().Pixel(x, y);
      char text[8] = "------";
      if (c != probe) std::snprintf(text, sizeof text, "%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
      row += (x ? " " : "") + std::string(text);
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(ToolImages, TheToolBarShowsThePicturesPixelForPixel) {
  std::istringstream fixture(testsupport::ReadFile(std::string(KIV7_SOURCE_DIR) + "/tests/appgui/tool_images.txt"));
  std::vector<std::string> expected;
  for (std::string line; std::getline(fixture, line);) expected.push_back(line);
  ASSERT_EQ(expected.size(), 6u * 16u);

  auto form = std::make_unique<TForm1>(nullptr);
  const TImageList& images = *form->ImageList1;
  ASSERT_EQ(images.Count(), 6);
  EXPECT_EQ(images.Width(), 16);
  EXPECT_EQ(images.Height(), 16);
  for (int i = 0; i < 6; ++i) {
    const std::vector<std::string> rows = Pixels(images, i);
    for (int y = 0; y < 16; ++y) EXPECT_EQ(rows[size_t(y)], expected[size_t(i * 16 + y)]) << "picture " << i << ", row " << y;
  }
}

}  // namespace tool_images_test
