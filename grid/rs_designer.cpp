// The designer base: the settings every designer has, the metrics the grid
// measures with, the list of grids a designer paints and the repaints a
// change of a setting asks of them.
#include <algorithm>

#include "grid/rs.h"
#include "grid/rs_str.h"
#include "toolkit/core/typinfo.h"

// ---- TgpCellMargins -----------------------------------------------------------------------

const TClassInfo& TgpCellMargins::StaticClassInfo() {
  // The class info is built once, on the first call, and publishes the four margins as integer
  // properties, each with a default of 2.
  static const TClassInfo info(kClassOf<TgpCellMargins>, "TgpCellMargins", &TPersistent::StaticClassInfo(),
                               [](TPublisher<TgpCellMargins>& p) {
                                 p.Integer("LeftMargin", &TgpCellMargins::LeftMargin, &TgpCellMargins::SetLeftMargin)
                                     .WithDefault(2);
                                 p.Integer("TopMargin", &TgpCellMargins::TopMargin, &TgpCellMargins::SetTopMargin)
                                     .WithDefault(2);
                                 p.Integer("RightMargin", &TgpCellMargins::RightMargin,
                                           &TgpCellMargins::SetRightMargin)
                                     .WithDefault(2);
                                 p.Integer("BottomMargin", &TgpCellMargins::BottomMargin,
                                           &TgpCellMargins::SetBottomMargin)
                                     .WithDefault(2);
                               });
  return info;
}

// Shared setter for the four margins. CheckNotNegative runs before the field is touched, so a
// negative value leaves the margin as it was. An equal value returns early, so OnChange fires only
// on a real change: setting 2 on a margin of 2 fires nothing, while 2 to 4 fires once.
void TgpCellMargins::Set(int& field, int value) {
  CheckNotNegative(value);
  if (field == value) return;
  field = value;
  if (OnChange) OnChange(this);
}

// Copies all four margins at once and fires OnChange a single time rather than once per margin. A
// source that is not a TgpCellMargins goes to TPersistent::Assign.
void TgpCellMargins::Assign(const TPersistent* source) {
  const auto* m = dynamic_cast<const TgpCellMargins*>(source);
  if (m == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // Equal margins fire nothing, so assigning identical margins does not remeasure the designer's
  // grids.
  if (left_ == m->left_ && top_ == m->top_ && right_ == m->right_ && bottom_ == m->bottom_) return;
  left_ = m->left_, top_ = m->top_, right_ = m->right_, bottom_ = m->bottom_;
  if (OnChange) OnChange(this);
}

// ---- TgpDesigner --------------------------------------------------------------------------

const TClassInfo& TgpDesigner::StaticClassInfo() {
  // The base designer publishes no properties of its own.
  static const TClassInfo info(kClassOf<TgpDesigner>, "TgpDesigner", &TComponent::StaticClassInfo(),
                               [](TPublisher<TgpDesigner>&) {});
  return info;
}

// TgpBaseDesigner's class info names TgpDesigner as its parent and adds no published properties.
const TClassInfo& TgpBaseDesigner::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TgpBaseDesigner>, "TgpBaseDesigner", &TgpDesigner::StaticClassInfo(),
                               [](TPublisher<TgpBaseDesigner>&) {});
  return info;
}

// A change to any of the three margin sets remeasures every registered grid. While the component
// is loading, the values arrive one at a time from the stream, so nothing is remeasured then.
TgpDesigner::TgpDesigner(TComponent* owner) : TComponent(owner) {
  auto remeasure = [this](TgpCellMargins*) {
    if (!ComponentState().Contains(csLoading)) RemeasureAll();
  };
  title_margins_.OnChange = remeasure;
  cell_margins_.OnChange = remeasure;
  footer_margins_.OnChange = remeasure;
}

// Only the pointers are dropped; the designer does not own its grids.
TgpDesigner::~TgpDesigner() { grids_.clear(); }

void TgpDesigner::BeforeDestruction() {
  // The grids fall back to the default designer as they hear of the end.
  TComponent::BeforeDestruction();
}

// The base paint only fills the clip rectangle with the background colour. A paint info without a
// canvas paints nothing, and the grid argument is not used.
void TgpDesigner::Paint(TDBGridPro* Grid, TgpPaintInfo* PaintInfo) {
  (void)Grid;
  TCanvas* canvas = PaintInfo->Canvas;
  if (canvas == nullptr) return;
  canvas->Brush().SetColor(PaintInfo->Background);
  canvas->Brush().SetStyle(bsSolid);
  canvas->FillRect(PaintInfo->ClipRect);
}

