// The control properties forms store: anchors follow the parent's resize,
// size constraints hold the size, the tab order decides where Tab goes, and a
// control taking its parent's colour follows it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <string>
#include <vector>

#include "toolkit/ui/customctrl.h"
#include "toolkit/ui/forms.h"
#include "toolkit/ui/maskedit.h"
#include "toolkit/ui/publish.h"

namespace control_props_test {

// Joins the geometry into one string, "left,top widthxheight", so a failing case prints its whole
// bounds at once; for example, Left 70, Top 10, Width 50, Height 20 gives "70,10 50x20".
std::string BoundsText(const TControl& c) {
  return std::to_string(c.Left()) + "," + std::to_string(c.Top()) + " " + std::to_string(c.Width()) + "x" +
         std::to_string(c.Height());
}

TEST(ControlAnchors, AnchoredSidesFollowTheParentsResize) {
  struct Case {
    TAnchors anchors;
    const char* after;  // the child's bounds once the parent grew by 60 x 30
  };
  // The parent goes from 200x100 to 260x130, which is 60 wider and 30 higher. A right anchor alone
  // moves the child to 10+60=70. Left with right stretches the width to 50+60=110. Top with bottom
  // stretches the height to 20+30=50. Right with bottom moves the child to 70,40. With no anchors,
  // the child keeps its place, as with left and top.
  const Case cases[] = {
      {TAnchors{akLeft, akTop}, "10,10 50x20"},
      {TAnchors{akTop, akRight}, "70,10 50x20"},
      {TAnchors{akLeft, akTop, akRight}, "10,10 110x20"},
      {TAnchors{akLeft, akTop, akBottom}, "10,10 50x50"},
      {TAnchors{akRight, akBottom}, "70,40 50x20"},
      {TAnchors{}, "10,10 50x20"},
  };
  for (const Case& c : cases) {
    // Bits() names the anchor set, so a failure shows which case broke.
    SCOPED_TRACE(std::to_string(c.anchors.Bits()));
    TCustomControl parent(nullptr);
    parent.SetBounds(0, 0, 200, 100);
    TCustomControl child(nullptr);
    child.SetParent(&parent);
    child.SetBounds(10, 10, 50, 20);
    // The anchors are set after the bounds, so the distances kept are those of 10,10 50x20 inside
    // the 200x100 parent.
    child.SetAnchors(c.anchors);
    parent.SetBounds(0, 0, 260, 130);
    EXPECT_EQ(BoundsText(child), c.after);
    // And back again.
    parent.SetBounds(0, 0, 200, 100);
    // Shrinking back gives exactly the first bounds, so a grow and a shrink leave no drift.
    EXPECT_EQ(BoundsText(child), "10,10 50x20");
  }
}

TEST(ControlConstraints, TheSizeStaysWithinTheLimits) {
  TCustomControl parent(nullptr);
  parent.SetBounds(0, 0, 200, 100);
  TCustomControl child(nullptr);
  child.SetParent(&parent);
  child.Constraints()->SetMinWidth(30);
  child.Constraints()->SetMaxHeight(40);
  // A width of 10 is raised to the minimum of 30, and a height of 100 is cut to the maximum of 40.
  // The position is kept.
  child.SetBounds(5, 6, 10, 100);
  EXPECT_EQ(BoundsText(child), "5,6 30x40");
  child.SetBounds(5, 6, 80, 25);
  EXPECT_EQ(BoundsText(child), "5,6 80x25");
  // A stretch by the anchors stops at the limit too.
  child.Constraints()->SetMaxWidth(100);
  child.SetAnchors(TAnchors{akLeft, akTop, akRight});
  // The parent grows by 100, so the stretch would make the width 180. The constraint stops it at
  // 100.
  parent.SetBounds(0, 0, 300, 100);
  EXPECT_EQ(BoundsText(child), "5,6 100x25");
}

// The tab order is the place among the parent's windowed controls; Tab
// moves the focus in that order.
TEST(ControlTabOrder, TabFollowsTheOrderSet) {
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 100);
  // The tab order follows the order of SetParent in the loop: a 0, b 1, c 2.
  TCustomControl a(&form), b(&form), c(&form);
  int left = 5;
  for (TCustomControl* control : {&a, &b, &c}) {
    control->SetBounds(left, 5, 40, 40);
    control->SetTabStop(true);
    control->SetParent(&form);
    left += 50;
  }
  // Asked before it has a parent, the place is taken when it gets one.
  TCustomControl d(&form);
  // d has no parent yet, but the asked place is already reported. On joining, it goes in at 1: a0
  // d1 b2 c3. Moving c to 0 then gives c0 a1 d2 b3.
  d.SetTabOrder(1);
  EXPECT_EQ(d.TabOrder(), 1);
  d.SetBounds(160, 5, 40, 40);
  d.SetTabStop(true);
  d.SetParent(&form);
  c.SetTabOrder(0);
  EXPECT_EQ(c.TabOrder(), 0);
  EXPECT_EQ(a.TabOrder(), 1);
  EXPECT_EQ(d.TabOrder(), 2);
  EXPECT_EQ(b.TabOrder(), 3);
  // Beyond the end is the end.
  a.SetTabOrder(99);
  EXPECT_EQ(a.TabOrder(), 3);
  EXPECT_EQ(b.TabOrder(), 2);

