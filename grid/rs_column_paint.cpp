// A column's title and footer painted as the grid's designer lays them out:
// margins, sort mark and picture, font, and whether the text fits.
#include <algorithm>

#include "grid/rs.h"
#include "grid/rs_draw.h"
#include "grid/rs_env.h"
#include "grid/rs_fieldlist.h"
#include "toolkit/gfx/drawtext.h"

namespace {

// The text box of a title or footer: the rectangle less the margins.
TRect Shrunk(const TRect& r, const TgpCellMargins& m) {
  return Rect(r.Left + m.LeftMargin(), r.Top + m.TopMargin(), r.Right - m.RightMargin(), r.Bottom - m.BottomMargin());
}

}  // namespace

// A sort mark at the right of a sorted column's title and its own picture at
// the left; the text box gives up the room they take.
static void PaintTitleImages(TDBGridPro* Grid, TCanvas& Canvas, TgpColumn* column, TRect& box) {
  TBitmap picture;
  if (column->TitleState() != tsSortedNone) {
    TImageList* marks = rsEnv()->TitleStateImgs;
    if (marks->GetBitmap(static_cast<int>(column->TitleState()) - 1, picture)) {
      Canvas.Draw(box.Right - picture.Width(), box.Top + (box.Height() - picture.Height()) / 2, picture);
      box.Right -= picture.Width() + 1;
    }
  }
  bool has_picture = false;
  if (const TBitmap* glyph = column->TitleGlyphIfAny(); glyph != nullptr && !glyph->Empty()) {
    picture.Assign(*glyph);
    has_picture = true;
  } else if (column->TitleImageIndex() != -1 && Grid->TitleImages() != nullptr) {
    has_picture = Grid->TitleImages()->GetBitmap(column->TitleImageIndex(), picture);
  }
  if (!has_picture) return;
  const int y = box.Top + (box.Height() - picture.Height()) / 2;
  if (column->OptionsVisual().Contains(cvoNoCaption)) {
    Canvas.Draw(box.Left + (box.Width() - picture.Width()) / 2, y, picture);
  } else {
    Canvas.Draw(box.Left, y, picture);
    box.Left += picture.Width() + 1;
  }
}

// ---- A column's title and footer ------------------------------------------------------------

namespace {

// Whether text measured word-wrapped in the canvas's font needs more than box.
bool TextClipped(TCanvas& canvas, const AnsiString& text, const TRect& box, TRect& measured) {
  measured = box;
  DrawText(canvas, text, measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL);
  return measured.Height() > box.Height() || measured.Width() > box.Width();
}

}  // namespace

void TgpColumn::PaintTitle(TCanvas& Canvas, int OffsetX, int OffsetY, bool& Clipped) {
  Clipped = false;
  TDBGridPro* grid = Grid();
  TgpDesigner* designer = grid != nullptr ? grid->EffectiveDesigner() : nullptr;
  if (designer == nullptr) return;
  TRect box = Moved(Shrunk(TitleRect(false), designer->TitleMarginsRef()), -OffsetX, -OffsetY);
  // A title held down by the mouse shows its contents pushed in.
  if (this == grid->PressedTitle() && designer->PressedOffset()) box = Moved(box, 1, 1);
  Canvas.Brush().SetStyle(bsClear);
  PaintTitleImages(grid, Canvas, this, box);
  Canvas.Font().Assign(grid->Font());
  if (const TChildFont* font = designer->TitleFontIfAny()) font->ApplyTo(Canvas.Font());
  const AnsiString& caption = FieldList()->Caption();
  // Measured word-wrapped, cut to the box and centred in it vertically.
  TRect measured;
  Clipped = !caption.empty() && TextClipped(Canvas, caption, box, measured);
  if (OptionsVisual().Contains(cvoNoCaption)) return;
  const int height = std::min(measured.Height(), box.Height());
  TRect text = Rect(box.Left, box.Top + (box.Height() - height) / 2, box.Right, 0);
  text.Bottom = text.Top + height;
  unsigned flags = DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL | DT_END_ELLIPSIS;
  if (CaptionAlignment() == talRightJustify) flags |= DT_RIGHT;
  if (CaptionAlignment() == talCenter) flags |= DT_CENTER;
  DrawText(Canvas, caption, text, flags);
}

void TgpColumn::PaintFooter(TCanvas& Canvas, int OffsetX, int OffsetY, bool& Clipped) {
  Clipped = false;
  TDBGridPro* grid = Grid();
  TgpDesigner* designer = grid != nullptr ? grid->EffectiveDesigner() : nullptr;
  if (designer == nullptr || (FooterState() == fsNone && FooterText().empty())) return;
  Canvas.Brush().SetStyle(bsClear);
  TRect box = Moved(Shrunk(FooterRect(true, false), designer->FooterMarginsRef()), -OffsetX, -OffsetY);
  Canvas.Font().Assign(grid->Font());
  if (const TChildFont* font = designer->FooterFontIfAny()) font->ApplyTo(Canvas.Font());
  TgpFooterAttrs& attrs = FooterAttrs();
  ApplyFontAttrs(Canvas.Font(), attrs.FontColor(), attrs.FontStyle(), attrs.FontName());
  const AnsiString text = FooterDisplayText();
  TRect measured;
  Clipped = !text.empty() && TextClipped(Canvas, text, box, measured);
  unsigned flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
  switch (FooterTextAlignment()) {
    case talLeftJustify: break;
    case talCenter: flags |= DT_CENTER; break;
    default: flags |= DT_RIGHT; break;
  }
  DrawText(Canvas, text, box, flags);
}
