// The grid unit. This header holds the grid itself with its options and
// events.
//
// It gathers the unit: the cell attributes (rs_cellattrs.h), the painters
// (rs_painter.h), the vision consumers and their field lists (rs_consumer.h,
// rs_fieldlist.h), the columns (rs_column.h) and their collection with the
// layout engine (rs_columns.h, rs_groupinfo.h, rs_scaler.h), the designers
// (rs_designer.h), the selection of records (rs_selection.h), the grid's
// parts, its window of rows (rs_grid_rows.h), edit session
// (rs_grid_edit_session.h) and footer band (rs_grid_footers.h), the helpers
// its interaction uses, incremental search (rs_search_params.h), deleting by
// key (rs_delete_params.h), column sizing (rs_column_sizer.h), dragging
// (rs_dragger.h), the hint window (rs_hint_window.h) and the customizer
// protocol (rs_customizer_protocol.h), and the unit's process-wide objects
// made at start-up (rs_shared.h).
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "grid/rs_cellattrs.h"
#include "grid/rs_column.h"
#include "grid/rs_column_sizer.h"
#include "grid/rs_columns.h"
#include "grid/rs_consumer.h"
#include "grid/rs_customizer_protocol.h"
#include "grid/rs_delete_params.h"
#include "grid/rs_designer.h"
#include "grid/rs_dragger.h"
#include "grid/rs_env.h"
#include "grid/rs_fieldlist.h"
#include "grid/rs_grid_edit_session.h"
#include "grid/rs_grid_footers.h"
#include "grid/rs_grid_rows.h"
#include "grid/rs_groupinfo.h"
#include "grid/rs_hint_window.h"
#include "grid/rs_painter.h"
#include "grid/rs_rtm.h"
#include "grid/rs_scaler.h"
#include "grid/rs_search_params.h"
#include "grid/rs_selection.h"
#include "grid/rs_shared.h"
#include "grid/rs_snap.h"
#include "toolkit/core/alignment.h"
#include "toolkit/core/classes.h"
#include "toolkit/gfx/graphics.h"
#include "toolkit/ui/customctrl.h"

// ---- Grid ---------------------------------------------------------------------------------
// The data-aware grid: a window of rows over a data set's buffer, drawn
// group by group through an exchangeable designer. It reads the data set
// only through its own data link; columns and their layout come from
// TgpColumns, record identity and the multi-selection from TgpSelection.

class TgpColumns;
class TgpGroupInfo;
class TgpDesigner;
class TgpPaintInfo;
class TvpCustomFieldMapper;
class TgpInplaceEdit;
class TgpDragger;
class TChangeLink;

// The visual, behaviour, edit and pick-up options of a grid.
enum TgpGridVisualOption { gvoNoEndEllipsis };
using TgpGridVisualOptions = TSet<TgpGridVisualOption>;
enum TgpGridBehaviorOption {
  gboNoColumnSizing,
  gboNoGroupSizing,
  gboFullHeightSizing,
  gboSmartSizing,
  gboNoColumnMoving,
  gboNoColumnGrouping,
  gboNoTitleStates,
  gboNoMultiTitleStates,
  gboNoFooterStates,
  gboNoIncomingDragTrack,
  gboNoInsideDragTrack
};
using TgpGridBehaviorOptions = TSet<TgpGridBehaviorOption>;
enum TgpGridEditOption {
  geoNoInserts,
  geoNoAppends,
  geoNoQuickEditByTabKey,
  geoNoQuickEditByClick,
  geoNoEditActionOnExit,
  geoCancelFieldOnExit,
  geoCancelRecordOnExit,
  geoAlwaysShowEditor
};
using TgpGridEditOptions = TSet<TgpGridEditOption>;
enum TgpPickupOption { gpoReturnKey, gpoDblClick, gpoClick, gpoMouseTrack, gpoCaptureRecord };
using TgpPickupOptions = TSet<TgpPickupOption>;

// Whether snapshots keep record numbers.
class TgpDBParams : public TPersistent {
  KIV7_PERSISTENT(TgpDBParams)

 public:
  bool EnableRecNo() const { return enable_rec_no_; }
  void SetEnableRecNo(bool value) { enable_rec_no_ = value; }
  void Assign(const TPersistent* source) override;

 private:
  bool enable_rec_no_ = true;
};

using TgpColumnChangeEvent = std::function<void(TComponent* Sender, int ACol)>;
using TgpColumnNotifyEvent = std::function<void(TComponent* Sender, TgpColumn* Column)>;
using TgpBeforeInsertEvent = std::function<void(TComponent* Sender, bool& DoInsert)>;
using TgpBeforeFieldEditEvent = std::function<void(TComponent* Sender, TgpColumn* Column, bool& DoEdit)>;
using TgpEditKeyPressEvent = std::function<void(TComponent* Sender, TgpColumn* Column, char& Key,
                                                TgpFieldEditAction& Action, bool& HandleKey)>;
using TgpAfterFieldPostEvent =
    std::function<void(TComponent* Sender, TgpColumn* Column, int PostCode, TgpFieldEditAction& Action)>;
using TgpClickEvent =
    std::function<void(TComponent* Sender, int X, int Y, TShiftState Shift, bool ButtonReleased, bool& Handled)>;
