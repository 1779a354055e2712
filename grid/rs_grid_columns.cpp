// The grid and its columns: relayout, metrics from the columns' fonts and
// visions, the current column, repaints of column strips, and the row
// attributes the designers paint from.
#include <algorithm>

#include "grid/rs.h"
#include "grid/rs_mapper.h"
#include "grid/rs_std.h"
#include "grid/rs_str.h"
#include "toolkit/core/typinfo.h"
#include "toolkit/ui/comctrls.h"
#include "toolkit/ui/menus.h"
#include "toolkit/ui/publish.h"

namespace {

// Built once, on the first call, as a function-local static, so each later call returns the same
// type object and callers may keep a reference to it.
const TTypeInfo& CursorTypeType() {
  static const TTypeInfo t =
      TTypeInfo::Enumeration("TgpCursorType", {"gctSensitive", "gctInsensitiveBmrk", "gctInsensitiveID"});
  return t;
}

// The enumeration is a static of its own, constructed before the set type that is made from it, so
// the set refers to an object that lives as long as the program.
const TTypeInfo& GridVisualOptionsType() {
  static const TTypeInfo option = TTypeInfo::Enumeration("TgpGridVisualOption", {"gvoNoEndEllipsis"});
  static const TTypeInfo t = TTypeInfo::SetOf("TgpGridVisualOptions", option);
  return t;
}

const TTypeInfo& GridBehaviorOptionsType() {
  static const TTypeInfo option = TTypeInfo::Enumeration(
      "TgpGridBehaviorOption",
      {"gboNoColumnSizing", "gboNoGroupSizing", "gboFullHeightSizing", "gboSmartSizing", "gboNoColumnMoving",
       "gboNoColumnGrouping", "gboNoTitleStates", "gboNoMultiTitleStates", "gboNoFooterStates",
       "gboNoIncomingDragTrack", "gboNoInsideDragTrack"});
  static const TTypeInfo t = TTypeInfo::SetOf("TgpGridBehaviorOptions", option);
  return t;
}

const TTypeInfo& GridEditOptionsType() {
  static const TTypeInfo option = TTypeInfo::Enumeration(
      "TgpGridEditOption", {"geoNoInserts", "geoNoAppends", "geoNoQuickEditByTabKey", "geoNoQuickEditByClick",
                            "geoNoEditActionOnExit", "geoCancelFieldOnExit", "geoCancelRecordOnExit",
                            "geoAlwaysShowEditor"});
  static const TTypeInfo t = TTypeInfo::SetOf("TgpGridEditOptions", option);
  return t;
}

const TTypeInfo& PickupOptionsType() {
  static const TTypeInfo option = TTypeInfo::Enumeration(
      "TgpPickupOption", {"gpoReturnKey", "gpoDblClick", "gpoClick", "gpoMouseTrack", "gpoCaptureRecord"});
  static const TTypeInfo t = TTypeInfo::SetOf("TgpPickupOptions", option);
  return t;
}

}  // namespace

