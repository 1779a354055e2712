/*
 * Resets, links and lays over the painting attributes of grid cells and rows, and keeps a list of
 * owned cell attributes. A row links cell attributes it does not own, so resetting a row resets
 * those linked cells in place.
 */
#include "grid/rs_cellattrs.h"

// ---- Cell attributes ---------------------------------------------------------------------

void TgpCellAttrs::Reset() {
  Color = clNone;
  FontColor = clNone;
  FontStyle = TFontStyles();
  FontName.clear();
  Focused = Pressed = Hot = false;
  Fill = UltraSoft = Current = false;
}

TgpCellAttrs* TgpRowAttrs::CellAttrs(int ColumnIndex) const {
  // Negative or past-end indices give nullptr, as do slots that were grown but never linked.
  if (ColumnIndex < 0 || size_t(ColumnIndex) >= cells_.size()) return nullptr;
  return cells_[size_t(ColumnIndex)];
}

void TgpRowAttrs::SetCellAttrs(int ColumnIndex, TgpCellAttrs* attrs) {
  if (ColumnIndex < 0) return;
  // Linking past the end grows the table with empty slots in between.
  if (size_t(ColumnIndex) >= cells_.size()) cells_.resize(size_t(ColumnIndex) + 1, nullptr);
  cells_[size_t(ColumnIndex)] = attrs;
}

void TgpRowAttrs::Reset() {
  Color = clNone;
  FontColor = clNone;
  FontStyle = TFontStyles();
  FontName.clear();
  Fill = UltraSoft = false;
  StripNo = 0;
  IsCurrent = Focused = Selected = Hot = false;
  for (TgpCellAttrs* cell : cells_)
    if (cell) cell->Reset();
}

void ApplyFontAttrs(TFont& font, TColor color, TFontStyles style, const AnsiString& name) {
  if (color != clNone) font.SetColor(color);
  if (!style.Empty()) font.SetStyle(font.Style() + style);
  if (!name.empty()) font.SetName(name);
}

void TgpCellAttrsList::Resize(int n) {
  if (n < 0) n = 0;
  while (Count() < n) items_.push_back(std::make_unique<TgpCellAttrs>());
  // Shrinking frees entries from the front, so the remaining attributes move down to lower
  // indices.
  if (Count() > n) items_.erase(items_.begin(), items_.begin() + (Count() - n));
}