// The base designer reserves no extra space above or below titles and footers; UpdateMetrics
// stores whatever these pairs return.
void TgpDesigner::TitlePair(int& Top, int& Bottom) const { Top = 0, Bottom = 0; }
void TgpDesigner::FooterPair(int& Top, int& Bottom) const { Top = 0, Bottom = 0; }

// Every setting goes through its own setter, so each one reacts as it would to a user change. A
// null source font drops this designer's font instead of sharing a pointer. The margins are copied
// with Assign.
void TgpDesigner::CopySettings(const TgpDesigner* Source) {
  SetTitleColor(Source->title_color_);
  SetFooterColor(Source->footer_color_);
  SetFixedColor(Source->fixed_color_);
  SetFocusRectKind(Source->focus_rect_kind_);
  SetTitleFont(Source->title_font_.get());
  SetCellFont(Source->cell_font_.get());
  SetFooterFont(Source->footer_font_.get());
  title_margins_.Assign(&Source->title_margins_);
  cell_margins_.Assign(&Source->cell_margins_);
  footer_margins_.Assign(&Source->footer_margins_);
  SetSelectedCell(Source->selected_cell_);
  SetSelectedRow(Source->selected_row_);
  SetSelectedCellText(Source->selected_cell_text_);
  SetSelectedRowText(Source->selected_row_text_);
  SetHiddenSelection(Source->hidden_selection_);
  SetSelectedCellFill(Source->selected_cell_fill_);
  SetSelectedRowFill(Source->selected_row_fill_);
  SetUltraSoftSelectedCell(Source->ultra_soft_cell_);
  SetUltraSoftSelectedRow(Source->ultra_soft_row_);
  SetVertLines(Source->vert_lines_);
  SetHorizLines(Source->horiz_lines_);
  SetCellSeparator(Source->cell_separator_);
  SetRowSeparator(Source->row_separator_);
  SetFooterSurfaceColor(Source->footer_surface_color_);
  SetFooterLines(Source->footer_lines_);
  SetFlatFooter(Source->flat_footer_);
}

// Only a designer of exactly the same class copies settings; any other source, even a subclass,
// goes to TComponent::Assign. assigning_ silences the per-setting repaints. The scope guard clears
// it and relayouts once, also when a setter throws.
void TgpDesigner::Assign(const TPersistent* Source) {
  const auto* other = dynamic_cast<const TgpDesigner*>(Source);
  if (other == nullptr || other->ClassInfo() != ClassInfo()) {
    TComponent::Assign(Source);
    return;
  }
  assigning_ = true;
  TScopeExit assigned([this] {
    assigning_ = false;
    RelayoutAll();
  });
  CopySettings(other);
}

// Caches the line widths and the title and footer pairs, then relayouts the grids, because these
// measures shape their layout. It runs when horizontal lines switch between clNone and a colour.
void TgpDesigner::UpdateMetrics() {
  vline_ = VLineWidth();
  hline_ = HLineWidth();
  TitlePair(title_top_, title_bottom_);
  FooterPair(footer_top_, footer_bottom_);
  RelayoutAll();
}

// Null grids and calls during destruction are ignored, and a grid already listed is not added
// again. FreeNotification makes the grid's removal reach ReceiveComponentNotice.
void TgpDesigner::RegisterGrid(TDBGridPro* Grid) {
  if (Grid == nullptr || ComponentState().Contains(csDestroying)) return;
  if (std::find(grids_.begin(), grids_.end(), Grid) == grids_.end()) {
    grids_.push_back(Grid);
    FreeNotification(Grid);
  }
}

// While the designer is being destroyed, the list is left untouched.
void TgpDesigner::UnregisterGrid(TDBGridPro* Grid) {
  if (ComponentState().Contains(csDestroying)) return;
  grids_.erase(std::remove(grids_.begin(), grids_.end(), Grid), grids_.end());
}

// On opRemove, every grid whose component is the one going is dropped, so no later repaint loop
// reaches a freed grid.
void TgpDesigner::ReceiveComponentNotice(TComponent* component, TOperation operation) {
  if (operation == opRemove)
    grids_.erase(std::remove_if(grids_.begin(), grids_.end(),
                                [component](TDBGridPro* g) { return static_cast<TComponent*>(g) == component; }),
                 grids_.end());
  TComponent::ReceiveComponentNotice(component, operation);
}

// True while Assign copies settings or while the component loads. Every repaint, relayout and
// remeasure below then does nothing.
bool TgpDesigner::Quiet() const { return assigning_ || ComponentState().Contains(csLoading); }

// Invalidates each grid's titles, then calls Update so the paint happens at once instead of
// waiting.
void TgpDesigner::RepaintTitles() {
  if (Quiet()) return;
  for (TDBGridPro* g : grids_) {
    g->InvalidateTitles();
    g->Update();
  }
}