// Builds the grid's published properties and events once, in a function-local static, with a
// getter and setter for each property and the default stated beside it; the TComponent class info
// is named as its parent.
const TClassInfo& TDBGridPro::StaticClassInfo() {
  using G = TDBGridPro;
  static const TClassInfo info(kClassOf<G>, "TDBGridPro", &TComponent::StaticClassInfo(), [](TPublisher<G>& p) {
    // The control's own, with the grid's window colour and tab stop.
    PublishControlProperties(p, "Align Anchors BiDiMode");
    PublishControlProperty(p, "Color").WithDefault(clWindow);
    PublishControlProperties(p, "Constraints DragCursor DragKind Enabled Font Hint ParentBiDiMode ParentColor "
                                "ParentFont ParentShowHint ShowHint TabOrder");
    PublishControlProperty(p, "TabStop").WithDefault(1);
    PublishControlProperty(p, "Visible");
    // Border style and scroll bars are published as ordinals over their enumeration types: bs3D
    // and ssBoth are the stated defaults.
    p.Ordinal("BorderStyle", TvpBorderStyleType(), &G::BorderStyle, &G::SetBorderStyle).WithDefault(bs3D);
    p.Ordinal("ScrollBars", TScrollStyleType(), &G::ScrollBars, &G::SetScrollBars).WithDefault(ssBoth);
    PublishControlProperties(p, "DragMode PopupMenu");
    // Image lists are referenced, not owned: written by name.
    p.Object(
        "TitleImages", TComponent::StaticClassInfo(), [](const G& g) -> TPersistent* { return g.TitleImages(); },
        [](G& g, TPersistent* v) { g.SetTitleImages(dynamic_cast<TImageList*>(v)); });
    p.Object("DataSource", TDataSource::StaticClassInfo(), &G::DataSource, &G::SetDataSource);
    p.Object("ParamsAutoSearch", TgpAutoSearchParams::StaticClassInfo(), &G::ParamsAutoSearch,
             &G::SetParamsAutoSearch);
    p.Object("ParamsDB", TgpDBParams::StaticClassInfo(), &G::ParamsDB, &G::SetParamsDB);
    p.Object("ParamsDelete", TgpDeleteParams::StaticClassInfo(), &G::ParamsDelete, &G::SetParamsDelete);
    p.Boolean("AutoColumnFit", &G::AutoColumnFit, &G::SetAutoColumnFit).WithDefault(0);
    p.Integer("TitleLines", &G::TitleLines, &G::SetTitleLines).WithDefault(1);
    p.Integer("RowLines", &G::RowLines, &G::SetRowLines).WithDefault(1);
    p.Integer("FootLines", &G::FootLines, &G::SetFootLines).WithDefault(1);
    p.String("UniqueFields", &G::UniqueFields, &G::SetUniqueFields);
    p.String("BookmarkFields", &G::BookmarkFields, &G::SetBookmarkFields);
    p.Boolean("ShowTitles", &G::ShowTitles, &G::SetShowTitles).WithDefault(1);
    p.Boolean("ShowFooters", &G::ShowFooters, &G::SetShowFooters).WithDefault(0);
    p.Boolean("ShowEmptyRow", &G::ShowEmptyRow, &G::SetShowEmptyRow).WithDefault(1);
    p.Boolean("RowSelect", &G::RowSelect, &G::SetRowSelect).WithDefault(0);
    p.Boolean("MultiSelect", &G::MultiSelect, &G::SetMultiSelect).WithDefault(0);
    p.Boolean("HideSelection", &G::HideSelection, &G::SetHideSelection).WithDefault(1);
    p.Ordinal("VertAlignment", TLayoutType(), &G::VertAlignment, &G::SetVertAlignment).WithDefault(tlCenter);
    p.Ordinal("OptionsVisual", GridVisualOptionsType(), &G::OptionsVisual, &G::SetOptionsVisual).WithDefault(0);
    p.Ordinal("OptionsBehavior", GridBehaviorOptionsType(), &G::OptionsBehavior, &G::SetOptionsBehavior)
        .WithDefault(0);
    p.Ordinal("OptionsEdit", GridEditOptionsType(), &G::OptionsEdit, &G::SetOptionsEdit).WithDefault(0);
    // The pickup default is a set of two flags, stated as its bit mask, because the set is
    // published as an ordinal.
    p.Ordinal("OptionsPickup", PickupOptionsType(), &G::OptionsPickup, &G::SetOptionsPickup)
        .WithDefault(TgpPickupOptions{gpoReturnKey, gpoDblClick}.Bits());
    p.Boolean("ReadOnly", &G::ReadOnly, &G::SetReadOnly).WithDefault(0);
    p.Boolean("WantTabs", &G::WantTabs, &G::SetWantTabs).WithDefault(1);
    p.Boolean("WantReturns", &G::WantReturns, &G::SetWantReturns).WithDefault(1);
    // The -1 default is the value PrepareRowAttrs reads as no striping, so rows get no strip
    // number.
    p.Integer("StripStep", &G::StripStep, &G::SetStripStep).WithDefault(-1);
    p.Ordinal("CursorType", CursorTypeType(), &G::CursorType, &G::SetCursorType).WithDefault(gctSensitive);
    p.Object("Designer", TgpDesigner::StaticClassInfo(), &G::Designer, &G::SetDesigner);
    p.String("Attrs", &G::Attrs, &G::SetAttrs);
    // As with the title images, an object of another class reaches SetMapper as nullptr.
    p.Object("Mapper", TvpCustomFieldMapper::StaticClassInfo(), &G::Mapper,
             [](G& g, TPersistent* v) { g.SetMapper(dynamic_cast<TvpCustomFieldMapper*>(v)); });
    p.Object("Columns", TgpColumns::StaticClassInfo(), &G::Columns, &G::SetColumns);
    // Each call binds one or more events that share one event type, given as name and member
    // pairs.
    PublishBoundEvents(p, "TgpActionEvent", "OnAction", &G::OnAction);
    PublishBoundEvents(p, "TgpColumnChangeEvent", "OnColEnter", &G::OnColEnter, "OnColExit", &G::OnColExit,
                       "OnColExiting", &G::OnColExiting);
    PublishBoundEvents(p, "TNotifyEvent", "OnSelectionChange", &G::OnSelectionChange);
    PublishBoundEvents(p, "TgpColumnMovedEvent", "OnColMoved", &G::OnColMoved);
    PublishBoundEvents(p, "TgpClickEvent", "OnClick", &G::OnClick);
    PublishBoundEvents(p, "TNotifyEvent", "OnPickup", &G::OnPickup, "OnInitEdit", &G::OnInitEdit, "OnMouseEnter",
                       &G::OnMouseEnter, "OnMouseLeave", &G::OnMouseLeave);
    PublishBoundEvents(p, "TgpBeforeInsertEvent", "BeforeInsert", &G::BeforeInsert);
    PublishBoundEvents(p, "TNotifyEvent", "AfterInsert", &G::AfterInsert, "AfterDelete", &G::AfterDelete);
    PublishBoundEvents(p, "TgpBeforeFieldEditEvent", "BeforeFieldEdit", &G::BeforeFieldEdit);
    PublishBoundEvents(p, "TgpEditKeyPressEvent", "OnEditKeyPress", &G::OnEditKeyPress);
    PublishBoundEvents(p, "TgpAfterFieldPostEvent", "AfterFieldPost", &G::AfterFieldPost);
    PublishBoundEvents(p, "TgpColumnNotifyEvent", "OnTitleStateChange", &G::OnTitleStateChange,
                       "OnFooterStateChange", &G::OnFooterStateChange);
    PublishBoundEvents(p, "TgpDrawCellEvent", "OnDrawCell", &G::OnDrawCell);
    PublishBoundEvents(p, "TgpGetRowAttrsEvent", "OnGetRowAttrs", &G::OnGetRowAttrs);
    PublishBoundEvents(p, "TgpCustomizerActionEvent", "OnCustomizerAction", &G::OnCustomizerAction);
    PublishBoundEvents(p, "TgpContextMenuEvent", "OnFooterMenuPopup", &G::OnFooterMenuPopup);
    PublishBoundEvents(p, "TNotifyEvent", "OnDblClick", &G::OnDblClick, "OnEnter", &G::OnEnter, "OnExit", &G::OnExit);
    PublishBoundEvents(p, "TKeyEvent", "OnKeyDown", &G::OnKeyDown, "OnKeyUp", &G::OnKeyUp);
    PublishBoundEvents(p, "TKeyPressEvent", "OnKeyPress", &G::OnKeyPress);
    PublishDragEvents(p);
  });
  return info;
}