using TgpDrawCellEvent = std::function<void(TComponent* Sender, TgpColumn* Column, TgpPainter* Painter)>;
using TgpGetRowAttrsEvent = std::function<void(TComponent* Sender, TgpRowAttrs* RowAttrs)>;
using TgpContextMenuEvent = std::function<void(TComponent* Sender, int X, int Y, bool& DoPopup)>;
using TgpActionEvent = std::function<void(TComponent* Sender, const AnsiString& Action, int Param)>;
using TgpColumnMovedEvent = std::function<void(TComponent* Sender, int FromIndex, int ToIndex)>;

class TVisionToolForm;

// The grid side of a drop-down's pick list: a tool form whose DataGrid a
// grid is tells it when it opens and closes, when the edit's value moved,
// and when it hands the picked record back.
class IVisionToolFormGrid {
 public:
  // The tool form that uses the grid now (nullptr: none).
  virtual void SetToolForm(TVisionToolForm* ToolForm) = 0;
  // Positions the grid on the record of the tool form's current value.
  virtual void SyncToValue() = 0;
  // The tool form's current value takes the current record's unique values.
  virtual void TakeValue() = 0;

 protected:
  ~IVisionToolFormGrid() = default;
};

// What the mouse was over before the latest move: the kind (0 nothing,
// 1 title, 2 cell, 3 footer), the column and the window row.
struct TgpOverPrevPos {
  int Kind = 0;
  int Column = -1;
  int Row = -1;
};

// The data-aware grid. Its parts (columns, selection, window of rows, edit
// session, footer band) own their state and reach the grid through private
// sides, each implementing its part's host by asking the grid: the grid's
// public face is its own, not the sum of what its parts need of it.
class TDBGridPro : public TCustomControl, public IVisionToolFormGrid {
  KIV7_PERSISTENT(TDBGridPro)

 public:
  explicit TDBGridPro(TComponent* owner);
  ~TDBGridPro() override;
  void BeforeDestruction() override;
  void FinishLoading() override;
  void SetBounds(int left, int top, int width, int height) override;

