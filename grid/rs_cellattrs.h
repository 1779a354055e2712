// How a grid cell or an edit is to look at the moment it is painted: the
// alignments that may defer to a default, the colour and state of a cell or
// edit, the font laid over a row's, and the attributes of one row of the
// grid's window.
#pragma once

#include <memory>
#include <vector>

#include "toolkit/gfx/graphics.h"

class TDataSet;

// A layout that may defer to the field list's own.
enum TvpDefLayout { tlaDefault, tlaTop, tlaCenter, tlaBottom };
// A horizontal alignment that may defer to a default (the vision's, the field's).
enum TvpDefAlignment { talDefault, talLeftJustify, talRightJustify, talCenter };
// Side of the cell a vision's image sits on (aiDefault is the left).
enum TvpAlignImage { aiDefault, aiLeft, aiRight };

// Colour and state of one cell or edit.
class TvpCellAttrs {
 public:
  virtual ~TvpCellAttrs() = default;
  TColor Color = clNone;
  // The cell or edit has the focus.
  bool Focused = false;
  // Its in-cell switch is held down.
  bool Pressed = false;
  // The grid sets it on the cell under the mouse; edits leave it False.
  bool Hot = false;
};

// The attributes of one grid cell: the shared ones plus a font laid over the
// row's (clNone colour, empty style and empty name leave the font as it is).
class TgpCellAttrs : public TvpCellAttrs {
 public:
  TColor FontColor = clNone;
  TFontStyles FontStyle;
  AnsiString FontName;
  bool Fill = false;
  bool UltraSoft = false;
  bool Current = false;
  // Colours to clNone, style and name empty, every flag False.
  void Reset();
};

// The attributes of one row of the grid's window. A row reaches its cells'
// attributes (kept by the columns, one per row) by column index.
class TgpRowAttrs {
 public:
  int Row = 0;
  TDataSet* DataSet = nullptr;
  TColor Color = clNone;
  TColor FontColor = clNone;
  TFontStyles FontStyle;
  AnsiString FontName;
  bool Fill = false;
  bool UltraSoft = false;
  int StripNo = 0;
  bool IsCurrent = false;
  bool Focused = false;
  bool Selected = false;
  bool Hot = false;

  // The cell attributes of column ColumnIndex in this row; nullptr when the
  // row has none for that column.
  TgpCellAttrs* CellAttrs(int ColumnIndex) const;
  // Links (not owns) the attributes of column ColumnIndex in this row.
  void SetCellAttrs(int ColumnIndex, TgpCellAttrs* attrs);
  // The row's values as TgpCellAttrs::Reset does, StripNo 0, and every linked
  // cell reset.
  void Reset();

 private:
  std::vector<TgpCellAttrs*> cells_;
};

// Lays the font colour (unless clNone), the style bits (added) and the name
// (unless empty) over font.
void ApplyFontAttrs(TFont& font, TColor color, TFontStyles style, const AnsiString& name);

// One TgpCellAttrs per row of the grid's window, owned.
class TgpCellAttrsList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TgpCellAttrs* Items(int index) const { return items_[static_cast<size_t>(index)].get(); }
  // Adds attributes at the end, or frees them from the front, until there are n.
  void Resize(int n);
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TgpCellAttrs>> items_;
};