void TgpDesigner::RepaintFooters() {
  if (Quiet()) return;
  for (TDBGridPro* g : grids_) {
    g->InvalidateFooters();
    g->Update();
  }
}

// Only each grid's current row is repainted, since the settings that call this concern selection
// and focus.
void TgpDesigner::RepaintCurrentRows() {
  if (Quiet()) return;
  for (TDBGridPro* g : grids_) {
    g->InvalidateRow(g->CurrentRow());
    g->Update();
  }
}

// Invalidates without Update, so the grids paint later, in the normal course.
void TgpDesigner::RepaintAll() {
  if (Quiet()) return;
  for (TDBGridPro* g : grids_) g->InvalidateAll();
}

void TgpDesigner::RelayoutAll() {
  if (Quiet()) return;
  for (TDBGridPro* g : grids_) g->LayoutChanged();
}

// Fonts and margins change sizes, so each grid recalculates its metrics before the full repaint.
void TgpDesigner::RemeasureAll() {
  if (Quiet()) return;
  for (TDBGridPro* g : grids_) {
    g->RecalcMetrics();
    g->InvalidateAll();
  }
}

// ---- Settings -----------------------------------------------------------------------------

void TgpDesigner::SetColorSetting(TColor& field, TColor value, void (TgpDesigner::*react)()) {
  // An equal value returns before the reaction, so setting the same colour again never repaints.
  if (field == value) return;
  field = value;
  (this->*react)();
}

// Same rule as the colour setter: the reaction runs only when the flag actually changes.
void TgpDesigner::SetBoolSetting(bool& field, bool value, void (TgpDesigner::*react)()) {
  if (field == value) return;
  field = value;
  (this->*react)();
}

void TgpDesigner::SetTitleColor(TColor value) { SetColorSetting(title_color_, value, &TgpDesigner::RepaintTitles); }
void TgpDesigner::SetFooterColor(TColor value) {
  SetColorSetting(footer_color_, value, &TgpDesigner::RepaintFooters);
}
void TgpDesigner::SetFixedColor(TColor value) { SetColorSetting(fixed_color_, value, &TgpDesigner::RepaintAll); }

void TgpDesigner::SetFocusRectKind(TgpFocusRectKind value) {
  if (focus_rect_kind_ == value) return;
  focus_rect_kind_ = value;
  RepaintCurrentRows();
}

// Any change to any of the three fonts remeasures every grid.
void TgpDesigner::FontChanged() { RemeasureAll(); }

namespace {

// Creates the font on first access and hooks its OnChange to changed. The designer keeps
// ownership, and later calls return the same font.
TChildFont* MakeFont(std::unique_ptr<TChildFont>& font, TgpDesigner* designer, void (*changed)(TgpDesigner*)) {
  if (!font) {
    font = std::make_unique<TChildFont>();
    font->OnChange = [designer, changed](TChildFont*) { changed(designer); };
  }
  return font.get();
}

}  // namespace

// Reading a font property creates the font when it is missing, so the getter never returns null.
TChildFont* TgpDesigner::TitleFont() {
  return MakeFont(title_font_, this, [](TgpDesigner* d) { d->FontChanged(); });
}
TChildFont* TgpDesigner::CellFont() {
  return MakeFont(cell_font_, this, [](TgpDesigner* d) { d->FontChanged(); });
}
TChildFont* TgpDesigner::FooterFont() {
  return MakeFont(footer_font_, this, [](TgpDesigner* d) { d->FontChanged(); });
}

// A non-null value is copied into this designer's own font, which is created if needed. A null
// value drops an existing font and remeasures directly, since no font is left to report the
// change. Null with no font does nothing.
void TgpDesigner::SetFont(std::unique_ptr<TChildFont>& font, TChildFont* (TgpDesigner::*make)(),
                          const TChildFont* value) {
  if (value != nullptr) {
    (this->*make)()->Assign(value);
  } else if (font) {
    font.reset();
    FontChanged();
  }
}

void TgpDesigner::SetTitleFont(const TChildFont* value) { SetFont(title_font_, &TgpDesigner::TitleFont, value); }
void TgpDesigner::SetCellFont(const TChildFont* value) { SetFont(cell_font_, &TgpDesigner::CellFont, value); }
void TgpDesigner::SetFooterFont(const TChildFont* value) { SetFont(footer_font_, &TgpDesigner::FooterFont, value); }

