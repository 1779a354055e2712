// The two designers grids paint through: the lite one with thin lines and
// the standard one with double column lines and a margin line between them.
// Both refine the base designer's painting with their lines and title frames.
#include "grid/rs_std_designer.h"

#include "grid/rs_draw.h"
#include "grid/rs_std.h"
#include "toolkit/core/typinfo.h"
#include "toolkit/gfx/edges.h"

namespace {

// The settings every designer class publishes, in the order of their table;
// lines is the class's default for the vertical and horizontal lines and the
// cell separator.
template <class C>
TPropInfo& PublishDesignerSettings(TPublisher<C>& p, TColor lines) {
  // The three colours of the title, footer and fixed areas all default to clBtnFace, and the
  // selection colours further down default to the system highlight pair.
  p.Ordinal("TitleColor", TypeInfoTColor(), &C::TitleColor, &C::SetTitleColor).WithDefault(clBtnFace);
  p.Ordinal("FooterColor", TypeInfoTColor(), &C::FooterColor, &C::SetFooterColor).WithDefault(clBtnFace);
  p.Ordinal("FixedColor", TypeInfoTColor(), &C::FixedColor, &C::SetFixedColor).WithDefault(clBtnFace);
  // This is a function-local static inside a template, so each designer class that instantiates
  // the template builds its own copy on its first publication.
  static const TTypeInfo focus_kind = TTypeInfo::Enumeration(
      "TgpFocusRectKind", {"frcNone", "frcCell", "frcRow", "frcPersistentRow", "frcPersistentCell"});
  p.Ordinal("FocusRectKind", focus_kind, &C::FocusRectKind, &C::SetFocusRectKind).WithDefault(frcCell);
  // StoredWhen writes a font only when TitleFontIfAny returns one, so a designer whose font was
  // never made stores nothing. The getter needs a const_cast because TitleFont is called on a
  // non-const designer.
  p.Object("TitleFont", TChildFont::StaticClassInfo(), [](const C& c) { return const_cast<C&>(c).TitleFont(); },
           &C::SetTitleFont)
      .StoredWhen([](const TPersistent& o) { return static_cast<const C&>(o).TitleFontIfAny() != nullptr; });
  p.Object("CellFont", TChildFont::StaticClassInfo(), [](const C& c) { return const_cast<C&>(c).CellFont(); },
           &C::SetCellFont)
      .StoredWhen([](const TPersistent& o) { return static_cast<const C&>(o).CellFontIfAny() != nullptr; });
  p.Object("FooterFont", TChildFont::StaticClassInfo(), [](const C& c) { return const_cast<C&>(c).FooterFont(); },
           &C::SetFooterFont)
      .StoredWhen([](const TPersistent& o) { return static_cast<const C&>(o).FooterFontIfAny() != nullptr; });
  // The margins are published with a getter alone, so a stored form edits the margins object the
  // designer returns rather than assigning a new one.
  p.Object("TitleMargins", TgpCellMargins::StaticClassInfo(),
           [](const C& c) { return const_cast<C&>(c).TitleMargins(); });
  p.Object("CellMargins", TgpCellMargins::StaticClassInfo(),
           [](const C& c) { return const_cast<C&>(c).CellMargins(); });
  p.Object("FooterMargins", TgpCellMargins::StaticClassInfo(),
           [](const C& c) { return const_cast<C&>(c).FooterMargins(); });
  p.Ordinal("SelectedCell", TypeInfoTColor(), &C::SelectedCell, &C::SetSelectedCell).WithDefault(clHighlight);
  p.Ordinal("SelectedRow", TypeInfoTColor(), &C::SelectedRow, &C::SetSelectedRow).WithDefault(clHighlight);
  p.Ordinal("SelectedCellText", TypeInfoTColor(), &C::SelectedCellText, &C::SetSelectedCellText)
      .WithDefault(clHighlightText);
  p.Ordinal("SelectedRowText", TypeInfoTColor(), &C::SelectedRowText, &C::SetSelectedRowText)
      .WithDefault(clHighlightText);
  p.Ordinal("HiddenSelection", TypeInfoTColor(), &C::HiddenSelection, &C::SetHiddenSelection)
      .WithDefault(clBtnFace);
  // Only the cell selection is filled by default; the row selection is not.
  p.Boolean("SelectedCellFill", &C::SelectedCellFill, &C::SetSelectedCellFill).WithDefault(true);
  p.Boolean("SelectedRowFill", &C::SelectedRowFill, &C::SetSelectedRowFill).WithDefault(false);
  p.Boolean("UltraSoftSelectedCell", &C::UltraSoftSelectedCell, &C::SetUltraSoftSelectedCell).WithDefault(false);
  p.Boolean("UltraSoftSelectedRow", &C::UltraSoftSelectedRow, &C::SetUltraSoftSelectedRow).WithDefault(false);
  // The default for these three lines comes from the caller: clSilver for the lite designer and
  // clBlack for the standard one. The row separator, by contrast, defaults to clNone.
  p.Ordinal("VertLines", TypeInfoTColor(), &C::VertLines, &C::SetVertLines).WithDefault(lines);
  p.Ordinal("HorizLines", TypeInfoTColor(), &C::HorizLines, &C::SetHorizLines).WithDefault(lines);
  p.Ordinal("CellSeparator", TypeInfoTColor(), &C::CellSeparator, &C::SetCellSeparator).WithDefault(lines);
  p.Ordinal("RowSeparator", TypeInfoTColor(), &C::RowSeparator, &C::SetRowSeparator).WithDefault(clNone);
  p.Ordinal("FooterSurfaceColor", TypeInfoTColor(), &C::FooterSurfaceColor, &C::SetFooterSurfaceColor)
      .WithDefault(clBtnFace);
  p.Ordinal("FooterLines", TypeInfoTColor(), &C::FooterLines, &C::SetFooterLines).WithDefault(clGray);
  // The last setting's property info is returned so that a caller can adjust it further, as the
  // standard designer does with NotStored.
  return p.Boolean("FlatFooter", &C::FlatFooter, &C::SetFlatFooter).WithDefault(false);
}

}  // namespace

