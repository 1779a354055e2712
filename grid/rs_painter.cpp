/*
 * Lays out a painter's image and text rectangles from a TvpPaintSource and draws text, images and
 * focus frames into them. TfvPainter serves an edit: Prepare fills the rectangles, then sets the
 * edit's attributes and font and resets the per-paint output fields. TgpPainter serves one grid
 * column. Prepare runs once per paint with the grid, designer and column fonts, then NextRow and
 * AdvanceRow walk the rows, each moving the rectangles down by RowHeight. DrawText reads the
 * layout, WordWrap and EndEllipsis that these steps leave behind.
 */
#include "grid/rs_painter.h"

#include "grid/rs.h"
#include "grid/rs_rtm.h"
#include "toolkit/db/db.h"
#include "toolkit/gfx/drawtext.h"
#include "toolkit/ui/comctrls.h"

// ---- TfvPainter --------------------------------------------------------------------------

void TfvPainter::PrepareRects(const TvpPaintSource& source) {
  Fields = source.Fields;
  Images = source.Images;
  layout_ = source.Layout;
  self_drawn_ = source.SelfDrawn;
  TextRect = ContentRect;
  ImageRect = ContentRect;
  // Without an image, both ImageRect and TextRect stay equal to the content rectangle.
  if (source.ImageWidth == 0) return;
  const int w = source.ImageWidth, h = source.ImageHeight;
  switch (source.Layout) {
    case tlCenter:
      // With a content top of 0 and height 20 and an image 16 high, the image spans 2 to 18; a
      // taller image starts above the content.
      ImageRect.Top = ContentRect.Top + (ContentRect.Height() - h) / 2;
      break;
    case tlBottom:
      ImageRect.Top = ContentRect.Bottom - h;
      break;
    case tlTop:
      ImageRect.Top = ContentRect.Top;
      break;
  }
  ImageRect.Bottom = ImageRect.Top + h;
  // Text and image stay 2 pixels apart.
  if (source.AlignImage == aiRight) {
    // On the left, a content left of 4 and an image 16 wide give an image right of 20 and a text
    // left of 22.
    ImageRect.Left = ContentRect.Right - w;
    TextRect.Right = ImageRect.Left - 2;
  } else {
    ImageRect.Right = ContentRect.Left + w;
    TextRect.Left = ImageRect.Right + 2;
  }
}

bool TfvPainter::Prepare(const TvpPaintSource& source) {
  PrepareRects(source);
  // Only an edit painter takes the edit's attributes and font; a grid painter gets them in
  // TgpPainter::Prepare.
  if (!GridMode()) PrepareEdit(source);
  // A natively multi-line vision always wraps, whatever the edit's own WordWrap.
  WordWrap = WordWrap || source.NativeMultiLine;
  return WordWrap;
}

void TfvPainter::PrepareEdit(const TvpPaintSource& source) {
  HasColumn = source.HasColumn;
  // The focus frame is hidden only for a self-drawn vision whose edit was focused by a press on
  // its sub-button.
  HideFocus = source.FocusByButton && source.SelfDrawn;
  if (!source.HasColumn) {
    TextRect.Top += 1;
    if (source.SelfDrawn) {
      TextRect.Left += 1;
      TextRect.Right -= 1;
    }
  }
  // Every edit painter fills this same shared attribute object, so its values hold only for the
  // edit now painting.
  TvpCellAttrs* attrs = rsShared().EditAttrs.get();
  attrs->Color = source.EditColor;
  attrs->Focused = source.EditFocused;
  attrs->Pressed = source.SwitchPressed;
  attrs->Hot = false;
  Attrs = attrs;
  if (source.EditFont) Font.Assign(*source.EditFont);
  if (!source.EditEnabled) Font.SetColor(clGrayText);
  if (Canvas) Canvas->Font().Assign(Font);
  // The output fields are reset, so a handler from an earlier paint leaves no image, text or
  // ellipsis behind.
  DefaultDraw = true;
  Text.clear();
  ImageIndex = -1;
  StateIndex = -1;
  EndEllipsis = false;
  WordWrap = source.EditWordWrap;
}