// ---- Owned columns ------------------------------------------------------------------------

void TDBGridPro::CreateColumns() { columns_ = std::make_unique<TgpColumns>(&columns_side_); }

// The current column pointer is cleared first, so no pointer into the destroyed columns stays
// behind.
void TDBGridPro::DestroyColumns() {
  current_column_ = nullptr;
  columns_.reset();
}

// Guarded because columns_ is null before CreateColumns and after DestroyColumns.
void TDBGridPro::ColumnsComponentRemoved(TComponent* component) {
  if (columns_) columns_->ComponentRemoved(component);
}

// Unlike the removal hook, these forwarders assume the columns exist.
void TDBGridPro::ColumnsAutoFitChanged() { columns_->SetAutoColumnFit(auto_column_fit_); }
void TDBGridPro::ColumnsRefit() { columns_->Refit(); }

// The widths are recomputed before the scroll window is updated, so the scroll window works from
// the new widths.
void TDBGridPro::ColumnsRecomputeWidths() {
  columns_->RecomputeWidths();
  columns_->UpdateScrollWindow(false, true);
}

void TDBGridPro::ColumnsSetAvailableWidth(int width) { columns_->SetAvailableWidth(width); }

// Does nothing before the columns are created; otherwise every column rebinds, in index order.
void TDBGridPro::RebindColumns() {
  if (!columns_) return;
  for (int i = 0; i < columns_->Count(); ++i) columns_->Items(i)->Rebind();
}

// A grid without a columns object reports no groups instead of failing.
bool TDBGridPro::HasGroups() const { return columns_ != nullptr && columns_->HasGroups(); }

// Returns nullptr when there are no columns or the index is outside 0..Count-1, so callers can
// pass any index.
TgpGroupInfo* TDBGridPro::GroupOf(int column_index) const {
  if (!columns_ || column_index < 0 || column_index >= columns_->Count()) return nullptr;
  return columns_->Items(column_index)->Group();
}

// The given columns are copied into the grid's own collection through Assign; the grid keeps its
// object.
void TDBGridPro::SetColumns(const TgpColumns* value) { columns_->Assign(value); }

// The columns reapply the attributes first, and the mapper, when there is one, is applied after
// them.
void TDBGridPro::SetAttrs(const AnsiString& value) {
  attrs_ = value;
  columns_->ApplyAttrs();
  if (mapper_ != nullptr) ApplyMapper();
}