void TgpDesigner::SetSelectedCell(TColor value) {
  SetColorSetting(selected_cell_, value, &TgpDesigner::RepaintCurrentRows);
}
void TgpDesigner::SetSelectedRow(TColor value) {
  SetColorSetting(selected_row_, value, &TgpDesigner::RepaintCurrentRows);
}
// This colour affects the titles as well as the current rows, so both are repainted.
void TgpDesigner::SetSelectedCellText(TColor value) {
  if (selected_cell_text_ == value) return;
  selected_cell_text_ = value;
  RepaintTitles();
  RepaintCurrentRows();
}
void TgpDesigner::SetSelectedRowText(TColor value) {
  SetColorSetting(selected_row_text_, value, &TgpDesigner::RepaintAll);
}
void TgpDesigner::SetHiddenSelection(TColor value) {
  SetColorSetting(hidden_selection_, value, &TgpDesigner::RepaintCurrentRows);
}
void TgpDesigner::SetSelectedCellFill(bool value) {
  SetBoolSetting(selected_cell_fill_, value, &TgpDesigner::RepaintCurrentRows);
}
void TgpDesigner::SetSelectedRowFill(bool value) {
  SetBoolSetting(selected_row_fill_, value, &TgpDesigner::RepaintCurrentRows);
}
void TgpDesigner::SetUltraSoftSelectedCell(bool value) {
  SetBoolSetting(ultra_soft_cell_, value, &TgpDesigner::RepaintAll);
}
void TgpDesigner::SetUltraSoftSelectedRow(bool value) {
  SetBoolSetting(ultra_soft_row_, value, &TgpDesigner::RepaintAll);
}
void TgpDesigner::SetVertLines(TColor value) { SetColorSetting(vert_lines_, value, &TgpDesigner::RepaintAll); }

// A switch between clNone and a colour goes through UpdateMetrics, which reads the line widths
// again; a colour-to-colour change only repaints. For example, clNone to clSilver updates the
// metrics, while clSilver to clGray repaints.
void TgpDesigner::SetHorizLines(TColor value) {
  if (horiz_lines_ == value) return;
  const bool kind_changed = (horiz_lines_ == clNone) != (value == clNone);
  horiz_lines_ = value;
  if (kind_changed)
    UpdateMetrics();
  else
    RepaintAll();
}

void TgpDesigner::SetCellSeparator(TColor value) {
  SetColorSetting(cell_separator_, value, &TgpDesigner::RepaintAll);
}
void TgpDesigner::SetRowSeparator(TColor value) { SetColorSetting(row_separator_, value, &TgpDesigner::RepaintAll); }
void TgpDesigner::SetFooterSurfaceColor(TColor value) {
  SetColorSetting(footer_surface_color_, value, &TgpDesigner::RepaintFooters);
}
void TgpDesigner::SetFooterLines(TColor value) {
  SetColorSetting(footer_lines_, value, &TgpDesigner::RepaintFooters);
}
void TgpDesigner::SetFlatFooter(bool value) { SetBoolSetting(flat_footer_, value, &TgpDesigner::RepaintFooters); }

// ---- TgpBaseDesigner ----------------------------------------------------------------------

void TgpBaseDesigner::FooterPair(int& Top, int& Bottom) const { Top = 4, Bottom = 3; }

// ---- Paint information --------------------------------------------------------------------

void TgpPaintInfo::Resize(int n) {
  // A negative count becomes 0. Surplus rows are erased from the front, and the loop below
  // renumbers every row that remains.
  n = std::max(0, n);
  while (static_cast<int>(rows_.size()) > n) rows_.erase(rows_.begin());
  while (static_cast<int>(rows_.size()) < n) rows_.push_back(std::make_unique<TgpRowAttrs>());
  // Each column's cell-attribute list is sized to the grid's RowCount, not to n. A grid without
  // columns sets no cell attributes.
  TgpColumns* columns = grid_->Columns();
  const int column_count = columns != nullptr ? columns->Count() : 0;
  for (int c = 0; c < column_count; ++c) columns->Items(c)->CellAttrs().Resize(grid_->RowCount());
  for (int r = 0; r < n; ++r) {
    TgpRowAttrs* row = rows_[static_cast<size_t>(r)].get();
    row->Row = r;
    row->DataSet = grid_->DataSet();
    for (int c = 0; c < column_count; ++c) {
      TgpCellAttrsList& cells = columns->Items(c)->CellAttrs();
      // Row r takes column c's attributes at index r, or null when that column has fewer entries.
      row->SetCellAttrs(c, r < cells.Count() ? cells.Items(r) : nullptr);
    }
    // The attributes of columns removed since went with them.
    for (int c = column_count; row->CellAttrs(c) != nullptr; ++c) row->SetCellAttrs(c, nullptr);
  }
}

// An index outside the rows returns null instead of failing.
TgpRowAttrs* TgpPaintInfo::Rows(int i) const {
  if (i < 0 || i >= static_cast<int>(rows_.size())) return nullptr;
  return rows_[static_cast<size_t>(i)].get();
}