// ---- TLiteDesigner ------------------------------------------------------------------------

const TTypeInfo& TLiteDsgnTitleStyleType() {
  // The value names follow the order of TLiteDsgnTitleStyle as declared in the header.
  static const TTypeInfo t = TTypeInfo::Enumeration("TLiteDsgnTitleStyle", {"lts3D", "ltsFlat", "ltsNon3D"});
  return t;
}

const TClassInfo& TLiteDesigner::StaticClassInfo() {
  // The class info names TgpBaseDesigner's info as its parent, then adds the shared settings with
  // silver lines and the lite designer's own three.
  static const TClassInfo info(kClassOf<TLiteDesigner>, "TLiteDesigner", &TgpBaseDesigner::StaticClassInfo(),
                               [](TPublisher<TLiteDesigner>& p) {
                                 using C = TLiteDesigner;
                                 PublishDesignerSettings(p, clSilver);
                                 p.Ordinal("TitleStyle", TLiteDsgnTitleStyleType(), &C::TitleStyle,
                                           &C::SetTitleStyle)
                                     .WithDefault(lts3D);
                                 p.Boolean("ShowLines", &C::ShowLines, &C::SetShowLines).WithDefault(true);
                                 p.Boolean("ShowLastLine", &C::ShowLastLine, &C::SetShowLastLine)
                                     .WithDefault(true);
                               });
  return info;
}

// The lines are set to clSilver to match the published defaults. UpdateMetrics runs last, inside
// this constructor, where the virtual VLineWidth and HLineWidth already resolve to this class.
TLiteDesigner::TLiteDesigner(TComponent* owner) : TgpBaseDesigner(owner) {
  SetVertLines(clSilver);
  SetHorizLines(clSilver);
  SetCellSeparator(clSilver);
  SetScrollByBlit(true);
  UpdateMetrics();
}

