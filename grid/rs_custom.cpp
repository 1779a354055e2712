/*
 * Runs the floating column customizer, a tool window whose one-column list shows the captions of
 * the fields in AllNames that are not in ShownNames. A read-only object data set feeds the rows
 * from captions_. A grid column dropped on the list is reported to the grid through Send as
 * gcaRemoveColumn or gcaHideColumn. An entry dropped on the grid reaches EntryDropped through
 * CustomizerMessage(gcaDragDrop), which places the column and reports gcaAddColumn or
 * gcaShowColumn. Those reports update shown_names_, and Rebuild recomputes the rows. g_open tracks
 * one window at a time, and Closing saves its bounds in g_bounds for the next one.
 */
#include "grid/rs_custom.h"

#include <algorithm>
#include <vector>

#include "grid/rs_ods.h"
#include "grid/rs_pack.h"
#include "grid/rs_rtm.h"
#include "grid/rs_std.h"
#include "grid/rs_std_designer.h"
#include "grid/rs_str.h"
#include "toolkit/ui/focus.h"
#include "toolkit/ui/stdctrls.h"

namespace {

// The window ShowCustomizer opened last; Closing, the destructor or a replacement clears it.
TrsGridProCustomizer* g_open = nullptr;
// Bounds of the last window that closed on its own; starts as a 224 by 340 window at 240,100.
TRect g_bounds = Rect(240, 100, 240 + 224, 100 + 340);

// Matches name against the ';'-separated items of list; a negative index means absent.
bool InList(const AnsiString& list, const AnsiString& name) { return ListIndexOf(list, name, ';') >= 0; }

}  // namespace

// ---- The window ------------------------------------------------------------------------------

TrsGridProCustomizer::TrsGridProCustomizer(TDBGridPro* Grid, const AnsiString& AllNames, const AnsiString& AllCaptions,
                                           const AnsiString& ShownNames, int RemoveMode)
    : TForm(Application),
      grid_(Grid),
      all_names_(AllNames),
      all_captions_(AllCaptions),
      shown_names_(ShownNames),
      remove_mode_(RemoveMode),
      captions_(std::make_unique<TStringList>()) {
  SetBorderStyle(bsSizeToolWin);
  // Stays above the grid's window while the user drags columns between them.
  SetFormStyle(fsStayOnTop);
  Font().SetName("Tahoma");
  Font().SetSize(8);
  SetColor(clBtnFace);
  SetCaption(rsLoadStr(SCustomize));

  // The list reads captions_ as its rows through this data set; the 'no' field it exposes is what
  // CurrentEntry reads back as the row index.
  datFields = new TObjDataSet(this);
  datFields->SetReadOnly(true);
  dsFields = new TDataSource(this);
  dsFields->SetDataSet(datFields);
  ldDesigner = new TLiteDesigner(this);
  // The braced list holds only the one margins object, so the loop sets its four margins to 3
  // pixels.
  for (TgpCellMargins* m : {ldDesigner->CellMargins()}) {
    m->SetLeftMargin(3);
    m->SetTopMargin(3);
    m->SetRightMargin(3);
    m->SetBottomMargin(3);
  }

  gpList = new TDBGridPro(this);
  gpList->SetParent(this);
  gpList->SetAlign(alClient);
  gpList->SetShowTitles(false);
  gpList->SetShowEmptyRow(false);
  gpList->SetBorderStyle(bsSoft);
  gpList->SetDragMode(dmAutomatic);
  gpList->SetAutoColumnFit(true);
  gpList->SetDesigner(ldDesigner);
  gpList->SetUniqueFields("no");
  gpList->SetCursorType(gctInsensitiveID);
  gpList->SetOptionsBehavior(TgpGridBehaviorOptions{gboNoIncomingDragTrack, gboNoInsideDragTrack});
  // A column of the customized grid dragged here goes away.
  gpList->OnDragOver = [this](TComponent*, TComponent* source, int, int, TDragState state, bool& accept) {
    // dsDragLeave is refused so that leaving the list never counts as accepting; everything else
    // rests on AcceptsGridColumn.
    accept = state != dsDragLeave && AcceptsGridColumn(dynamic_cast<TControl*>(source));
  };
  // Source and position are ignored here; GridColumnDropped checks AcceptsGridColumn again at drop
  // time.
  gpList->OnDragDrop = [this](TComponent*, TComponent*, int, int) { GridColumnDropped(); };
  TgpColumn* column = gpList->Columns()->Add();
  column->SetFieldName("Value");
  column->SetVision(DefPack()->TitleSurface);

  btnClose = new TButton(this);
  btnClose->SetCaption(rsLoadStr(SCustomizeClose));
  btnClose->SetVisible(false);
  btnClose->OnClick = [this](TComponent*) { Close(); };

  // The window frees itself once the events that closed it are handled.
  OnClose = [this](TComponent*, TCloseAction& action) {
    // Closing runs before hiding, so the bounds are saved while the window still has them; caHide
    // leaves the freeing to ReleaseForm.
    Closing();
    action = caHide;
    ReleaseForm(this);
  };

  // The source is set and the rows built before Activate, so the data set opens on the full list;
  // the list grid is attached after that.
  datFields->SetSource(captions_.get());
  Rebuild();
  datFields->Activate();
  gpList->SetDataSource(dsFields);
  Send(gcaStart, this);
  // Opens 8 pixels right and down of the remembered bounds, with its height snapped to whole rows.
  SizeTo(g_bounds.Left + 8, g_bounds.Top + 8, g_bounds.Width(), g_bounds.Height());
}