// An unchanged value returns early, so setting the same alignment walks no columns and repaints
// nothing.
void TDBGridPro::SetVertAlignment(TLayout value) {
  if (value == vert_alignment_) return;
  vert_alignment_ = value;
  // Columns without a layout of their own follow the grid's.
  for (int i = 0; i < columns_->Count(); ++i) columns_->Items(i)->UpdateCaptionAlignment();
  InvalidateRows();
}

// The pointers are all taken before any SetSortOrder call, so the renumbering walks a fixed list;
// e.g. three sorted columns holding orders 2, 5 and 9 become 0, 1 and 2 and sort_counter_ becomes
// 2, while with none sorted the counter becomes -1.
void TDBGridPro::RenumberSortOrders() {
  const int n = columns_->SortedCount();
  std::vector<TgpColumn*> sorted;
  for (int i = 0; i < n; ++i) sorted.push_back(columns_->SortedColumns(i));
  for (int i = 0; i < n; ++i) sorted[static_cast<size_t>(i)]->SetSortOrder(i);
  sort_counter_ = n - 1;
}

// ---- The grid's side of its columns -------------------------------------------------------

TgpColumnMetrics TDBGridPro::ColumnsSide::HostMetrics() const {
  // Without an effective designer the line widths and the title and footer edges keep the values
  // TgpColumnMetrics starts with; the bands, row height and row space always come from the grid.
  TgpColumnMetrics m;
  if (const TgpDesigner* d = grid_.effective_designer_) {
    m.VLineWidth = d->VertLineWidth();
    m.HLineWidth = d->HorzLineWidth();
    m.TitleTop = d->TitleTop();
    m.TitleBottom = d->TitleBottom();
    m.FooterTop = d->FooterTop();
    m.FooterBottom = d->FooterBottom();
  }
  m.TitleBand = grid_.title_band_;
  m.FooterBand = grid_.footers_.Band();
  m.RowHeight = grid_.row_height_;
  m.DataBottom = grid_.rows_.DataBottom();
  m.FreeSpace = grid_.rows_.FreeSpace();
  return m;
}

// Measured in the grid's font, with the designer's title font passed along when a designer exists
// and has one.
int TDBGridPro::ColumnsSide::TitleTextHeight() {
  TgpDesigner* designer = grid_.effective_designer_;
  return grid_.TextHeight(&grid_.Font(), designer ? designer->TitleFontIfAny() : nullptr);
}

// With no title image list, titles need no image height.
int TDBGridPro::ColumnsSide::TitleImageHeight() const {
  return grid_.title_images_ != nullptr ? grid_.title_images_->Height() : 0;
}

// The action starts as feaNone and is not read again after DoAfterFieldPost, so a handler's change
// to it has no effect here.
void TDBGridPro::ColumnsSide::ColumnValuePosted(TgpColumn* Column) {
  TgpFieldEditAction action = feaNone;
  grid_.DoAfterFieldPost(Column, 0, action);
}

// ---- Layout -------------------------------------------------------------------------------

void TDBGridPro::LayoutChanged() {
  // Nothing is relaid while the grid loads or the columns are in an update; groups come first,
  // because the widths, the selectable list and the current index below all read them.
  if (!columns_ || Loading() || columns_->Updating()) return;
  columns_->RecomputeGroups();
  columns_->RecomputeWidths();
  columns_->RebuildSelectable();
  // The current column keeps its object across moves; its index follows.
  current_column_index_ = current_column_ != nullptr ? columns_->IndexOf(current_column_) : -1;
  int index = current_column_index_;
  // If the current column is gone (index -1), past the end, or no longer selectable, e.g. just
  // hidden, the nearest selectable column takes its place.
  if (index < 0 || index >= columns_->Count() || !columns_->Items(index)->IsSelectable())
    index = columns_->NearestSelectable();
  // The previous index returned by ExchangeColumnIndex is not needed here; no column events fire
  // for this change.
  ExchangeColumnIndex(index);
  columns_->Refit();
  RecalcMetrics();
  // A column added or removed changes the cells each row paints.
  paint_info_->Resize(rows_.Count());
  InvalidateAll();
  // The editor is placed again last, after metrics and repaint, so it follows the new cell bounds.
  ReshowEditor();
}