// A column line takes one pixel whenever lines are shown, even if VertLines is clNone; in that
// case PaintRows leaves the pixel as the base painted it.
int TLiteDesigner::VLineWidth() const { return show_lines_ ? 1 : 0; }
// A row line also drops to zero pixels when HorizLines is clNone, so rows lose their line pixel.
int TLiteDesigner::HLineWidth() const { return show_lines_ && HorizLines() != clNone ? 1 : 0; }
void TLiteDesigner::TitlePair(int& Top, int& Bottom) const { Top = 0, Bottom = 1; }

// The base settings are copied first. Lite-only fields are copied through their setters, so each
// change repaints or relayouts; a source of another class passes on only the base settings.
void TLiteDesigner::CopySettings(const TgpDesigner* Source) {
  TgpBaseDesigner::CopySettings(Source);
  const auto* other = dynamic_cast<const TLiteDesigner*>(Source);
  if (other == nullptr) return;
  SetTitleStyle(other->title_style_);
  SetShowLines(other->show_lines_);
  SetShowLastLine(other->show_last_line_);
}

// lts3D and ltsFlat get the pressed offset, while ltsNon3D does not. Only the titles repaint,
// because line widths do not depend on the style.
void TLiteDesigner::SetTitleStyle(TLiteDsgnTitleStyle value) {
  if (title_style_ == value) return;
  title_style_ = value;
  SetPressedOffset(value != ltsNon3D);
  RepaintTitles();
}

// Showing or hiding lines changes VLineWidth and HLineWidth, so the layout is recomputed rather
// than just repainted.
void TLiteDesigner::SetShowLines(bool value) {
  if (show_lines_ == value) return;
  show_lines_ = value;
  UpdateMetrics();
}

// This only changes the colour of the last group's line, so a repaint is enough.
void TLiteDesigner::SetShowLastLine(bool value) {
  if (show_last_line_ == value) return;
  show_last_line_ = value;
  RepaintAll();
}

// For lts3D and ltsFlat both pens are black. For ltsNon3D each pen takes its grid line colour and
// falls back to the other: HorizLines clNone with VertLines clSilver gives silver for both, and
// both clNone draws nothing.
void TLiteDesigner::PaintTitleBackground() {
  TgpBaseDesigner::PaintTitleBackground();
  if (!show_lines_) return;
  TColor bottom_pen = clBlack, vertical_pen = clBlack;
  if (title_style_ == ltsNon3D) {
    bottom_pen = HorizLines() != clNone ? HorizLines() : VertLines();
    vertical_pen = VertLines() != clNone ? VertLines() : HorizLines();
  }
  // The bottom line lies on the last pixel row of the title band.
  if (bottom_pen != clNone) HLineThrough(*canvas_, 0, width_ - 1, title_h_ - 1, bottom_pen);
  TgpColumns* columns = grid_->Columns();
  for (int g = info_->FirstGroup; g <= info_->LastGroup; ++g) {
    TgpGroupInfo* group = columns->Groups(g);
    if (!group->InView) continue;
    if (bottom_pen != clNone) DrawSeparators(group, 1, bottom_pen, 0);
    // The group's right edge is its screen x plus total width minus the horizontal scroll. For
    // example, ScreenX 100, TotalWidth 80 and offset 30 give right 150, with the line at x 149.
    const int right = group->ScreenX + group->TotalWidth - offset_x_;
    if (vertical_pen != clNone) VLineThrough(*canvas_, right - 1, 0, title_h_ - 1, vertical_pen);
  }
}