  // ---- Properties
  TvpBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TvpBorderStyle value);
  TScrollStyle ScrollBars() const { return scroll_bars_; }
  void SetScrollBars(TScrollStyle value);
  TImageList* TitleImages() const { return title_images_; }
  void SetTitleImages(TImageList* value);
  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* value);
  TgpDBParams* ParamsDB() const { return const_cast<TgpDBParams*>(&params_db_); }
  void SetParamsDB(const TgpDBParams* value) { params_db_.Assign(value); }
  bool AutoColumnFit() const { return auto_column_fit_; }
  void SetAutoColumnFit(bool value);
  int TitleLines() const { return title_lines_; }
  void SetTitleLines(int value);
  int RowLines() const { return row_lines_; }
  void SetRowLines(int value);
  int FootLines() const { return footers_.Lines(); }
  void SetFootLines(int value) { footers_.SetLines(value); }
  const AnsiString& UniqueFields() const { return unique_fields_; }
  void SetUniqueFields(const AnsiString& value);
  const AnsiString& BookmarkFields() const { return bookmark_fields_; }
  void SetBookmarkFields(const AnsiString& value);
  bool ShowTitles() const { return show_titles_; }
  void SetShowTitles(bool value);
  bool ShowFooters() const { return footers_.Shown(); }
  void SetShowFooters(bool value) { footers_.SetShown(value); }
  bool ShowEmptyRow() const { return show_empty_row_; }
  void SetShowEmptyRow(bool value);
  bool RowSelect() const { return row_select_; }
  void SetRowSelect(bool value) { row_select_ = value; }
  bool MultiSelect() const { return multi_select_; }
  void SetMultiSelect(bool value) { multi_select_ = value; }
  bool HideSelection() const { return hide_selection_; }
  void SetHideSelection(bool value);
  TLayout VertAlignment() const { return vert_alignment_; }
  void SetVertAlignment(TLayout value);
  TgpGridVisualOptions OptionsVisual() const { return options_visual_; }
  void SetOptionsVisual(TgpGridVisualOptions value);
  TgpGridBehaviorOptions OptionsBehavior() const { return options_behavior_; }
  void SetOptionsBehavior(TgpGridBehaviorOptions value) { options_behavior_ = value; }
  TgpGridEditOptions OptionsEdit() const { return options_edit_; }
  void SetOptionsEdit(TgpGridEditOptions value) { options_edit_ = value; }
  TgpPickupOptions OptionsPickup() const { return options_pickup_; }
  void SetOptionsPickup(TgpPickupOptions value) { options_pickup_ = value; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }
  bool WantTabs() const override { return want_tabs_; }
  void SetWantTabs(bool value) { want_tabs_ = value; }
  bool WantReturns() const { return want_returns_; }
  void SetWantReturns(bool value) { want_returns_ = value; }
  int StripStep() const { return strip_step_; }
  // Only -1 (no strips) or values above 1; others are ignored.
  void SetStripStep(int value);
  TgpCursorType CursorType() const { return cursor_type_; }
  void SetCursorType(TgpCursorType value);
  TgpDesigner* Designer() const { return designer_; }
  void SetDesigner(TgpDesigner* value);
  const AnsiString& Attrs() const { return attrs_; }
  void SetAttrs(const AnsiString& value);
  TgpColumns* Columns() const { return columns_.get(); }
  void SetColumns(const TgpColumns* value);
  // The mapper is referenced, not owned; freeing it leaves the grid without one.
  TvpCustomFieldMapper* Mapper() const { return mapper_; }
  void SetMapper(TvpCustomFieldMapper* value);

  // ---- Events
  // Held for a handler a form names; the grid itself never raises these two.
  TgpActionEvent OnAction;
  TgpColumnMovedEvent OnColMoved;
  TgpColumnChangeEvent OnColEnter, OnColExit, OnColExiting;
  TNotifyEvent OnSelectionChange;
  TgpClickEvent OnClick;
  TNotifyEvent OnPickup;
  TNotifyEvent OnInitEdit;
  TNotifyEvent OnMouseEnter, OnMouseLeave;
  TgpBeforeInsertEvent BeforeInsert;
  TNotifyEvent AfterInsert;
  TNotifyEvent AfterDelete;
  TgpBeforeFieldEditEvent BeforeFieldEdit;
  TgpAfterFieldPostEvent AfterFieldPost;
  // A character typed into the in-place editor: clearing HandleKey with an
  // Action set drops the character and ends the edit with that action.
  TgpEditKeyPressEvent OnEditKeyPress;
  TgpColumnNotifyEvent OnTitleStateChange, OnFooterStateChange;
  TgpDrawCellEvent OnDrawCell;
  TgpGetRowAttrsEvent OnGetRowAttrs;
  TgpContextMenuEvent OnFooterMenuPopup;
  // A customizer action the grid heard, with the column for gcaBeforeAddColumn
  // and gcaRemoveColumn to gcaHideColumn (nullptr otherwise).
  TgpCustomizerActionEvent OnCustomizerAction;

  // ---- Public state
  TgpSelection* Selection() const { return selection_.get(); }
  TgpColumn* CurrentColumn() const { return current_column_; }
  int CurrentColumnIndex() const { return current_column_index_; }
  TDataLinkEx* DataLinkEx() const { return data_link_.get(); }
  TDataLink* DataLink() const;
  TDataSet* DataSet() const { return data_set_; }
  bool LinkActive() const { return link_active_; }
  TgpDesigner* EffectiveDesigner() const { return effective_designer_; }
  TgpPaintInfo* PaintInfo() const { return paint_info_.get(); }
  TgpPainter* Painter() const { return painter_.get(); }
  int SortCounter() const { return sort_counter_; }
  void SetSortCounter(int value) { sort_counter_ = value; }

  int TitleHeight() const { return title_height_; }
  int RowHeight() const { return row_height_; }
  int FooterHeight() const { return footers_.Height(); }
  int TitleBand() const { return title_band_; }
  int FooterBand() const { return footers_.Band(); }
  int RowCapacity() const { return rows_.Capacity(); }
  int RowCount() const { return rows_.Count(); }
  bool HasRows() const { return rows_.HasRows(); }
  bool MoreRows() const { return rows_.MoreRows(); }
  int DataBottom() const { return rows_.DataBottom(); }
  int FreeSpace() const { return rows_.FreeSpace(); }
  int ActiveRow() const { return rows_.ActiveRow(); }
  int CurrentRow() const { return rows_.CurrentRow(); }
  void SetCurrentRow(int row) { rows_.SetCurrentRow(row); }

  bool PaintEnabled() const { return freeze_count_ == 0; }
  int FreezeCount() const { return freeze_count_; }
  bool Navigating() const { return navigating_; }
  bool SelectionChangePending() const { return selection_change_pending_; }
  bool Posting() const { return edit_.Posting(); }
  bool EditorShown() const { return edit_.Shown(); }
  TgpColumn* EditorColumn() const { return edit_.Column(); }
  bool HasFocus() const { return has_focus_; }
  int PendingActions() const { return pending_actions_; }
  int TargetColumn() const { return target_column_; }
  // Whether the grid is being read from a form description.
  bool Loading() const { return ComponentState().Contains(csLoading); }
  // Whether the grid has a window to measure and paint in.
  bool HasWindow() const { return Widget() != nullptr; }

  // ---- Operations
  // Makes column Index current (-1: none).
  void SelectColumn(int Index);
  void SelectColumn(TgpColumn* Column);
  // Stores the current column index (and its column) and returns the previous index.
  int ExchangeColumnIndex(int Index);

  void CommitEdit();
  void CancelEdit();
  bool ShowEditor(TgpColumn* Column);
  void EndEdit(TgpFieldEditAction Action, bool Keep);
  void HideEditor();
  void ReshowEditor();
  bool InsertRecord(bool Append);

  // ---- The in-place editor (made on first use; the grid owns it)
  TgpInplaceEdit* InplaceEditor() const;
  // An editor key the grid handles as its own (paging keys, and plain Enter,
  // Escape and Insert in an always-shown editor nothing was typed into).
  void EditorKeyDown(uint16_t& key, TShiftState shift);
  // A character typed into the editor, offered to OnEditKeyPress first.
  void DoEditKeyPress(TgpColumn* Column, char& Key, TgpFieldEditAction& Action, bool& HandleKey);
  void EditorMouseWheel(TShiftState shift, int delta, int x, int y);
  // The editor lost the focus to a control outside the grid: the grid's exit.
  void EditorExit();
  // Whether the editor has the focus.
  bool EditorFocused() const;
  bool AlwaysShowEditor() const;

  // Counted suspension of painting and scroll-bar writes.
  void FreezeGrid();
  // Raises "Method call was cancelled (UnfreezeGrid)" without a matching FreezeGrid.
  void UnfreezeGrid(bool Repaint);
  // Runs body inside FreezeGrid/UnfreezeGrid(repaint), unfrozen also after an exception.
  template <class F>
  void Frozen(bool repaint, F&& body) {
    TFreezeScope frozen(*this, repaint);
    body();
  }

  // Reloads the data set and brings back the window of rows the user saw:
  // the same first row and the same row current, the selection let go.
  void ReloadKeepingWindow();

  void LayoutChanged();
  // Bits of UpdateParts.
  static constexpr int kupMetrics = 1, kupRowWindow = 2, kupRefit = 4, kupWidths = 8, kupRepaint = 0x10;
  void UpdateParts(int Flags);
  // Measures the bands and rows; True when a height changed.
  bool RecalcMetrics();
  void UpdateRowWindow();
  void LocateCurrentRow(int Distance) { rows_.LocateCurrentRow(Distance); }
  void UpdateVScrollBar(bool Force = false) { rows_.UpdateVScrollBar(Force); }
  void UpdateHScrollBar(bool Force = false);
  // Height of "Wg" in the grid's font with child laid over, bold and
  // underlined; 13 without a window.
  int TextHeight(const TFont* Font, const TChildFont* ChildFont);
  // Band 0 the whole height, 1 titles, 2 row Row, 3 footers.
  TRect GroupRect(const TgpGroupInfo* Group, int Band, int Row) const;
  bool IsColumnShown(int Index) const;
  bool CanUseCurrentRecord(bool Strict) { return rows_.CanUseCurrentRecord(Strict); }

  // Repaint requests (nothing while frozen or without a window).
  void InvalidateAll();
  void InvalidateTitles();
  void InvalidateRow(int Row);
  void InvalidateRows();
  void InvalidateFooters() { footers_.Invalidate(); }
  void InvalidateColumn(int Index);
  void InvalidateTitleCell(int Index);
  void InvalidateCell(int Index, int Row);

  void DoSelectionChange(bool CurrentChanged, bool SelectionChanged);
  void DoTitleStateChange(TgpColumn* Column);
  void DoFooterStateChange(TgpColumn* Column, int State) { footers_.ChangeState(Column, State); }
  bool DoBeforeFieldEdit(TgpColumn* Column);
  void DoAfterFieldPost(TgpColumn* Column, int PostCode, TgpFieldEditAction& Action);
  // Gives sorted visible columns the orders 0 .. n-1.
  void RenumberSortOrders();
  bool EnableRecNo() const { return params_db_.EnableRecNo(); }

  // ---- The grid as a drop-down's pick list
  // The tool form that uses the grid; nullptr for none (not owned).
  TVisionToolForm* ToolForm() const { return tool_form_; }
  void SetToolForm(TVisionToolForm* ToolForm) override { tool_form_ = ToolForm; }
  void SyncToValue() override;
  void TakeValue() override;
  // Makes the record whose UniqueFields hold Value the grid's current one
  // (found with Locate; no selection event).
  void SyncToValue(const Variant& Value);
  // The UniqueFields values of the grid's current record.
  Variant PickedValue() const;

  // ---- Seams for the interaction, sizing and editing work
  // Moves the current cell (see the flag bits) and applies selection actions.
  virtual void GoToCell(int Flags, int Distance, int Column);
  // Moves the focus as an editor's or a key's action asks.
  void MoveFocus(TgpFieldEditAction Action, bool Extend);
  // Re-reads imported captions and visions from the Mapper.
  virtual void ApplyMapper();
  // Whether the selection is painted (False while rows are dragged over it).
  virtual bool ShowsSelection() const;
  // Paints row attributes for rows FirstRow .. LastRow of the window.
  void PrepareRowAttrs(int FirstRow, int LastRow);
  // Scroll handling of the data link (also run by GoToCell for 0).
  void ScrollHandler(int Distance);
  // Repaints the rows after the window moved by Distance (one-row moves
  // shift the painted rows); OldRow was the active row before.
  void ScrollRows(int Distance, int OldRow) { rows_.ScrollRows(Distance, OldRow); }
  // Moves to the record number P's row as the first shown.
  void ScrollToRecNo(int P) { rows_.ScrollToRecNo(P); }

  // ---- Keys and mouse (rs_grid_keys.cpp, rs_grid_mouse.cpp, rs_grid_search.cpp, rs_grid_sizing.cpp)
  TgpAutoSearchParams* ParamsAutoSearch() const { return auto_search_.get(); }
  void SetParamsAutoSearch(const TgpAutoSearchParams* value);
  TgpDeleteParams* ParamsDelete() const { return delete_params_.get(); }
  void SetParamsDelete(const TgpDeleteParams* value);
  // What lies under (X, Y): 0 nothing, 1 a title, 2 a cell, 3 a footer, with
  // its window row and column index (-1 none).
  int HitTest(int X, int Y, int& Row, int& Column) const;
  void UpdateHover(int X, int Y);
  int HoverKind() const { return hover_kind_; }
  int HoverColumn() const { return hover_column_; }
  int HoverRow() const { return hover_row_; }
  // The hover before the latest move.
  const TgpOverPrevPos& OverPrevPos() const { return over_prev_pos_; }
  // The latest press's OnClick handled it (OnClick fires again on its release).
  bool ClickHandled() const { return click_handled_; }
  // The latest press asked for the editor once the button is released.
  bool EditOnMouseUp() const { return edit_on_mouse_up_; }
  TgpColumn* PressedTitle() const { return pressed_title_; }
  TgpColumn* DraggedColumn() const { return dragged_column_; }
  TgpColumn* MenuColumn() const { return menu_column_; }
  // 0 none, 1 over a sizing border, 2 sizing, 3 a title pressed.
  int SizingState() const { return sizing_state_; }
  bool AutoScrolling() const { return auto_scrolling_; }
  bool PickupPending() const { return pickup_pending_; }
  TgpDragger* Dragger() const { return dragger_.get(); }
  // The message 0x5F6 sent to the grid: gcaStart records the customizer
  // (Param) and enters customizing mode, gcaFinish leaves it; every code is
  // then passed on to the recorded customizer with the same parameter and
  // OnCustomizerAction fires. Returns the customizer's answer (the selected
  // column for gcaGetSel).
  void* CustomizerAction(TgpCustomizerAction Action, void* Param);
  // The customizer attached now (nullptr: the grid is not being customized).
  TrsGridProCustomizer* Customizer() const { return customizer_; }
  bool CanChangeTitleState(bool Multi, TgpColumn* Column) const;
  bool CanDragColumn(TgpColumn* Column) const;
  bool QuickEdit(TgpColumn* Column, TgpGridEditOption Option);
  // Kind 0 Return, 1 double click, 2 click; True when something picked.
  bool Pickup(int Kind, bool Allowed);
  void ShowPopupMenu(TgpColumn* Column, int X, int Y);
  void ShowFooterMenu(TgpColumn* Column, int X, int Y);
  // The flags and column of a vertical move by Distance (Extend: Shift held).
  void SelectionFlagsForMove(int Distance, int& Column, int& Flags, bool Extend);
  // The next (previous) visible column in the same line across groups; nullptr when none.
  TgpColumn* NextInLine(TgpColumn* Column) const;
  TgpColumn* PrevInLine(TgpColumn* Column) const;
  // Scrolling while the button is held beyond the rows: a 25 ms timer.
  void StartAutoScroll();
  void StopAutoScroll();
  void AutoScrollTick();
  static bool ShouldScrollNow(int Distance, int Tick);
  // Hints of clipped titles and footers, shown after a pause on the tick clock.
  void HintTick();
  THintWindowEx* HintWindow() const { return hint_window_.get(); }
  // The hint for the point: a clipped title's caption or footer text, else Hint.
  AnsiString HintTextAt(int X, int Y);
  static constexpr unsigned kHintPause = 500, kHintHide = 20000;
  // Column dragging: the drop place under (X, Y) (Flags 2 no group
  // boundaries, 4 no new lines, 8 no in-line places).
  int GetDropTarget(int X, int Y, int Flags, int& Index, int& Level, TgpGroupInfo*& Group) const;
  bool ProbeBoundary(int X, int Y, int DY, int DX, int Kind, int& C1, int& C2) const;
  void ColumnDropped(TgpColumn* Column, TShiftState Shift);
  // Whether the record of window row Row is selected explicitly.
  bool RecordSelectedAt(int Row);
  // Repaints the previous and the new hovered row while rows are dragged over.
  void RepaintHoverRow();
  // The design-time hit test: True when the grid takes the mouse at (X, Y)
  // itself (titles, sizing borders) instead of the form designer.
  bool DesignHitTest(int X, int Y);
  // The grid is being designed (its form is in a form designer).
  bool Designing() const { return ComponentState().Contains(csDesigning); }

  // ---- Dragging (rs_grid_sizing.cpp)
  void DoStartDrag() override;
  void DragOver(TControl* Source, int X, int Y, TDragState State, bool& Accept) override;
  void DragDrop(TControl* Source, int X, int Y) override;
  void DoEndDrag(TControl* Target, int X, int Y) override;
  // Paints the Parts (TgpPaintInfo bits) of rows FirstRow..LastRow from
  // FirstColumn's place on, Width x Height, straight onto Canvas with that
  // place at its origin: how an editor over a cell shows the grid's picture.
  void PaintCellsTo(TCanvas& Canvas, int Parts, int Width, int Height, int FirstRow, int LastRow,
                    TgpColumn* FirstColumn, TgpColumn* LastColumn);

 protected:
  void ReceiveComponentNotice(TComponent* component, TOperation operation) override;
  void Paint() override;
  // Row attributes, the designer's painting and the active record back: the
  // last steps of every paint, once the paint information is filled.
  void PaintWithInfo();
  void PaintFrame(TCanvas& canvas) override;
  void Resize() override;
  // The first time on the screen the columns are fitted to the room it has.
  void WidgetShown() override;
  void WMVScroll(int code, int pos) override;
  void WMHScroll(int code, int pos) override;
  void MouseWheel(TShiftState shift, int delta, int x, int y) override;
  void DoEnter() override;
  void DoExit() override;
  void FontChanged() override;
  // The key dispatch of the grid: every key the grid reacts to passes here.
  void KeyDown(uint16_t& key, TShiftState shift) override;
  void KeyPress(char& key) override;
  void KeyUp(uint16_t& key, TShiftState shift) override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;
  void DblClick() override;
  // A cell whose vision has an in-cell switch works it without F2: the key
  // or the press opens the editor over the current cell and goes on to it.
  bool PassKeyToSwitch(uint16_t& key, TShiftState shift);
  bool PassPressToSwitch(TShiftState shift, int x, int y);
  // The pointer's moves and release while the editor's switch holds a press
  // the grid passed on (the grid keeps the mouse that was pressed on it).
  bool PassMouseToSwitch(bool release, TMouseButton button, TShiftState shift, int x, int y);
  void MouseEnter() override;
  void MouseLeave() override;
  void WMTimer(unsigned id) override;
  bool WantSpecialKey(uint16_t key) const override;
  bool OwnsContextMenu() const override { return true; }

  // Data-link handlers.
  void ActivationHandler();
  void DataSetChangedHandler();
  void RecordChangedHandler();
  void LayoutHandler();
  void CommitHandler();

 private:
  // The selection and its snapshots reach the grid through this side.
  class SelectionSide final : public TgpSelectionSite {
   public:
    explicit SelectionSide(TDBGridPro& grid) : grid_(grid) {}
    TDataLink* DataLink() const override { return grid_.DataLink(); }
    const AnsiString& UniqueFields() const override { return grid_.UniqueFields(); }
    const AnsiString& BookmarkFields() const override { return grid_.BookmarkFields(); }
    bool EnableRecNo() const override { return grid_.EnableRecNo(); }
    TgpCursorType CursorType() const override { return grid_.CursorType(); }
    int CurrentRow() const override { return grid_.CurrentRow(); }
    void SetCurrentRow(int row) override { grid_.SetCurrentRow(row); }
    int ActiveRow() const override { return grid_.ActiveRow(); }
    bool Navigating() const override { return grid_.Navigating(); }
    void InvalidateRow(int row) override { grid_.InvalidateRow(row); }
    void InvalidateRows() override { grid_.InvalidateRows(); }
    void DoSelectionChange(bool CurrentChanged, bool SelectionChanged) override {
      grid_.DoSelectionChange(CurrentChanged, SelectionChanged);
    }
    void FreezeGrid() override { grid_.FreezeGrid(); }
    void UnfreezeGrid(bool Repaint) override { grid_.UnfreezeGrid(Repaint); }
    void LocateCurrentRow(int Distance) override { grid_.LocateCurrentRow(Distance); }

   private:
    TDBGridPro& grid_;
  };

  // The columns reach their grid through this side (rs_grid_columns.cpp).
  class ColumnsSide final : public IgpColumnsHost {
   public:
    explicit ColumnsSide(TDBGridPro& grid) : grid_(grid) {}
    TDBGridPro* HostGrid() override { return &grid_; }
    bool HostLoading() const override { return grid_.Loading(); }
    bool HostShown() const override { return grid_.ever_shown_; }
    TgpColumnMetrics HostMetrics() const override;
    void LayoutChanged() override { grid_.LayoutChanged(); }
    void FreezeGrid() override { grid_.FreezeGrid(); }
    void UnfreezeGrid(bool Repaint) override { grid_.UnfreezeGrid(Repaint); }
    void UpdateHScrollBar(bool Force) override { grid_.UpdateHScrollBar(Force); }
    void InvalidateColumn(int Index) override { grid_.InvalidateColumn(Index); }
    void InvalidateTitles() override { grid_.InvalidateTitles(); }
    void InvalidateAll() override { grid_.InvalidateAll(); }
    bool RecalcMetrics() override { return grid_.RecalcMetrics(); }
    int CurrentColumnIndex() const override { return grid_.CurrentColumnIndex(); }
    void SelectColumn(int Index) override { grid_.SelectColumn(Index); }
    int SortCounter() const override { return grid_.SortCounter(); }
    void SetSortCounter(int Value) override { grid_.SetSortCounter(Value); }
    void DoTitleStateChange(TgpColumn* Column) override { grid_.DoTitleStateChange(Column); }
    int RowCount() const override { return grid_.RowCount(); }
    int TitleTextHeight() override;
    int TitleImageHeight() const override;
    bool LinkActive() const override { return grid_.LinkActive(); }
    TDataSet* HostDataSet() const override { return grid_.data_set_; }
    TDataLink* HostDataLink() override { return grid_.data_link_.get(); }
    bool HostReadOnly() const override { return grid_.read_only_; }
    AnsiString HostAttrs() const override { return grid_.attrs_; }
    TLayout HostVertAlignment() const override { return grid_.vert_alignment_; }
    bool DoBeforeFieldEdit(TgpColumn* Column) override { return grid_.DoBeforeFieldEdit(Column); }
    void ColumnValuePosted(TgpColumn* Column) override;
    bool CanUseCurrentRecord(bool Strict) override { return grid_.CanUseCurrentRecord(Strict); }
    bool ShowEditor(TgpColumn* Column) override { return grid_.ShowEditor(Column); }
    void ColumnGoing(TgpColumn* Column) override { grid_.ColumnGoing(Column); }
    bool HasMapper() const override { return grid_.mapper_ != nullptr; }
    bool MapperEntry(TgpFieldList* Fields, TvpFieldVision*& Vision, AnsiString& Caption) override;

   private:
    TDBGridPro& grid_;
  };

  // The shared footer menu hands the item chosen to the component that
  // popped it up: the grid pops it up for this one, which passes it on.
  class FooterMenuSide final : public TComponent, public IrsFooterMenuClient {
   public:
    explicit FooterMenuSide(TDBGridPro& grid) : TComponent(nullptr), grid_(grid) {}
    void FooterMenuItemClick(TMenuItem* item) override { grid_.FooterMenuItemClick(item); }

   private:
    TDBGridPro& grid_;
  };
  // An item of the shared footer menu this grid popped up was chosen.
  void FooterMenuItemClick(TMenuItem* item);

  // The footer band reaches the grid through this side (rs_grid_footers.cpp).
  class FootersSide final : public IgpFootersHost {
   public:
    explicit FootersSide(TDBGridPro& grid) : grid_(grid) {}
    void FootersRemeasure() override;
    void FootersRefit() override;
    bool HasGroups() const override { return grid_.HasGroups(); }
    int FootersTop() const override;
    int FootersWidth() const override;
    void RepaintNow(const TRect& Rect) override { grid_.RepaintNow(Rect); }
    bool FootersLoading() const override;
    bool FooterStatesOffered() const override;
    void FooterStateChanged(TgpColumn* Column) override;
    void FooterMenuPopup(int X, int Y, bool& DoPopup) override;
    void PopupFooterMenu(int X, int Y) override;

   private:
    TDBGridPro& grid_;
  };
  // The window of rows reaches the grid through this side (rs_grid_rows.cpp).
  class RowsSide final : public IgpRowWindowHost {
   public:
    explicit RowsSide(TDBGridPro& grid) : grid_(grid) {}
    int RowsAreaHeight() const override;
    int RowsAreaWidth() const override;
    int TitleBand() const override { return grid_.TitleBand(); }
    int FooterBand() const override { return grid_.FooterBand(); }
    int RowHeight() const override { return grid_.RowHeight(); }
    bool ShowEmptyRow() const override { return grid_.ShowEmptyRow(); }
    bool LinkActive() const override { return grid_.LinkActive(); }
    TDataLinkEx* DataLinkEx() const override { return grid_.DataLinkEx(); }
    TDataSet* DataSet() const override { return grid_.DataSet(); }
    TgpCursorType CursorType() const override { return grid_.CursorType(); }
    bool Navigating() const override { return grid_.Navigating(); }
    TgpCurrentRecShot* CurrentRecShot() const override;
    void GoToCurrentCell() override;
    void RowCountChanged(int Count) override;
    bool HasWindow() const override { return grid_.HasWindow(); }
    bool PaintEnabled() const override { return grid_.PaintEnabled(); }
    bool ScrollByBlit() const override;
    void MoveRowsOnScreen(int Dy, const TRect& Rect) override;
    void InvalidateRows() override { grid_.InvalidateRows(); }
    void InvalidateRow(int Row) override { grid_.InvalidateRow(Row); }
    void PaintPending() override;
    TScrollStyle ScrollBars() const override { return grid_.ScrollBars(); }
    void GetVScrollInfo(TScrollInfo& Info) const override;
    void SetVScrollInfo(const TScrollInfo& Info) override;

   private:
    TDBGridPro& grid_;
  };
  // The edit session reaches the grid through this side (rs_grid_edit_session.cpp).
  class EditSide final : public IgpEditSessionHost {
   public:
    explicit EditSide(TDBGridPro& grid) : grid_(grid) {}
    bool LinkActive() const override { return grid_.LinkActive(); }
    TDataSet* DataSet() const override { return grid_.DataSet(); }
    bool DataSetEditing() const override;
    bool DoBeforeFieldEdit(TgpColumn* Column) override { return grid_.DoBeforeFieldEdit(Column); }
    IgpSessionEditor* MakeEditor() override;
    bool EditorWantsTabs() const override;
    void InitEdit() override;
    void FocusGrid() override;
    bool AlwaysShowOption() const override;
    TgpCursorType CursorType() const override { return grid_.CursorType(); }
    bool HasRows() const override { return grid_.HasRows(); }
    void MoveFocus(TgpFieldEditAction Action, bool Extend) override { grid_.MoveFocus(Action, Extend); }
    bool IsColumnShown(int Index) const override { return grid_.IsColumnShown(Index); }
    TgpColumn* CurrentColumn() const override { return grid_.CurrentColumn(); }
    int CurrentRow() const override { return grid_.CurrentRow(); }
    int ActiveRow() const override { return grid_.ActiveRow(); }

   private:
    TDBGridPro& grid_;
  };

  void WMSize();
  void TitleImagesChanged();
  // The selection actions (GoToCell bits 0x20 .. 0x200) after a move; old_row
  // holds the record that was current before it (-1: unknown).
  void ApplySelectionActions(int actions, int old_row, const TBookmark& anchor);
  // Leaves the designer and silences the data link, before destruction.
  void Detach();
  // Takes the default designer after the effective one went.
  void EffectiveDesignerGone();
  // Tells an open customizer that the grid goes and forgets it.
  void LetCustomizerGo();
  // Column goes: the editor and the interaction forget it.
  void ColumnGoing(TgpColumn* Column);
  // What the grid asks of its columns (rs_grid_columns.cpp).
  void CreateColumns();
  void DestroyColumns();
  void ColumnsComponentRemoved(TComponent* component);
  void ColumnsAutoFitChanged();
  void ColumnsRefit();
  void ColumnsRecomputeWidths();
  void ColumnsSetAvailableWidth(int width);
  void RebindColumns();
  void RepaintNow(const TRect& rect);
  TgpGroupInfo* GroupOf(int column_index) const;
  bool HasGroups() const;
  void RecaptureCurrent(bool notify);

  // Owned objects.
  SelectionSide selection_side_{*this};
  std::unique_ptr<TDataLinkEx> data_link_;
  std::unique_ptr<TgpPainter> painter_;
  TgpDBParams params_db_;
  ColumnsSide columns_side_{*this};
  std::unique_ptr<TgpColumns> columns_;
  std::unique_ptr<TgpSelection> selection_;
  std::unique_ptr<TgpPaintInfo> paint_info_;

  TDataSet* data_set_ = nullptr;
  bool link_active_ = false;
  TComponentRef<TgpDesigner> designer_;
  // The designer's end leaves the grid with the default one.
  TComponentRef<TgpDesigner> effective_designer_{[this] { EffectiveDesignerGone(); }};
  TComponentRef<TvpCustomFieldMapper> mapper_;
  // The dying list lets its links go itself.
  TComponentRef<TImageList> title_images_{[this] { TitleImagesChanged(); }};

  TvpBorderStyle border_style_ = bs3D;
  TScrollStyle scroll_bars_ = ssBoth;
  bool auto_column_fit_ = false;
  int title_lines_ = 1, row_lines_ = 1;
  AnsiString unique_fields_, bookmark_fields_, attrs_;
  bool show_titles_ = true, show_empty_row_ = true;
  bool row_select_ = false, multi_select_ = false, hide_selection_ = true;
  TLayout vert_alignment_ = tlCenter;
  TgpGridVisualOptions options_visual_;
  TgpGridBehaviorOptions options_behavior_;
  TgpGridEditOptions options_edit_;
  TgpPickupOptions options_pickup_ = TgpPickupOptions{gpoReturnKey, gpoDblClick};
  bool read_only_ = false, want_tabs_ = true, want_returns_ = true;
  int strip_step_ = -1;
  TgpCursorType cursor_type_ = gctSensitive;
  int sort_counter_ = -1;

  TgpColumn* current_column_ = nullptr;
  int current_column_index_ = -1;
  int title_height_ = 10, row_height_ = 10;
  int title_band_ = 0;
  // The grid's parts: its footer band, window of rows and edit session.
  FooterMenuSide footer_menu_side_{*this};
  FootersSide footers_side_{*this};
  TgpGridFooters footers_{footers_side_};
  RowsSide rows_side_{*this};
  TgpRowWindow rows_{rows_side_};
  EditSide edit_side_{*this};
  TgpEditSession edit_{edit_side_};
  int freeze_count_ = 0;
  bool navigating_ = false, selection_change_pending_ = false;
  bool has_focus_ = false;
  int pending_actions_ = 0;
  int target_column_ = -1;
  bool in_size_ = false;
  // Set when the grid first comes on the screen (WidgetShown).
  bool ever_shown_ = false;
  TVisionToolForm* tool_form_ = nullptr;
  // Tells the grid of new sizes and pictures of its TitleImages.
  std::unique_ptr<TChangeLink> title_images_link_;

  // Interaction state.
  void UpdateCursor();
  void FinishTitleClick(TShiftState shift, int x, int y);
  // Drops what a press began (a sizing, a pressed title, a handled click, a
  // drag armed, the scrolling that captured the record), so that a handler
  // that failed half-way leaves the next press to act as the first.
  void ForgetPress();
  void HideHint();
  void PaintInteraction(TCanvas& canvas);
  std::unique_ptr<TgpAutoSearchParams> auto_search_;
  std::unique_ptr<TgpDeleteParams> delete_params_;
  std::unique_ptr<TgpDragger> dragger_;
  TrsGridProCustomizer* customizer_ = nullptr;
  std::unique_ptr<THintWindowEx> hint_window_;
  int hover_kind_ = 0, hover_column_ = -1, hover_row_ = -1;
  TgpOverPrevPos over_prev_pos_;
  TgpColumn* pressed_title_ = nullptr;
  TgpColumn* dragged_column_ = nullptr;
  TgpColumn* menu_column_ = nullptr;
  int sizing_state_ = 0;
  bool sizing_cursor_shown_ = false;
  bool click_handled_ = false, edit_on_mouse_up_ = false, pickup_pending_ = false;
  bool auto_scrolling_ = false;
  // A drag started by the press has ended; its release is no click.
  bool drag_ended_ = false;
  int auto_scroll_ticks_ = 0;
  int mouse_x_ = 0, mouse_y_ = 0;
  TRect drag_start_rect_;
  // Hints: when the pointer last came to rest, and the shown hint's area.
  uint64_t hint_rest_since_ = 0;
  uint64_t hint_shown_at_ = 0;
  bool hint_pending_ = false;
  TRect hint_cursor_rect_;
};