// Returns false with nothing changed when there are no columns, they are updating, or no designer
// is set; otherwise it works out the title, row and footer heights, sets them, and returns whether
// any of them changed.
bool TDBGridPro::RecalcMetrics() {
  if (!columns_ || columns_->Updating() || effective_designer_ == nullptr) return false;
  TgpDesigner& d = *effective_designer_;
  const int f = TextHeight(&Font(), d.FooterFontIfAny());
  const TgpCellMargins& tm = d.TitleMarginsRef();
  const TgpCellMargins& cm = d.CellMarginsRef();
  const TgpCellMargins& fm = d.FooterMarginsRef();
  // Each band starts at 1, so a grid with no visible columns still gets heights of at least one
  // pixel.
  int t = 1, r = 1, ft = 1;
  // A group stacks LineCount lines, each as tall as the tallest visible column in the group needs.
  for (int g = 0; g < columns_->GroupCount(); ++g) {
    const TgpGroupInfo* group = columns_->Groups(g);
    int title_h = 0, cell_h = 0;
    for (int i = group->FirstColumn; i <= group->LastColumn; ++i) {
      TgpColumn* column = columns_->Items(i);
      if (!column->Visible()) continue;
      title_h = std::max(title_h, column->TitleHeightNeeded(title_lines_, tm.TopMargin() + tm.BottomMargin()));
      // Each column's cell font is layered on a copy of the grid's font: the designer's cell font
      // first, then the column's own font over it.
      TFont cell_font;
      cell_font.Assign(Font());
      if (const TChildFont* cf = d.CellFontIfAny()) cf->ApplyTo(cell_font);
      if (const TChildFont* own = column->FontIfAny()) own->ApplyTo(cell_font);
      cell_h = std::max(cell_h, column->EffectiveVision()->GetRowHeight(*column->FieldList(), cell_font, row_lines_,
                                                                       cm.TopMargin() + cm.BottomMargin()));
    }
    const int l = group->LineCount;
    // Lines of a group are separated by one pixel: two title lines of 16 give 2*16+1 = 33.
    t = std::max(t, l * title_h + l - 1);
    r = std::max(r, cell_h * l + l - 1);
    // A footer line is the footer text height times the footer line count, plus the footer
    // margins.
    ft = std::max(ft, (f * footers_.Lines() + fm.TopMargin() + fm.BottomMargin()) * l + l - 1);
  }
  const int title_height = d.TitleTop() + t + d.TitleBottom();
  // The row height includes the horizontal grid line beneath the row.
  const int row_height = r + d.HorzLineWidth();
  const int footer_height = ft + d.FooterTop() + d.FooterBottom();
  // The comparison is made before the new heights are stored, so changed reports a real
  // difference.
  const bool changed =
      title_height != title_height_ || row_height != row_height_ || footer_height != footers_.Height();
  title_height_ = title_height;
  row_height_ = row_height;
  footers_.SetHeight(footer_height);
  for (int g = 0; g < columns_->GroupCount(); ++g) {
    const TgpGroupInfo* group = columns_->Groups(g);
    // LineCount is clamped to 1 here, where it divides.
    const int l = std::max(1, group->LineCount);
    // Inverts the stacking above: with l = 2 and 33 pixels between the title edges, (33 - 2 + 1) /
    // 2 = 16 per line; with l = 1 the line gets the whole inner height.
    const int title_line = (title_height_ - l - d.TitleTop() - d.TitleBottom() + 1) / l;
    const int cell_line = (row_height_ - l - d.HorzLineWidth() + 1) / l;
    const int footer_line = (footers_.Height() - l - d.FooterTop() - d.FooterBottom() + 1) / l;
    for (int i = group->FirstColumn; i <= group->LastColumn; ++i)
      columns_->Items(i)->SetLineHeights(title_line, cell_line, footer_line);
  }
  // Rows are laid out again only when a height changed.
  if (changed) UpdateRowWindow();
  return changed;
}

// One scroll position per group from FirstScrollGroup on, with the position counted from there:
// FirstScrollGroup 2 and FirstVisibleGroup 4 give nPos 2; without horizontal scroll bars the range
// collapses to 1..1 with page 0.
void TDBGridPro::UpdateHScrollBar(bool Force) {
  if (!HasWindow() || !columns_) return;
  TScrollInfo old;
  old.fMask = SIF_ALL;
  GetScrollInfo(SB_HORZ, old);
  TScrollInfo info;
  info.fMask = SIF_ALL;
  if (scroll_bars_ == ssHorizontal || scroll_bars_ == ssBoth) {
    info.nMin = 0, info.nPage = 1;
    info.nMax = columns_->ScrollPositions() - 1;
    info.nPos = columns_->FirstVisibleGroup() - columns_->FirstScrollGroup();
  } else {
    info.nMin = 1, info.nMax = 1, info.nPage = 0, info.nPos = 1;
  }
  // The scroll bar is set only when forced or when any of the four values differ from what the bar
  // holds.
  if (!Force && info.nMin == old.nMin && info.nMax == old.nMax && info.nPage == old.nPage && info.nPos == old.nPos)
    return;
  SetScrollInfo(SB_HORZ, info, PaintEnabled());
}