// ltsNon3D titles get no frames; X is not used.
void TLiteDesigner::PaintTitleFrames(TgpGroupInfo* Group, int X, int OffsetX) {
  (void)X;
  if (title_style_ == ltsNon3D) return;
  TgpColumns* columns = grid_->Columns();
  for (int i = Group->FirstColumn; i <= Group->LastColumn; ++i) {
    TgpColumn* column = columns->Items(i);
    if (!column->Visible()) continue;
    // The title rect is shifted by the scroll offset into screen coordinates.
    TRect r = Moved(column->TitleRect(false), -OffsetX, 0);
    // Flat frames grow by a pixel right and down, so they cover the line pixels next to the title.
    if (title_style_ == ltsFlat) ++r.Right, ++r.Bottom;
    if (column == grid_->PressedTitle())
      DrawEdge(*canvas_, r, BDR_SUNKENOUTER, BF_RECT | BF_FLAT);
    else
      DrawEdge(*canvas_, r, BDR_RAISEDINNER, BF_RECT);
    if (title_style_ == ltsFlat && show_lines_ && column->LinePos() > 0) {
      // The raised edge of the column before runs into this one's: a
      // highlight and two patches of title colour join them.
      const TRect plain = Moved(column->TitleRect(false), -OffsetX, 0);
      HLineThrough(*canvas_, plain.Left - 2, plain.Left, plain.Top, clBtnHighlight);
      // The patch height uses integer division: a line height of 28 gives 2 pixels, and any height
      // under 14 gives 0, leaving both patches empty.
      const int patch = column->TitleLineHeight() / 14;
      FillWith(*canvas_, Rect(plain.Left - 2, plain.Top + 1, plain.Left + 1, plain.Top + 1 + patch), TitleColor());
      FillWith(*canvas_, Rect(plain.Left - 2, plain.Bottom - 1 - patch, plain.Left + 1, plain.Bottom - 1),
               TitleColor());
    }
  }
}

// The base rows are painted first and the lines go over them. Each row line sits on the row's last
// pixel; for example, title_h_ 20, row height 18 and rows_h_ 54 give lines at y 37, 55 and 73.
void TLiteDesigner::PaintRows() {
  TgpBaseDesigner::PaintRows();
  if (!show_lines_) return;
  const int row_height = grid_->RowHeight();
  if (HorizLines() != clNone)
    for (int y = title_h_ + row_height - 1; y < title_h_ + rows_h_; y += row_height)
      HLineThrough(*canvas_, 0, width_ - 1, y, HorizLines());
  // The horizontal lines are already drawn at this point, so only the column lines are skipped.
  if (VertLines() == clNone) return;
  TgpColumns* columns = grid_->Columns();
  for (int g = info_->FirstGroup; g <= info_->LastGroup; ++g) {
    TgpGroupInfo* group = columns->Groups(g);
    if (!group->InView) continue;
    // "last" means the grid's last group, not the last one in view. Without ShowLastLine its line
    // is painted in the background colour, hiding it while keeping its pixel.
    const bool last = g == columns->GroupCount() - 1;
    const TColor pen = last && !show_last_line_ ? info_->Background : VertLines();
    const int right = group->ScreenX + group->TotalWidth - offset_x_;
    // The column line spans only the rows band, since the titles draw their own.
    VLineThrough(*canvas_, right - 1, title_h_, title_h_ + rows_h_ - 1, pen);
  }
}

// ---- TStandardDesigner --------------------------------------------------------------------

const TTypeInfo& TStdDsgnOptionsType() {
  // The option names follow the order of TStdDsgnOption in the header.
  static const TTypeInfo option = TTypeInfo::Enumeration(
      "TStdDsgnOption", {"dg3DTitle", "dg3DFooter", "dgMarginLines", "dgBoundLines", "dgHorizLines",
                         "dgHorizBackground"});
  static const TTypeInfo t = TTypeInfo::SetOf("TStdDsgnOptions", option);
  return t;
}

const TClassInfo& TStandardDesigner::StaticClassInfo() {
  static const TClassInfo info(
      kClassOf<TStandardDesigner>, "TStandardDesigner", &TgpBaseDesigner::StaticClassInfo(),
      [](TPublisher<TStandardDesigner>& p) {
        using C = TStandardDesigner;
        // The options decide the flat footer, so it is read but not written.
        PublishDesignerSettings(p, clBlack).NotStored();
        // These three colours and the options belong to the standard designer alone.
        p.Ordinal("TitleSeparator", TypeInfoTColor(), &C::TitleSeparator, &C::SetTitleSeparator)
            .WithDefault(clBlack);
        p.Ordinal("MarginLines", TypeInfoTColor(), &C::MarginLines, &C::SetMarginLines).WithDefault(clSilver);
        p.Ordinal("BoundLines", TypeInfoTColor(), &C::BoundLines, &C::SetBoundLines).WithDefault(clBlack);
        // Last: the options decide the flat footer.
        p.Ordinal("Options", TStdDsgnOptionsType(), &C::Options, &C::SetOptions)
            .WithDefault(TStdDsgnOptions{dg3DTitle, dg3DFooter, dgMarginLines, dgBoundLines, dgHorizLines,
                                         dgHorizBackground}
                             .Bits());
      });
  return info;
}