TrsGridProCustomizer::~TrsGridProCustomizer() {
  // finished_ guards Closing, so a window already closed through OnClose or GridGone does not send
  // gcaFinish twice.
  Closing();
  if (g_open == this) g_open = nullptr;
}

void* TrsGridProCustomizer::Send(TgpCustomizerAction Action, void* Param) {
  // Once GridGone has cleared grid_, every Send returns nullptr.
  return grid_ != nullptr ? grid_->CustomizerAction(Action, Param) : nullptr;
}

void TrsGridProCustomizer::Closing() {
  if (finished_) return;
  finished_ = true;
  Send(gcaFinish, this);
  // A window replaced by the next one leaves the remembered place to it.
  if (!replaced_ && g_open == this) {
    // Stored as corners, so g_bounds.Width() and Height() give back this window's size.
    g_bounds = Rect(Left(), Top(), Left() + Width(), Top() + Height());
    g_open = nullptr;
  }
}

void TrsGridProCustomizer::GridGone() {
  // A second call does nothing; grid_ is cleared only after Closing, so gcaFinish still reaches
  // the grid.
  if (grid_ == nullptr) return;
  Closing();
  grid_ = nullptr;
  ReleaseForm(this);
}

void TrsGridProCustomizer::Rebuild() {
  captions_->Clear();
  visible_names_.clear();
  // Walks AllNames by index so that the i-th caption pairs with the i-th name. Example: names
  // a;b;c, captions A;B;C and shown b give rows A, C and visible names a;c.
  const int count = ListCountNonEmpty(all_names_, ';');
  for (int i = 0; i < count; ++i) {
    const AnsiString name = ListItem(all_names_, i, ';');
    if (InList(shown_names_, name)) continue;
    captions_->Add(ListItem(all_captions_, i, ';'));
    visible_names_ = ListAddEmpty(visible_names_, name, ';');
  }
}

int TrsGridProCustomizer::CurrentEntry() const {
  // With no open data set or no rows there is no entry; otherwise the 'no' field of the current
  // row is the index.
  if (!datFields->QueryActive() || captions_->Count() == 0) return -1;
  TField* no = datFields->FieldNamed("no");
  return no != nullptr ? no->GetIntegerValue() : -1;
}

void* TrsGridProCustomizer::CustomizerMessage(TgpCustomizerAction Action, void* Param) {
  auto* column = static_cast<TgpColumn*>(Param);
  const int entry = CurrentEntry();
  switch (Action) {
    case gcaBeforeAddColumn:
      // The loose column is named after the list's current entry; EntryDropped treats an empty
      // name as nothing to add.
      if (column != nullptr && entry >= 0) column->SetFieldName(ListItem(visible_names_, entry, ';'));
      break;
    case gcaAddColumn:
    case gcaShowColumn:
      // The shown field joins ShownNames, so Rebuild drops its entry from the list.
      if (column != nullptr) shown_names_ = ListAdd(shown_names_, column->FieldName(), ';');
      Rebuild();
      if (datFields->QueryActive()) datFields->Reload();
      break;
    case gcaRemoveColumn:
    case gcaHideColumn: {
      // The column acted on is the grid's current one, not Param.
      TgpColumn* current = grid_ != nullptr ? grid_->CurrentColumn() : nullptr;
      if (current == nullptr) break;
      const int at = ListIndexOf(shown_names_, current->FieldName(), ';');
      if (at >= 0) shown_names_ = ListDelete(shown_names_, at, ';');
      // remove_mode_ 0 frees the column; any other mode hides it.
      if (remove_mode_ == 0)
        grid_->Columns()->Delete(current->Index());
      else
        current->SetVisible(false);
      Rebuild();
      // The user keeps looking at the part of the list they scrolled to.
      gpList->ReloadKeepingWindow();
      break;
    }
    case gcaGetSel: {
      if (entry < 0 || grid_ == nullptr) return nullptr;
      // Looks up the grid column whose field name matches the entry, case-insensitively; returns
      // nullptr when there is no such column.
      const AnsiString name = ListItem(visible_names_, entry, ';');
      for (int i = 0; i < grid_->Columns()->Count(); ++i)
        if (AnsiSameText(grid_->Columns()->Items(i)->FieldName(), name)) return grid_->Columns()->Items(i);
      return nullptr;
    }
    case gcaDragDrop:
      EntryDropped();
      break;
    default:
      break;
  }
  return nullptr;
}