// Moves the first visible group by one for both line and page steps; a thumb drop moves by its
// distance from the bar's position, so current position 2 dropped at 5 moves three groups on.
// Codes not listed, such as thumb tracking, are ignored.
void TDBGridPro::WMHScroll(int code, int pos) {
  if (!columns_ || !columns_->HasScroll()) return;
  // Any open edit is posted before the columns move.
  EndEdit(feaPost, true);
  const int first = columns_->FirstVisibleGroup();
  int target = first;
  switch (code) {
    case SB_LINELEFT:
    case SB_PAGELEFT: target = first - 1; break;
    case SB_LINERIGHT:
    case SB_PAGERIGHT: target = first + 1; break;
    case SB_THUMBPOSITION: target = first + (pos - GetScrollPos(SB_HORZ)); break;
    case SB_LEFT: target = columns_->FirstScrollGroup(); break;
    case SB_RIGHT: target = columns_->FirstScrollGroup() + columns_->ScrollPositions() - 1; break;
    default: return;
  }
  // A step that lands on the same group repaints nothing.
  if (target == first) return;
  columns_->SetFirstVisibleGroup(target);
  columns_->UpdateScrollWindow(false, false);
  InvalidateAll();
}

// Band 1 is the title strip, 2 a single data row, 3 the footer strip, and any other value the full
// client height; with title_band_ 20 and row_height_ 18, row 2 spans 56 to 74.
TRect TDBGridPro::GroupRect(const TgpGroupInfo* Group, int Band, int Row) const {
  const int left = Group->ScreenX;
  const int right = left + Group->TotalWidth;
  const int height = ClientHeight();
  switch (Band) {
    case 1: return Rect(left, 0, right, title_band_);
    case 2: {
      const int top = title_band_ + Row * row_height_;
      return Rect(left, top, right, top + row_height_);
    }
    case 3: return Rect(left, height - footers_.Band(), right, height);
    default: return Rect(left, 0, right, height);
  }
}

// False for an index out of range, a hidden column or one without a group; groups fixed at the
// left are always counted as shown, others only from the first visible group on, with no check of
// the right edge.
bool TDBGridPro::IsColumnShown(int Index) const {
  if (!columns_ || Index < 0 || Index >= columns_->Count()) return false;
  const TgpColumn* column = columns_->Items(Index);
  const TgpGroupInfo* group = column->Group();
  return column->Visible() && group != nullptr &&
         (group->Fixed == cfLeft || group->Index >= columns_->FirstVisibleGroup());
}

// Band 0 repaints the column's whole group strip, titles to footers.
void TDBGridPro::InvalidateColumn(int Index) {
  if (!HasGroups() || !IsColumnShown(Index)) return;
  RepaintNow(GroupRect(GroupOf(Index), 0, 0));
}

void TDBGridPro::InvalidateTitleCell(int Index) {
  if (!HasGroups() || !IsColumnShown(Index)) return;
  RepaintNow(GroupRect(GroupOf(Index), 1, 0));
}

void TDBGridPro::InvalidateCell(int Index, int Row) {
  if (!HasGroups() || !IsColumnShown(Index) || Row < 0) return;
  RepaintNow(GroupRect(GroupOf(Index), 2, Row));
}

// ---- Current column -----------------------------------------------------------------------

int TDBGridPro::ExchangeColumnIndex(int Index) {
  const int previous = current_column_index_;
  current_column_index_ = Index;
  current_column_ = Index >= 0 && Index < columns_->Count() ? columns_->Items(Index) : nullptr;
  if (current_column_ == nullptr) current_column_index_ = -1;
  return previous;
}

// Deselecting fires OnColExiting, repaints the old column, then fires OnColExit and OnColEnter
// with -1, in that order; any other index must be in range and selectable, or an exception is
// thrown, before GoToCell makes the move.
void TDBGridPro::SelectColumn(int Index) {
  if (Index == current_column_index_) return;
  if (Index == -1) {
    const int old = current_column_index_;
    if (OnColExiting) OnColExiting(this, old);
    ExchangeColumnIndex(-1);
    InvalidateColumn(old);
    if (OnColExit) OnColExit(this, old);
    if (OnColEnter) OnColEnter(this, -1);
    return;
  }
  CheckIndex(Index, columns_->Count());
  if (!columns_->Items(Index)->IsSelectable()) throw EDBGridPro(rsFormatStr(SUnableToSelectColumn, {Index}));
  GoToCell(0, 0, Index);
}

// A null column deselects, as index -1 does.
void TDBGridPro::SelectColumn(TgpColumn* Column) { SelectColumn(Column ? columns_->IndexOf(Column) : -1); }

