// The frame hints a window manager reads: a form's frame offers exactly the
// buttons its border style and border icons give, and the library's dialogs
// a close box only.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QWidget>

#include "toolkit/ui/forms.h"
#include "toolkit/ui/qt_host.h"

namespace frame_hints_test {

// The hints' bits, as window managers read them.
constexpr uint32_t kFunctions = 1, kDecorations = 2;
constexpr uint32_t kResize = 2, kMove = 4, kMinimize = 8, kMaximize = 16, kClose = 32;
constexpr uint32_t kBorder = 2, kHandle = 4, kTitle = 8, kMenu = 16, kMinBox = 32, kMaxBox = 64;

std::optional<TFrameHints> HintsOf(const QWidget& window) {
  return FrameHintsOf(window.windowFlags(), window.minimumSize() != window.maximumSize());
}

TEST(FrameHints, AFormsFrameOffersTheButtonsItsBorderGives) {
  const struct {
    const char* what;
    TFormBorderStyle style;
    TBorderIcons icons;
    uint32_t functions, decorations;
  } cases[] = {
      // The transfer dialog's frame: a caption and nothing to press.
      {"dialog without icons", bsDialog, {}, kMove, kBorder | kTitle},
      // A dialog border has a close box at most, whatever icons it is given.
      {"dialog with every icon", bsDialog, {biSystemMenu, biMinimize, biMaximize}, kMove | kClose,
       kBorder | kTitle | kMenu},
      {"single border, minimise only", bsSingle, {biSystemMenu, biMinimize}, kMove | kClose | kMinimize,
       kBorder | kTitle | kMenu | kMinBox},
      {"sizeable window", bsSizeable, {biSystemMenu, biMinimize, biMaximize},
       kMove | kResize | kClose | kMinimize | kMaximize, kBorder | kHandle | kTitle | kMenu | kMinBox | kMaxBox},
      {"sizeable without icons", bsSizeable, {}, kMove | kResize, kBorder | kHandle | kTitle},
      {"tool window", bsToolWindow, {biSystemMenu}, kMove | kClose, kBorder | kTitle | kMenu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TForm form(nullptr);
    form.SetBorderStyle(c.style);
    form.SetBorderIcons(c.icons);
    const std::optional<TFrameHints> hints = HintsOf(*form.Widget());
    ASSERT_TRUE(hints.has_value());
    EXPECT_EQ(hints->Flags, kFunctions | kDecorations) << "both stated, so no window manager falls back to all";
    EXPECT_EQ(hints->Functions, c.functions);
    EXPECT_EQ(hints->Decorations, c.decorations);
  }
}

TEST(FrameHints, FramesTheLibraryDoesNotSpellOutAreLeftAlone) {
  TForm frameless(nullptr);
  frameless.SetBorderStyle(bsNone);
  EXPECT_FALSE(HintsOf(*frameless.Widget()).has_value());
  TForm drop_down(nullptr);
  drop_down.SetDropDownWindow(true);
  EXPECT_FALSE(HintsOf(*drop_down.Widget()).has_value());
  EXPECT_FALSE(FrameHintsOf(Qt::Dialog, false).has_value());
}

TEST(FrameHints, AMessageBoxHasACloseBoxOnly) {
  QMessageBox box(QMessageBox::Critical, "caption", "text");
  SetDialogFrame(&box);
  const std::optional<TFrameHints> hints = FrameHintsOf(box.windowFlags(), false);
  ASSERT_TRUE(hints.has_value());
  EXPECT_EQ(hints->Functions, kMove | kClose);
  EXPECT_EQ(hints->Decorations, kBorder | kTitle | kMenu);
}

}  // namespace frame_hints_test