// The member defaults hold dg3DFooter and dg3DTitle, so the footer starts raised and pressed
// titles move. UpdateMetrics comes last, after every setting it reads.
TStandardDesigner::TStandardDesigner(TComponent* owner) : TgpBaseDesigner(owner) {
  SetFlatFooter(!options_.Contains(dg3DFooter));
  SetPressedOffset(options_.Contains(dg3DTitle));
  UpdateBlitFlag();
  UpdateMetrics();
}

// The row line's pixel follows the option alone, so a clNone HorizLines keeps it unpainted.
int TStandardDesigner::HLineWidth() const { return options_.Contains(dgHorizLines) ? 1 : 0; }
void TStandardDesigner::TitlePair(int& Top, int& Bottom) const { Top = 0, Bottom = 3; }

// Each field goes through its setter, so blit flag, metrics and repaints follow. A source of
// another class passes on only the base settings.
void TStandardDesigner::CopySettings(const TgpDesigner* Source) {
  TgpBaseDesigner::CopySettings(Source);
  const auto* other = dynamic_cast<const TStandardDesigner*>(Source);
  if (other == nullptr) return;
  SetTitleSeparator(other->title_separator_);
  SetMarginLines(other->margin_lines_);
  SetBoundLines(other->bound_lines_);
  SetOptions(other->options_);
}

// The title separator is drawn only by PaintTitleFrames, so repainting the titles is enough.
void TStandardDesigner::SetTitleSeparator(TColor value) {
  if (title_separator_ == value) return;
  title_separator_ = value;
  RepaintTitles();
}

// Margin and bound colours both feed UpdateBlitFlag, so it is rerun before the repaint.
void TStandardDesigner::SetMarginLines(TColor value) {
  if (margin_lines_ == value) return;
  margin_lines_ = value;
  UpdateBlitFlag();
  RepaintAll();
}

void TStandardDesigner::SetBoundLines(TColor value) {
  if (bound_lines_ == value) return;
  bound_lines_ = value;
  UpdateBlitFlag();
  RepaintAll();
}

// The equality test looks at the value as passed, before normalising. Normalising turns
// {dg3DTitle} into {dg3DTitle, dgHorizBackground}.
void TStandardDesigner::SetOptions(TStdDsgnOptions value) {
  if (value == options_) return;
  if (!value.Contains(dgHorizLines)) value = value + TStdDsgnOptions{dgHorizBackground};
  // This is compared against the old options, because HLineWidth follows dgHorizLines and a change
  // in it needs new metrics.
  const bool lines_changed = value.Contains(dgHorizLines) != options_.Contains(dgHorizLines);
  options_ = value;
  // Quietly: the options' own repaint or relayout follows.
  const bool was_assigning = assigning_;
  assigning_ = true;
  SetFlatFooter(!value.Contains(dg3DFooter));
  assigning_ = was_assigning;
  // The pressed offset and blit flag follow the new options; then either a relayout when the row
  // line width changed, or a plain repaint.
  SetPressedOffset(value.Contains(dg3DTitle));
  UpdateBlitFlag();
  if (lines_changed)
    UpdateMetrics();
  else
    RepaintAll();
}

// Blit scrolling goes off only when bound lines are on and either no row lines are drawn or their
// colour differs from the bound lines. For example, with both options on, black bound lines and
// black HorizLines keep blitting, but red bound lines stop it.
void TStandardDesigner::UpdateBlitFlag() {
  SetScrollByBlit(!(options_.Contains(dgBoundLines) &&
                    (!options_.Contains(dgHorizLines) || bound_lines_ != HorizLines())));
}