// Fills the attributes of rows FirstRow..LastRow: the data link's active row is moved to each row
// in turn so the data set reads that row's record, and the scope guard puts the link back when the
// loop ends or throws.
void TDBGridPro::PrepareRowAttrs(int FirstRow, int LastRow) {
  if (!link_active_ || effective_designer_ == nullptr) return;
  const TgpDesigner& d = *effective_designer_;
  const bool shows_selection = ShowsSelection();
  // The data set goes back to its record whatever a handler does.
  TScopeExit restore([link = data_link_.get(), row = data_link_->QueryActiveRow()] {
    if (link->Active()) link->ChangeActiveRow(row);
  });
  for (int r = FirstRow; r <= LastRow; ++r) {
    TgpRowAttrs* row = paint_info_->Rows(r);
    if (row == nullptr) continue;
    data_link_->ChangeActiveRow(r);
    row->Row = r;
    // Reset clears what the previous paint left, before this paint's flags are set.
    row->Reset();
    // Strip numbers run 1..strip_step_ by record sequence: sequence 7 with step 3 gives (6 % 3) +
    // 1 = 1.
    if (strip_step_ != -1 && data_set_ != nullptr) row->StripNo = (data_set_->GetSequenceNo() - 1) % strip_step_ + 1;
    row->IsCurrent = r == rows_.CurrentRow();
    if (row->IsCurrent) row->Focused = has_focus_;
    if (hover_kind_ == 2 && hover_row_ == r) {
      row->Hot = true;
      if (TgpCellAttrs* hot = hover_column_ >= 0 ? row->CellAttrs(hover_column_) : nullptr) hot->Hot = true;
    }
    // A row is selected when the selection list holds its bookmark text.
    const bool selected = !selection_->Empty() && selection_->IndexOf(data_set_->QueryBookmarkText()) != -1;
    // One colouring for selected, current and hot rows: ultra-soft when the designer asks for it,
    // a solid fill of the selected-row colour otherwise.
    auto selected_row_colours = [&] {
      row->FontColor = d.SelectedRowText();
      if (d.UltraSoftSelectedRow()) {
        row->UltraSoft = true;
      } else {
        row->Fill = true;
        row->Color = d.SelectedRow();
      }
    };
    if (selected) {
      row->Selected = true;
      selected_row_colours();
    }
    if (row->IsCurrent) {
      TgpCellAttrs* cell = current_column_index_ >= 0 ? row->CellAttrs(current_column_index_) : nullptr;
      if (cell != nullptr) {
        cell->Current = true;
        cell->Focused = row->Focused;
      }
      // The current row and cell are coloured only while the grid shows selection and either this
      // row is selected or nothing is; focus, a selected row or HideSelection off give full
      // selection colours, and otherwise the designer's hidden-selection colour is used.
      if (shows_selection && (row->Selected || selection_->Empty())) {
        if (row->Selected || row->Focused || !hide_selection_) {
          if (d.SelectedRowFill()) selected_row_colours();
          if (d.SelectedCellFill() && cell != nullptr) {
            cell->FontColor = d.SelectedCellText();
            if (d.UltraSoftSelectedCell()) {
              cell->UltraSoft = true;
            } else {
              cell->Fill = true;
              cell->Color = d.SelectedCell();
            }
          }
        } else {
          if (d.SelectedRowFill()) {
            row->Fill = true;
            row->Color = d.HiddenSelection();
          }
          if (d.SelectedCellFill() && cell != nullptr) {
            cell->Fill = true;
            cell->Color = d.HiddenSelection();
          }
        }
      }
    }
    // With selection not shown, a hot row is still coloured as selected.
    if (row->Hot && !shows_selection) selected_row_colours();
    // The handler runs last for each row, with the data set on that row's record, so it sees and
    // may change everything set above.
    if (OnGetRowAttrs) OnGetRowAttrs(this, row);
  }
}

// ---- Painting -----------------------------------------------------------------------------