bool TrsGridProCustomizer::AcceptsGridColumn(TControl* Source) const {
  // Source must be this window's own grid, and that grid must name this window as its customizer.
  if (Source == nullptr || Source != grid_ || grid_->Customizer() != this) return false;
  TgpColumn* column = grid_->CurrentColumn();
  return column != nullptr && InList(all_names_, column->FieldName()) &&
         !column->OptionsBehavior().Contains(cboNoCustomizing);
}

void TrsGridProCustomizer::GridColumnDropped() {
  if (!AcceptsGridColumn(grid_)) return;
  Send(remove_mode_ == 0 ? gcaRemoveColumn : gcaHideColumn, grid_->CurrentColumn());
}

void TrsGridProCustomizer::EntryDropped() {
  if (grid_ == nullptr || CurrentEntry() < 0) return;
  const TgpDragger& drop = *grid_->Dragger();
  TgpColumns& columns = *grid_->Columns();
  // Groups are rebuilt as columns come and go: the target is held by the
  // first column of the group it names.
  TgpColumn* target = drop.DropGroup != nullptr ? columns.Items(drop.DropGroup->FirstColumn) : nullptr;
  // DropKind 1 groups the column with the target's group; 2 or 3 move it into that group at
  // DropLevel and DropIndex; any other kind, or a missing group, only makes the column visible.
  const auto place = [&](TgpColumn* column) {
    TgpGroupInfo* group = target != nullptr ? target->Group() : nullptr;
    if (drop.DropKind == 1)
      columns.MakeGroup(column, group);
    else if ((drop.DropKind == 2 || drop.DropKind == 3) && group != nullptr)
      columns.MoveColumn(column, group, drop.DropLevel, drop.DropIndex);
    else
      column->SetVisible(true);
  };
  // In hide mode the column still exists. It is found by field name, placed while the grid is
  // frozen, then reported with gcaShowColumn.
  if (remove_mode_ == 1) {
    auto* column = static_cast<TgpColumn*>(CustomizerMessage(gcaGetSel, nullptr));
    if (column == nullptr) return;
    grid_->Frozen(true, [&] { place(column); });
    Send(gcaShowColumn, column);
    return;
  }
  // In free mode the column is built first in a scratch collection so that gcaBeforeAddColumn can
  // name it; an empty name leaves the grid untouched.
  TgpColumns scratch(nullptr);
  TgpColumn* loose = scratch.Add();
  Send(gcaBeforeAddColumn, loose);
  if (loose->FieldName().empty()) return;
  TgpColumn* added = nullptr;
  grid_->Frozen(true, [&] {
    added = columns.Add();
    added->Assign(loose);
    place(added);
  });
  Send(gcaAddColumn, added);
}

int TrsGridProCustomizer::SnapHeight(int Height) const {
  // row is at least 1, so the division is never by zero; frame is the window's and the list's
  // non-client height. Example: frame 30, row 16 and Height 200 give 10 rows and 190.
  const int row = std::max(1, gpList->RowHeight());
  const int frame = (TForm::Height() - ClientHeight()) + (gpList->Height() - gpList->ClientHeight());
  const int rows = std::max(2, (Height - frame) / row);
  return frame + rows * row;
}

void TrsGridProCustomizer::SizeTo(int Left, int Top, int Width, int Height) {
  // The current edges are passed as the old ones, so a call that moves only the top keeps the
  // bottom in place.
  Snap(TForm::Top(), TForm::Top() + TForm::Height(), Left, Top, Width, Height);
}

void TrsGridProCustomizer::Snap(int old_top, int old_bottom, int Left, int Top, int Width, int Height) {
  const int snapped = SnapHeight(Height);
  // Sized by the top edge: the bottom stays where it was.
  if (Top != old_top && Top + Height == old_bottom) Top += Height - snapped;
  // snapping_ keeps WidgetResized from snapping again on the resize that SetBounds causes.
  snapping_ = true;
  SetBounds(Left, Top, Width, snapped);
  snapping_ = false;
}

void TrsGridProCustomizer::WidgetResized() {
  const int old_top = Top(), old_bottom = Top() + Height();
  TForm::WidgetResized();
  // Sizes set by Snap and heights already on whole rows are skipped, which ends the resize loop
  // once the height is snapped.
  if (snapping_ || SnapHeight(Height()) == Height()) return;
  Snap(old_top, old_bottom, Left(), Top(), Width(), Height());
}

// ---- Opening ----------------------------------------------------------------------------------

void ShowCustomizer(TDBGridPro* Grid, const AnsiString& AllNames, const AnsiString& AllCaptions,
                    const AnsiString& ShownNames, int RemoveMode) {
  // The old window is marked replaced before Closing, so it leaves g_bounds alone; then it is
  // freed.
  if (TrsGridProCustomizer* old = g_open) {
    old->replaced_ = true;
    old->Closing();
    g_open = nullptr;
    ReleaseForm(old);
  }
  auto* customizer = new TrsGridProCustomizer(Grid, AllNames, AllCaptions, ShownNames, RemoveMode);
  // Set after construction, so g_open names the new window only once it is built.
  g_open = customizer;
  customizer->Show();
}

TrsGridProCustomizer* ActiveCustomizer() { return g_open; }

TRect RememberedCustomizerBounds() { return g_bounds; }
