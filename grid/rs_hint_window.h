// The grid's hint and search prompt window.
#pragma once

#include "toolkit/ui/hintwnd.h"

// The grid's hint and search prompt window: its text word-wrapped, left
// aligned 2 pixels in from the left and the top, inside a one-pixel frame;
// it keeps the hint data it was shown with (the grid for a grid's hints).
class THintWindowEx : public THintWindow {
 public:
  using THintWindow::THintWindow;
  void ActivateHintData(const TRect& Rect, const AnsiString& Text, void* Data);
  void* HintData() const { return hint_data_; }

 protected:
  void Paint() override;

 private:
  void* hint_data_ = nullptr;
};