int TfvPainter::DrawText(const AnsiString& text, TAlignment alignment, TvpDefLayout layout, int LeftIndent,
                         int RightIndent) {
  if (!Canvas) return 0;
  TLayout place = layout_;
  // tlaDefault keeps the layout taken at Prepare; the other three override it for this call only.
  if (layout == tlaTop)
    place = tlTop;
  else if (layout == tlaCenter)
    place = tlCenter;
  else if (layout == tlaBottom)
    place = tlBottom;
  TRect area = TextRect;
  area.Left += LeftIndent;
  area.Right -= RightIndent;
  unsigned flags = DT_NOPREFIX;
  if (alignment == taRightJustify)
    flags |= DT_RIGHT;
  else if (alignment == taCenter)
    flags |= DT_CENTER;
  if (EndEllipsis) flags |= DT_END_ELLIPSIS;
  // Edit-control text rules apply only to an edit that is not self-drawn.
  if (!GridMode() && !self_drawn_) flags |= DT_EDITCONTROL;
  if (!WordWrap) {
    // Single-line text is placed vertically by the output flags alone.
    flags |= DT_SINGLELINE | (place == tlCenter ? DT_VCENTER : place == tlBottom ? DT_BOTTOM : DT_TOP);
    return ::DrawText(*Canvas, text, area, flags);
  }
  TRect measured = area;
  ::DrawText(*Canvas, text, measured, flags | DT_WORDBREAK | DT_CALCRECT);
  int height = measured.Height();
  // Text taller than the area is cut to the area's height.
  if (height > area.Height()) height = area.Height();
  // An area squeezed to nothing by indents or images draws nothing rather
  // than a box turned inside out.
  if (height < 0) height = 0;
  TRect box = area;
  if (place == tlCenter)
    box.Top = area.Top + (area.Height() - height) / 2;
  else if (place == tlBottom)
    box.Top = area.Bottom - height;
  box.Bottom = box.Top + height;
  return ::DrawText(*Canvas, text, box, flags | DT_WORDBREAK);
}

void TfvPainter::DrawImage(int index, TImageList* ImageList) {
  if (index == -1) return;
  // An explicit list overrides the painter's Images for this call.
  TImageList* list = ImageList ? ImageList : Images;
  // A vision without a list, or an index its list lacks, draws nothing.
  if (!list || !Canvas) return;
  TBitmap picture;
  if (!list->GetBitmap(index, picture)) return;
  DrawGraphicKeepColors(*Canvas, ImageRect.Left, ImageRect.Top, picture);
}

void TfvPainter::DrawFocusRect(const TRect& rect) {
  if (HideFocus || !Canvas) return;
  DrawFocusRectBW(*Canvas, rect);
}

// ---- TgpPainter --------------------------------------------------------------------------

bool TgpPainter::Prepare(const TvpPaintSource& source) {
  Column = source.Column;
  ColumnIndex = source.ColumnIndex;
  PrepareRects(source);
  if (source.GridFont) Font.Assign(*source.GridFont);
  if (source.DesignerCellFont) source.DesignerCellFont->ApplyTo(Font);
  if (source.ColumnFont) source.ColumnFont->ApplyTo(Font);
  EndEllipsis = source.GridEndEllipsis;
  WordWrap = source.ColumnWordWrap || source.NativeMultiLine;
  HideFocus = false;
  return WordWrap;
}

bool TgpPainter::NextRow() {
  // Row starts at 0 and LastRow at -1 unless set, so an unset painter paints no row.
  if (Row > LastRow) return false;
  DefaultDraw = true;
  // The data link is moved to Row before the row's attributes are read, so handlers see that row's
  // record.
  if (DataLink) DataLink->ChangeActiveRow(Row);
  if (Canvas) Canvas->Font().Assign(Font);
  RowAttrs = RowAttrsOf ? RowAttrsOf(Row) : nullptr;
  // A row with no attributes, or no attributes for this cell, gets the blank attributes, reset for
  // each row.
  CellAttrs = RowAttrs ? RowAttrs->CellAttrs(ColumnIndex) : nullptr;
  if (!CellAttrs) {
    blank_attrs_.Reset();
    CellAttrs = &blank_attrs_;
  }
  Attrs = CellAttrs;
  if (Canvas) {
    if (RowAttrs)
      ApplyFontAttrs(Canvas->Font(), RowAttrs->FontColor, RowAttrs->FontStyle, RowAttrs->FontName);
    ApplyFontAttrs(Canvas->Font(), CellAttrs->FontColor, CellAttrs->FontStyle, CellAttrs->FontName);
  }
  Text.clear();
  ImageIndex = -1;
  StateIndex = -1;
  return true;
}

void TgpPainter::AdvanceRow() {
  ++Row;
  // All four rectangles move down together, so their spacing from Prepare is kept.
  for (TRect* r : {&CellRect, &ContentRect, &ImageRect, &TextRect}) {
    r->Top += RowHeight;
    r->Bottom += RowHeight;
  }
}