void TDBGridPro::Paint() {
  // Paints only what the clip covers, first narrowing it to whole groups and whole rows and
  // choosing the title, row and footer parts it reaches.
  if (!PaintEnabled() || Loading() || effective_designer_ == nullptr) return;
  TCanvas& canvas = Canvas();
  // Only what was marked for painting: a one-row scroll paints one row.
  TRect clip = PaintRect();
  if (clip.Width() <= 0 || clip.Height() <= 0) return;
  // With no groups the clip is filled with the background colour and nothing else is drawn.
  if (!HasGroups()) {
    canvas.Brush().SetColor(Color());
    canvas.Brush().SetStyle(bsSolid);
    canvas.FillRect(clip);
    canvas.Font().Assign(Font());
    if (const TChildFont* cf = effective_designer_->CellFontIfAny()) cf->ApplyTo(canvas.Font());
    return;
  }
  TgpPaintInfo& info = *paint_info_;
  info.Canvas = &canvas;
  info.Parts = 0;
  info.Background = Color();
  info.FirstGroup = 0;
  info.LastGroup = columns_->GroupCount() - 1;
  bool first_found = false;
  // FirstGroup ends as the last in-view group starting at or left of the clip's left edge,
  // LastGroup as the last starting before its right edge; if none match they stay 0 and the last
  // group.
  for (int g = 0; g < columns_->GroupCount(); ++g) {
    const TgpGroupInfo* group = columns_->Groups(g);
    if (!group->InView) continue;
    if (group->ScreenX <= clip.Left) {
      info.FirstGroup = g;
      first_found = true;
    }
    if (group->ScreenX < clip.Right) info.LastGroup = g;
  }
  (void)first_found;
  // The clip widens left to the group's edge so the first group paints whole.
  clip.Left = columns_->Groups(info.FirstGroup)->ScreenX;
  // Rows and bands in the clip.
  const int rows_end = rows_.DataBottom() + rows_.FreeSpace();
  // A clip reaching into the title band paints titles and starts at row 0; one starting among rows
  // snaps to its row's top, so with title_band_ 20 and row_height_ 18 a top of 60 gives row 2
  // starting at 56.
  if (clip.Top < title_band_) {
    info.FirstRow = 0;
    clip.Top = 0;
    info.Parts |= TgpPaintInfo::kTitles;
  } else if (clip.Top < rows_end) {
    info.FirstRow = std::min((clip.Top - title_band_) / row_height_, rows_.Count() - 1);
    clip.Top = info.FirstRow * row_height_ + title_band_;
  } else {
    info.FirstRow = -1;
  }
  // No rows are painted when the clip ends inside the title band, starts below the rows, or there
  // are no rows; otherwise a bottom of 100 gives (100 - 20 - 1) / 18 = row 4, clamped to the last
  // row.
  if (title_band_ >= clip.Bottom || info.FirstRow == -1 || !rows_.HasRows()) {
    info.FirstRow = info.LastRow = -1;
  } else {
    info.LastRow = std::min((clip.Bottom - title_band_ - 1) / row_height_, rows_.Count() - 1);
    info.Parts |= TgpPaintInfo::kRows;
  }
  // Footers are painted when the clip reaches below the rows, and the clip top is pulled up to the
  // rows' end if it started lower.
  if (rows_end < clip.Bottom) {
    info.Parts |= TgpPaintInfo::kFooters;
    if (clip.Top > rows_end) clip.Top = rows_end;
  }
  info.ClipRect = clip;
  // Screen paints mark OffScreen true; PaintCellsTo marks it false.
  info.OffScreen = true;
  PaintWithInfo();
  PaintInteraction(canvas);
}

// The active row is saved and restored by the scope guard even when the designer's paint throws;
// row attributes are prepared only when rows are among the parts.
void TDBGridPro::PaintWithInfo() {
  TgpPaintInfo& info = *paint_info_;
  const int saved = data_link_->QueryActiveRow();
  TScopeExit back([&] { data_link_->ChangeActiveRow(saved); });
  if (info.Parts & TgpPaintInfo::kRows) PrepareRowAttrs(info.FirstRow, info.LastRow);
  effective_designer_->Paint(this, &info);
}

// Paints a range of cells onto a given canvas at the given size, starting at the first column's
// line; does nothing without groups, a designer, or both columns in groups.
void TDBGridPro::PaintCellsTo(TCanvas& Canvas, int Parts, int Width, int Height, int FirstRow, int LastRow,
                              TgpColumn* FirstColumn, TgpColumn* LastColumn) {
  if (!HasGroups() || effective_designer_ == nullptr || FirstColumn == nullptr || LastColumn == nullptr ||
      FirstColumn->Group() == nullptr || LastColumn->Group() == nullptr)
    return;
  TgpPaintInfo& info = *paint_info_;
  info.Canvas = &Canvas;
  info.Parts = Parts;
  info.Background = Color();
  info.FirstGroup = FirstColumn->Group()->Index;
  info.LastGroup = LastColumn->Group()->Index;
  info.FirstRow = FirstRow;
  info.LastRow = LastRow;
  TRect clip;
  clip.Left = FirstColumn->Group()->ScreenX + FirstColumn->LineOffset();
  clip.Top = (Parts & TgpPaintInfo::kTitles) != 0 ? 0 : FirstRow * row_height_ + title_band_;
  clip.Top += FirstColumn->LineNo() * (FirstColumn->CellLineHeight() + 1);
  clip.Right = clip.Left + Width;
  clip.Bottom = clip.Top + Height;
  info.ClipRect = clip;
  info.OffScreen = false;
  PaintWithInfo();
}

// Registered as the unit loads, so that a stored form names them by class.
namespace {
// Runs during static initialization, before any stored form is read.
const bool kRsGridColumnsClassesRegistered = RegisterClasses({&TDBGridPro::StaticClassInfo()});
}  // namespace
