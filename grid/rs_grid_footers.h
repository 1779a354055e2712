// The footer band of a grid: how many lines of text a footer holds, whether
// the band is shown, the height the footers need and the height the band
// takes, the summary state each column's footer shows and the menu that
// chooses it.
#pragma once

#include "toolkit/gfx/graphics.h"

class TgpColumn;

// What the footer band needs of its grid; TDBGridPro implements it.
class IgpFootersHost {
 public:
  // The footers' line count changed: the grid measures its bands again and repaints.
  virtual void FootersRemeasure() = 0;
  // The band was shown or hidden: the grid refits its window of rows and repaints.
  virtual void FootersRefit() = 0;
  // The grid has groups of columns, so a band to paint.
  virtual bool HasGroups() const = 0;
  // Where the band starts (below the rows and the free space after them),
  // and the width it spans.
  virtual int FootersTop() const = 0;
  virtual int FootersWidth() const = 0;
  // Repaints Rect of the grid now.
  virtual void RepaintNow(const TRect& Rect) = 0;
  // The grid is reading its description.
  virtual bool FootersLoading() const = 0;
  // The grid's options let a footer's state be chosen.
  virtual bool FooterStatesOffered() const = 0;
  // The grid's OnFooterStateChange for Column.
  virtual void FooterStateChanged(TgpColumn* Column) = 0;
  // The grid's OnFooterMenuPopup, which may turn DoPopup off.
  virtual void FooterMenuPopup(int X, int Y, bool& DoPopup) = 0;
  // Pops the shared footer menu up at the grid's client point (X, Y), its
  // items already set, and returns once it closed.
  virtual void PopupFooterMenu(int X, int Y) = 0;

 protected:
  ~IgpFootersHost() = default;
};

class TgpGridFooters {
 public:
  explicit TgpGridFooters(IgpFootersHost& host) : host_(host) {}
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
  IgpFootersHost& host_;
  int lines_ = 1;
  bool shown_ = false;
  int height_ = 10;
  int band_ = 0;
};