  form.Show();
  form.Widget()->activateWindow();
  // Keyboard focus and Tab need the form to be the active window, so the test stops if it never
  // becomes active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.Widget()));
  c.SetFocus();
  QApplication::processEvents();
  std::string order;
  // Before each of the four Tab presses, the loop records which control has the focus. Starting
  // from c, this reads c, d, b, a.
  for (int i = 0; i < 4; ++i) {
    for (const auto& [control, name] : {std::pair{&a, "a"}, {&b, "b"}, {&c, "c"}, {&d, "d"}}) {
      if (control->Focused()) order += name;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QApplication::processEvents();
  }
  EXPECT_EQ(order, "cdba");
  form.Hide();
}

TEST(ControlParentColor, AChildTakingItsParentsColourFollowsItUntilGivenItsOwn) {
  TCustomControl parent(nullptr);
  parent.SetColor(clYellow);
  TCustomControl child(nullptr);
  child.SetColor(clWhite);
  // Set while the child has no parent, ParentColor leaves its own white in place.
  child.SetParentColor(true);
  EXPECT_EQ(child.Color(), clWhite) << "no parent yet";
  child.SetParent(&parent);
  EXPECT_EQ(child.Color(), clYellow);
  parent.SetColor(clRed);
  EXPECT_EQ(child.Color(), clRed);
  EXPECT_TRUE(child.ParentColor());
  // Giving the child its own colour clears ParentColor, so the parent's later green does not reach
  // it.
  child.SetColor(clBlue);
  EXPECT_FALSE(child.ParentColor());
  parent.SetColor(clGreen);
  EXPECT_EQ(child.Color(), clBlue);
}

TEST(ControlParentFont, AChildTakingItsParentsFontFollowsItUntilGivenItsOwn) {
  TCustomControl parent(nullptr);
  parent.Font().SetName("Arial");
  TCustomControl child(nullptr);
  TCustomControl grandchild(nullptr);
  // The grandchild is parented while the child has no parent itself. Once the child joins the
  // parent, Arial passes down both levels.
  grandchild.SetParentFont(true);
  grandchild.SetParent(&child);
  child.SetParentFont(true);
  child.SetParent(&parent);
  EXPECT_EQ(child.Font().Name(), "Arial");
  EXPECT_EQ(grandchild.Font().Name(), "Arial") << "passed on down";
  parent.Font().SetSize(12);
  EXPECT_EQ(grandchild.Font().Size(), 12);
  EXPECT_TRUE(child.ParentFont());
  // Changing any part of the child's font clears its ParentFont. The grandchild still follows the
  // child, so it turns bold and keeps Arial.
  child.Font().SetStyle(TFontStyles{fsBold});
  EXPECT_FALSE(child.ParentFont());
  EXPECT_TRUE(grandchild.ParentFont());
  EXPECT_EQ(grandchild.Font().Style(), TFontStyles{fsBold}) << "the child's own font, passed on";
  parent.Font().SetName("Courier New");
  EXPECT_EQ(child.Font().Name(), "Arial");
}

TEST(ControlParentShowHint, AChildTakingItsParentsShowHintFollowsIt) {
  TCustomControl parent(nullptr);
  parent.SetShowHint(false);
  TCustomControl child(nullptr);
  child.SetParentShowHint(true);
  child.SetParent(&parent);
  EXPECT_FALSE(child.ShowHint());
  parent.SetShowHint(true);
  EXPECT_TRUE(child.ShowHint());
  // Setting ShowHint directly clears ParentShowHint, so setting the parent to true again leaves
  // the child at false.
  child.SetShowHint(false);
  EXPECT_FALSE(child.ParentShowHint());
  parent.SetShowHint(true);
  EXPECT_FALSE(child.ShowHint());
}

TEST(EditAutoSize, AnAutoSizedEditIsAsHighAsItsFontNeedsAndNoHigherThanThat) {
  TCustomMaskEdit edit(nullptr);
  edit.SetBounds(0, 0, 100, 50);
  // AutoSize is on by default.
  EXPECT_TRUE(edit.AutoSize());
  edit.Font().SetHeight(-40);
  std::vector<int> heights;
  for (const int pixels : {11, 16, 30}) {
    SCOPED_TRACE(pixels);
    edit.Font().SetHeight(-pixels);
    // A line of the font and two pixels above and below it, inside the frame.
    EXPECT_GE(edit.Height(), pixels + 2 * edit.FrameInset() + 4);
    EXPECT_LE(edit.Height(), pixels * 3 / 2 + 2 * edit.FrameInset() + 4);
    heights.push_back(edit.Height());
  }
  EXPECT_LT(heights[0], heights[1]);
  EXPECT_LT(heights[1], heights[2]);
  edit.Font().SetHeight(-11);
  // Going back to 11 pixels gives exactly the first height, so the height comes from the font
  // alone and not from the earlier height.
  EXPECT_EQ(edit.Height(), heights[0]) << "a smaller font makes the edit lower again";

  // Without AutoSize the height is the one the program gave.
  edit.SetAutoSize(false);
  edit.SetHeight(50);
  edit.Font().SetHeight(-30);
  // With AutoSize off, a 30-pixel font leaves the height of 50 as it is.
  EXPECT_EQ(edit.Height(), 50);
  edit.SetAutoSize(true);
  // The font is still 30 pixels here, so turning AutoSize on gives the height measured for 30 in
  // the loop.
  EXPECT_EQ(edit.Height(), heights[2]) << "turned on again, it fits its font at once";
}

}  // namespace control_props_test
