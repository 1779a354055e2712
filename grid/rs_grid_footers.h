// The footer band of a grid: how many lines of text a footer holds, whether
// the band is shown, the height the footers need and the height the band
// takes, the summary state each column's footer shows and the menu that
// chooses it.
#pragma once

class TDBGridPro;
class TgpColumn;

class TgpGridFooters {
 public:
  explicit TgpGridFooters(TDBGridPro& grid) : grid_(grid) {}
  TgpGridFooters(const TgpGridFooters&) = delete;
  TgpGridFooters& operator=(const TgpGridFooters&) = delete;

  // The lines of text a footer holds (the grid's FootLines; positive).
  int Lines() const { return lines_; }
  void SetLines(int value);
  // Whether the band is shown (the grid's ShowFooters).
  bool Shown() const { return shown_; }
  void SetShown(bool value);
  // The height a footer needs, measured with the titles and rows.
  int Height() const { return height_; }
  void SetHeight(int value) { height_ = value; }
  // The height the band takes at the bottom of the client area: Height while
  // shown, else 0. It is settled with the row window, which fills the rest.
  int Band() const { return band_; }
  void UpdateBand() { band_ = shown_ ? height_ : 0; }

  // Repaints the band (nothing while frozen, without a window or a group).
  void Invalidate();
  // Gives Column the footer state State and tells OnFooterStateChange; a
  // grid being loaded keeps the states it reads.
  void ChangeState(TgpColumn* Column, int State);
  // Pops up the shared footer menu for Column at (X, Y) with the states it
  // offers, unless the options or OnFooterMenuPopup say no.
  void ShowMenu(TgpColumn* Column, int X, int Y);

 private:
  TDBGridPro& grid_;
  int lines_ = 1;
  bool shown_ = false;
  int height_ = 10;
  int band_ = 0;
};