// The title's bottom gets three horizontal rows: the outer two in HorizLines and the middle one in
// margin_lines_, whatever the options say. Only the vertical middle line below follows
// dgMarginLines.
void TStandardDesigner::PaintTitleBackground() {
  TgpBaseDesigner::PaintTitleBackground();
  HLineThrough(*canvas_, 0, width_ - 1, title_h_ - 3, HorizLines());
  HLineThrough(*canvas_, 0, width_ - 1, title_h_ - 1, HorizLines());
  HLineThrough(*canvas_, 0, width_ - 1, title_h_ - 2, margin_lines_);
  const TColor middle = options_.Contains(dgMarginLines) ? margin_lines_ : TitleColor();
  TgpColumns* columns = grid_->Columns();
  for (int g = info_->FirstGroup; g <= info_->LastGroup; ++g) {
    const TgpGroupInfo* group = columns->Groups(g);
    if (!group->InView) continue;
    // The three pixels right-3 through right-1 form the group's column line, matching VLineWidth's
    // 3.
    const int right = group->ScreenX + group->TotalWidth - offset_x_;
    VLineThrough(*canvas_, right - 1, 0, title_h_ - 2, VertLines());
    VLineThrough(*canvas_, right - 3, 0, title_h_ - 2, VertLines());
    VLineThrough(*canvas_, right - 2, 0, title_h_ - 2, middle);
  }
}

void TStandardDesigner::PaintTitleFrames(TgpGroupInfo* Group, int X, int OffsetX) {
  (void)X;
  // The separator is drawn even when dg3DTitle is off; only the frames depend on that option.
  if (title_separator_ != clNone) DrawSeparators(Group, 1, title_separator_, 0);
  if (!options_.Contains(dg3DTitle)) return;
  TgpColumns* columns = grid_->Columns();
  for (int i = Group->FirstColumn; i <= Group->LastColumn; ++i) {
    TgpColumn* column = columns->Items(i);
    if (!column->Visible()) continue;
    TRect r = Moved(column->TitleRect(false), -OffsetX, 0);
    DrawEdge(*canvas_, r, column == grid_->PressedTitle() ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
  }
}

// dgHorizBackground decides whether the row lines go under the column lines (drawn first) or over
// them (drawn last). The lambda returns at once without dgHorizLines.
void TStandardDesigner::PaintRows() {
  TgpBaseDesigner::PaintRows();
  const int row_height = grid_->RowHeight();
  auto horizontal = [&] {
    if (!options_.Contains(dgHorizLines) || HorizLines() == clNone) return;
    for (int y = title_h_ + row_height - 1; y < title_h_ + rows_h_; y += row_height)
      HLineThrough(*canvas_, 0, width_ - 1, y, HorizLines());
  };
  if (options_.Contains(dgHorizBackground)) horizontal();
  // Over the grid's last row the lines leave the row's bottom line whole.
  const int bottom = title_h_ + rows_h_ - 1 - (info_->LastRow == grid_->RowCount() - 1 ? 1 : 0);
  // Without dgMarginLines, the middle pixel takes the background colour and the column line shows
  // as two separate lines.
  const TColor middle = options_.Contains(dgMarginLines) ? margin_lines_ : info_->Background;
  TgpColumns* columns = grid_->Columns();
  for (int g = info_->FirstGroup; g <= info_->LastGroup; ++g) {
    const TgpGroupInfo* group = columns->Groups(g);
    if (!group->InView) continue;
    const int right = group->ScreenX + group->TotalWidth - offset_x_;
    VLineThrough(*canvas_, right - 1, title_h_, bottom, VertLines());
    VLineThrough(*canvas_, right - 3, title_h_, bottom, VertLines());
    VLineThrough(*canvas_, right - 2, title_h_, bottom, middle);
  }
  if (!options_.Contains(dgHorizBackground)) horizontal();
}

// Registered as the unit loads, so that a stored form names them by class.
namespace {
// The constant is not read in this file; only the registration call made by its initializer
// matters.
const bool kRsStdDesignerClassesRegistered = RegisterClasses({&TLiteDesigner::StaticClassInfo(),
    &TStandardDesigner::StaticClassInfo()});
}  // namespace
